#!/usr/bin/env bash
# The fresh-system check. In a new minimal Debian 12 root (mmdebstrap: nothing in it but
# apt, git and make) the project's committed HEAD is cloned, `make test` is run, `make
# demo` is started in tmux until its main screen shows, and `make package` builds the
# Debian package. The package then goes into a second new root, which has nothing of the
# build: `dpkg -i`, `apt-get -f install` for what it depends on, its manual pages render,
# and both programs are run from /usr/games. Proves that the README's commands do all the
# set-up on a new machine and that the package installs and runs on one. Needs root and the network to the
# package archive; every mount it makes is undone on every way out.
#
# Usage: scripts/fresh-check.sh [--keep]   (--keep leaves the roots for a look afterwards)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[[ "${1:-}" == "--keep" ]] && keep=1
suite=bookworm
screen_timeout=120

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-check: needs root (mmdebstrap, mount and chroot); try: sudo make fresh-check" >&2
  exit 1
fi
"$top/scripts/install-deps.sh" fresh-check

sources=/etc/apt/sources.list.d/debian.sources
[[ -f "$sources" ]] || sources=/etc/apt/sources.list
work=$(mktemp -d /var/tmp/wws-fresh.XXXXXX)
roots=()
mounted=()

# Runs a command inside a root with a clean environment, as a new login would.
in_root() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i HOME=/root TERM=xterm-256color \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games "$@"
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  local root i
  for root in "${roots[@]}"; do
    if [[ -x "$root/usr/bin/tmux" ]]; then in_root "$root" tmux kill-server >/dev/null 2>&1 || true; fi
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" || true
  done
  if [[ $keep -eq 1 ]]; then
    echo "fresh-check: the roots stay in $work"
  elif ! findmnt -rn -o TARGET | grep -q "^$work"; then
    rm -rf "$work"
  else
    echo "fresh-check: $work still has mounts; not removed" >&2
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A new root in $work/NAME with the given extra packages, /proc and /dev mounted.
new_root() {
  local root=$work/$1
  echo "== a new Debian $suite root in $root (with ${2})"
  mmdebstrap --quiet --variant=apt --include="$2" "$suite" "$root" - <"$sources"
  roots+=("$root")
  mount -t proc proc "$root/proc"
  mounted+=("$root/proc")
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mounted+=("$root/dev")
}

# Starts a command in tmux at 80x25 inside a root and waits until its screen holds a
# text; prints the screen. Fails when it does not show within the time limit.
wait_for_screen() {
  local root=$1 command=$2 text=$3 screen="" waited
  in_root "$root" tmux new-session -d -x 80 -y 25 -s check "$command"
  for ((waited = 0; waited < screen_timeout; waited++)); do
    screen=$(in_root "$root" tmux capture-pane -p -t check 2>/dev/null || true)
    grep -q "$text" <<<"$screen" && break
    sleep 1
  done
  printf '%s\n' "$screen"
  if ! grep -q "$text" <<<"$screen"; then
    echo "fresh-check: FAILED: \"$text\" did not show within $screen_timeout s" >&2
    exit 1
  fi
}

build=$work/build
new_root build git,make
echo "== the project's HEAD ($(git -C "$top" rev-parse --short HEAD)) cloned into it"
git clone --quiet "$top" "$build/root/project"

echo "== make test"
in_root "$build" bash -c 'cd /root/project && make test'

echo "== make demo, in tmux at 80x25"
wait_for_screen "$build" 'cd /root/project && make demo' "Main Menu"
in_root "$build" tmux send-keys -t check Escape
in_root "$build" tmux kill-server >/dev/null 2>&1 || true

echo "== make package"
in_root "$build" bash -c 'cd /root/project && make package'
deb=$(find "$build/root/project/build-package" -maxdepth 1 -name 'wavewadswitcher_*.deb' | head -n 1)
[[ -n "$deb" ]] || { echo "fresh-check: FAILED: make package made no .deb" >&2; exit 1; }

run=$work/run
new_root run tmux,man-db
cp "$deb" "$run/root/"
echo "== dpkg -i $(basename "$deb"), then apt-get -f install"
in_root "$run" apt-get update -qq
in_root "$run" dpkg -i "/root/$(basename "$deb")" || true
in_root "$run" apt-get -f install -y -qq --no-install-recommends
in_root "$run" dpkg -s wavewadswitcher | grep -q '^Status: install ok installed' ||
  { echo "fresh-check: FAILED: the package is not installed" >&2; exit 1; }
for page in wavewadswitcher.6.gz DMAUD.EXE.6.gz; do
  [[ -f "$run/usr/share/man/man6/$page" ]] ||
    { echo "fresh-check: FAILED: no manual page $page" >&2; exit 1; }
done
for page in wavewadswitcher DMAUD.EXE; do
  warnings=$(in_root "$run" man --warnings -l "/usr/share/man/man6/$page.6.gz" 2>&1 >/dev/null) ||
    { echo "fresh-check: FAILED: the manual page $page does not render" >&2; exit 1; }
  [[ -z "$warnings" ]] || { echo "fresh-check: FAILED: $page: $warnings" >&2; exit 1; }
done
page_text=$(in_root "$run" man -l /usr/share/man/man6/DMAUD.EXE.6.gz)
grep -q -e '--new-pwad' <<<"$page_text" ||
  { echo "fresh-check: FAILED: the installed DMAUD.EXE page has no --new-pwad" >&2; exit 1; }
echo "== both programs from /usr/games"
in_root "$run" /usr/games/DMAUD.EXE --slots >"$work/slots.txt"
head -n 3 "$work/slots.txt"
in_root "$run" /usr/games/DMAUD.EXE --new-pwad 'C:\SOUNDS.WAD'
listing=$(in_root "$run" bash -c 'cd /root && WAVEWAD_WAD=sounds.wad /usr/games/DMAUD.EXE --lumps')
[[ "$listing" == lump* ]] || { echo "fresh-check: FAILED: no lump listing of a new PWAD" >&2; exit 1; }
wait_for_screen "$run" 'cd /root && /usr/games/wavewadswitcher' "Main Menu"
in_root "$run" tmux send-keys -t check Escape
echo "== the README's sound PWAD recipe, as a normal user, with freedoom and chocolate-doom"
in_root "$run" apt-get install -y -qq --no-install-recommends freedoom chocolate-doom >/dev/null
mkdir -p "$run/opt/pwad-recipe"
cp "$build/root/project/README.md" "$build/root/project/scripts/pwad-recipe-check.sh" "$run/opt/pwad-recipe/"
in_root "$run" bash /opt/pwad-recipe/pwad-recipe-check.sh /opt/pwad-recipe/README.md
echo "fresh-check: passed: on a new Debian $suite, make test is green, make demo shows its" \
  "main screen, and the package installs and runs"
