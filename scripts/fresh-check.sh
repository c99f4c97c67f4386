#!/usr/bin/env bash
# The fresh-system check: a new minimal Debian 12 root (mmdebstrap, nothing in it but apt,
# git and make), the project's committed HEAD cloned into it, then, inside it, `make test`
# and `make demo` started in tmux until its main screen shows. Proves that the README's
# two commands do all the set-up on a new machine. Needs root and the network to the
# package archive; every mount it makes is undone on every way out.
#
# Usage: scripts/fresh-check.sh [--keep]   (--keep leaves the root for a look afterwards)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[[ "${1:-}" == "--keep" ]] && keep=1
suite=bookworm
demo_timeout=120

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-check: needs root (mmdebstrap, mount and chroot); try: sudo make fresh-check" >&2
  exit 1
fi
"$top/scripts/install-deps.sh" fresh-check

sources=/etc/apt/sources.list.d/debian.sources
[[ -f "$sources" ]] || sources=/etc/apt/sources.list
root=$(mktemp -d /var/tmp/wws-fresh.XXXXXX)
mounted=()

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=xterm-256color \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [[ -x "$root/usr/bin/tmux" ]]; then in_root tmux kill-server >/dev/null 2>&1 || true; fi
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" || true
  done
  if [[ $keep -eq 1 ]]; then
    echo "fresh-check: the root stays in $root"
  elif ! findmnt -rn -o TARGET | grep -q "^$root"; then
    rm -rf "$root"
  else
    echo "fresh-check: $root still has mounts; not removed" >&2
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "== a new Debian $suite root in $root"
mmdebstrap --quiet --variant=apt --include=git,make "$suite" "$root" - <"$sources"
mount -t proc proc "$root/proc"
mounted+=("$root/proc")
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mounted+=("$root/dev")

echo "== the project's HEAD ($(git -C "$top" rev-parse --short HEAD)) cloned into it"
git clone --quiet "$top" "$root/root/project"

echo "== make test"
in_root bash -c 'cd /root/project && make test'

echo "== make demo, in tmux at 80x25"
in_root tmux new-session -d -x 80 -y 25 -s demo 'cd /root/project && make demo'
screen=""
for ((waited = 0; waited < demo_timeout; waited++)); do
  screen=$(in_root tmux capture-pane -p -t demo 2>/dev/null || true)
  if grep -q "Main Menu" <<<"$screen" && grep -q "Wavewadswitcher v1.00" <<<"$screen"; then
    break
  fi
  sleep 1
done
printf '%s\n' "$screen"
if ! grep -q "Main Menu" <<<"$screen"; then
  echo "fresh-check: FAILED: the demo's main screen did not show within $demo_timeout s" >&2
  exit 1
fi
in_root tmux send-keys -t demo Escape
echo "fresh-check: passed: make test is green and make demo shows its main screen on a new Debian $suite"
