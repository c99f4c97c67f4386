#!/usr/bin/env bash
# The fresh-system check. A new minimal Debian 12 root (mmdebstrap: apt and sudo, no
# make, no git) gets a normal user with sudo rights, who follows the README: the one
# apt-get line for make and git, then, in a clone of the project's committed HEAD,
# `make test`, `make demo` (in tmux until its main screen shows) and `make package`,
# whose lintian run must find no error or warning. Then the shared-library build, with
# its -dev packages fetched first: configured and built through cmake and through
# `make test AUDIO_LIBS=system` with no network and with apt and dpkg's tools hidden
# from PATH. The package then goes into a second new root, which has nothing of the
# build: installed, its documentation and manual pages checked, both programs run from
# /usr/games, and purged without a trace. Needs root and the network to the package
# archive; every mount it makes is undone on every way out. The roots' apt sources are
# the host's: every *.sources and *.list of /etc/apt.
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

# The host's apt sources, each file a mirror argument of mmdebstrap, which keeps
# one-line and deb822 files apart.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f "$file" ]] && grep -q -E '^[[:space:]]*(deb|Types:)' "$file" && sources+=("$file")
done
if [[ ${#sources[@]} -eq 0 ]]; then
  echo "fresh-check: the host has no apt sources in /etc/apt to build the roots from" >&2
  exit 1
fi
user=player
work=$(mktemp -d /var/tmp/wws-fresh.XXXXXX)
roots=()
mounted=()

# Runs a command inside a root with a clean environment, as a new login would: as root,
# or as the normal user.
in_root() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i HOME=/root TERM=xterm-256color \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games "$@"
}
as_user() {
  local root=$1
  shift
  chroot --userspec="$user:$user" --groups=sudo "$root" /usr/bin/env -i HOME="/home/$user" \
    USER="$user" LOGNAME="$user" TERM=xterm-256color \
    PATH=/usr/local/bin:/usr/bin:/bin:/usr/games "$@"
}
fail() {
  echo "fresh-check: FAILED: $*" >&2
  exit 1
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  local root i
  for root in "${roots[@]}"; do
    if [[ -x "$root/usr/bin/tmux" ]]; then
      in_root "$root" tmux kill-server >/dev/null 2>&1 || true
      if [[ -d "$root/home/$user" ]]; then as_user "$root" tmux kill-server >/dev/null 2>&1 || true; fi
    fi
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
  mmdebstrap --quiet --variant=apt --include="$2" "$suite" "$root" "${sources[@]}"
  roots+=("$root")
  mount -t proc proc "$root/proc"
  mounted+=("$root/proc")
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mounted+=("$root/dev")
}

# Starts a command in tmux at 80x25 inside a root, through a runner (in_root or as_user),
# and waits until its screen holds a text; prints the screen. Fails when it does not
# show within the time limit.
wait_for_screen() {
  local run=$1 root=$2 command=$3 text=$4 screen="" waited
  "$run" "$root" tmux new-session -d -x 80 -y 25 -s check "$command"
  for ((waited = 0; waited < screen_timeout; waited++)); do
    screen=$("$run" "$root" tmux capture-pane -p -t check 2>/dev/null || true)
    grep -q "$text" <<<"$screen" && break
    sleep 1
  done
  printf '%s\n' "$screen"
  grep -q "$text" <<<"$screen" || fail "\"$text\" did not show within $screen_timeout s"
}

# Runs a program with arguments and checks its exit status and that its output (stdout
# and stderr together) holds a text.
expect_run() {
  local status=$1 text=$2 output actual=0
  shift 2
  output=$("$@" 2>&1) || actual=$?
  [[ $actual -eq $status ]] || fail "$* exited $actual, not $status: $output"
  grep -q -e "$text" <<<"$output" || fail "$* did not say \"$text\": $output"
}

build=$work/build
new_root build sudo,passwd
echo "== a user $user with sudo rights, and the README's first line: apt-get install make git"
in_root "$build" useradd --create-home --shell /bin/bash --groups sudo "$user"
# sudo looks the machine's name up; the new root's hosts file does not have it.
echo "127.0.1.1 $(hostname)" >>"$build/etc/hosts"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$build/etc/sudoers.d/$user"
chmod 0440 "$build/etc/sudoers.d/$user"
as_user "$build" sudo apt-get update -qq
as_user "$build" sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq make git >/dev/null
project=/home/$user/project
echo "== the project's HEAD ($(git -C "$top" rev-parse --short HEAD)) cloned into it"
git clone --quiet "$top" "$build$project"
in_root "$build" chown -R "$user:$user" "$project"

echo "== make test, as $user"
as_user "$build" bash -c "cd $project && make test"

echo "== make demo, as $user, in tmux at 80x25"
wait_for_screen as_user "$build" "cd $project && make demo" "Main Menu"
as_user "$build" tmux send-keys -t check Escape
as_user "$build" tmux kill-server >/dev/null 2>&1 || true
expect_run 0 "^wavewadswitcher " as_user "$build" "$project/build/wavewadswitcher" --version

echo "== make package, as $user, with lintian"
as_user "$build" bash -c "cd $project && make package"
deb=$(find "$build$project/build-package" -maxdepth 1 -name 'wavewadswitcher_*.deb' | head -n 1)
[[ -n "$deb" ]] || fail "make package made no .deb"
for options in "" "--pedantic --display-info"; do
  echo "-- lintian $options $(basename "$deb")"
  # shellcheck disable=SC2086  # the options are words
  as_user "$build" lintian $options --fail-on error,warning "${deb#"$build"}" ||
    fail "lintian $options finds errors or warnings"
done

echo "== the shared-library build: its packages online, then no network, apt or dpkg"
as_user "$build" bash -c "cd $project && make deps AUDIO_LIBS=system"
# A directory of links to every program of the root but apt's and dpkg's.
# shellcheck disable=SC2016  # expanded inside the root
in_root "$build" bash -c 'mkdir -p /opt/no-dpkg
  for dir in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin /usr/games; do
    for program in "$dir"/*; do
      name=${program##*/}
      case $name in apt | apt-* | dpkg | dpkg-*) continue ;; esac
      if [[ -x $program && ! -e /opt/no-dpkg/$name ]]; then ln -s "$program" "/opt/no-dpkg/$name"; fi
    done
  done'
unshare --net chroot --userspec="$user:$user" "$build" /usr/bin/env -i HOME="/home/$user" \
  USER="$user" TERM=xterm-256color PATH=/opt/no-dpkg bash -c "set -e
    for tool in apt-get dpkg dpkg-query dpkg-source; do
      if command -v \$tool >/dev/null; then echo \"\$tool is on PATH\" >&2; exit 1; fi
    done
    if awk 'NR > 2 && \$1 != \"lo:\"' /proc/net/dev | grep -q .; then
      echo 'a network device is there' >&2; exit 1
    fi
    cd $project
    echo '-- cmake -DWWS_AUDIO_LIBS= (the two programs)'
    cmake -S . -B build-cmake-system -DWWS_AUDIO_LIBS= -DWWS_BUILD_TESTS=OFF >/dev/null
    cmake --build build-cmake-system -j \$(nproc) --target wavewadswitcher dmaud >/dev/null
    build-cmake-system/DMAUD.EXE --version
    echo '-- make test AUDIO_LIBS=system'
    make test AUDIO_LIBS=system
    ldd build-system/DMAUD.EXE | grep -q libsndfile.so" ||
  fail "the shared-library build without network, apt and dpkg"

run=$work/run
new_root run tmux,man-db
cp "$deb" "$run/root/"
echo "== dpkg -i $(basename "$deb"), then apt-get -f install"
in_root "$run" apt-get update -qq
in_root "$run" dpkg -i "/root/$(basename "$deb")" || true
in_root "$run" apt-get -f install -y -qq --no-install-recommends
in_root "$run" dpkg -s wavewadswitcher | grep -q '^Status: install ok installed' ||
  fail "the package is not installed"
doc=$run/usr/share/doc/wavewadswitcher
for file in copyright changelog.gz README.md; do
  [[ -f "$doc/$file" ]] || fail "no /usr/share/doc/wavewadswitcher/$file"
done
# The copyright file names the project's licence and every library DMAUD.EXE holds.
audio_licences=$build$project/build-package/audio-libs/licenses
[[ -f "$audio_licences" ]] || fail "no $audio_licences: the package build made no audio libraries"
mapfile -t static_libraries <"$audio_licences"
static_libraries+=("libstdc++ GPL-3+" "libgcc GPL-3+" "libc LGPL-2.1+")
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$doc/copyright" || fail "the copyright file is not in Debian's machine-readable format"
grep -A2 '^Files: \*$' "$doc/copyright" | grep -q '^License: GPL-2.0+' ||
  fail "the copyright file does not give the project GPL-2.0+"
for entry in "${static_libraries[@]}"; do
  read -r library licence <<<"$entry"
  awk -v files="Files: static/$library/*" '$0 == files { found = 1 } found && /^License:/ { print; exit }' \
    "$doc/copyright" | grep -q -i -F "License: $licence" ||
    fail "the copyright file does not give $library its licence $licence"
done
echo "-- copyright: GPL-2.0+ and ${#static_libraries[@]} static libraries"
zcat "$doc/changelog.gz" | head -n 1 | grep -q '^wavewadswitcher (' ||
  fail "changelog.gz is no Debian changelog"
for page in wavewadswitcher.6.gz DMAUD.EXE.6.gz dmaud.6.gz; do
  [[ -e "$run/usr/share/man/man6/$page" ]] || fail "no manual page $page"
done
for page in wavewadswitcher DMAUD.EXE; do
  warnings=$(in_root "$run" man --warnings -l "/usr/share/man/man6/$page.6.gz" 2>&1 >/dev/null) ||
    fail "the manual page $page does not render"
  [[ -z "$warnings" ]] || fail "$page: $warnings"
done
page_text=$(in_root "$run" man -l /usr/share/man/man6/DMAUD.EXE.6.gz)
for option in --new-pwad --version; do
  grep -q -e "$option" <<<"$page_text" || fail "the installed DMAUD.EXE page has no $option"
done
echo "== both programs from /usr/games"
expect_run 0 "^wavewadswitcher " in_root "$run" /usr/games/wavewadswitcher --version
expect_run 0 "wavewadswitcher --version" in_root "$run" /usr/games/wavewadswitcher --help
expect_run 2 "unknown option --bogus" in_root "$run" /usr/games/wavewadswitcher --bogus
expect_run 0 "^DMAUD.EXE " in_root "$run" /usr/games/DMAUD.EXE --version
expect_run 2 "unknown option --bogus" in_root "$run" /usr/games/DMAUD.EXE --bogus
expect_run 0 "^DMAUD.EXE " in_root "$run" /usr/games/dmaud --version
in_root "$run" /usr/games/DMAUD.EXE --slots >"$work/slots.txt"
head -n 3 "$work/slots.txt"
in_root "$run" /usr/games/DMAUD.EXE --new-pwad 'C:\SOUNDS.WAD'
listing=$(in_root "$run" bash -c 'cd /root && WAVEWAD_WAD=sounds.wad /usr/games/DMAUD.EXE --lumps')
[[ "$listing" == lump* ]] || fail "no lump listing of a new PWAD"
wait_for_screen in_root "$run" 'cd /root && /usr/games/wavewadswitcher' "Main Menu"
in_root "$run" tmux send-keys -t check Escape
in_root "$run" tmux kill-server >/dev/null 2>&1 || true

echo "== the README's sound PWAD recipe, as a normal user, with the package, freedoom and chocolate-doom"
in_root "$run" apt-get install -y -qq --no-install-recommends freedoom chocolate-doom >/dev/null
mkdir -p "$run/opt/pwad-recipe"
cp "$build$project/README.md" "$build$project/scripts/pwad-recipe-check.sh" "$run/opt/pwad-recipe/"
in_root "$run" bash /opt/pwad-recipe/pwad-recipe-check.sh /opt/pwad-recipe/README.md

echo "== apt-get purge wavewadswitcher"
in_root "$run" dpkg -L wavewadswitcher >"$work/files.txt"
in_root "$run" apt-get purge -y -qq wavewadswitcher >/dev/null
while read -r path; do
  # Directories other packages share stay; every file and link of the package goes.
  if [[ -e "$run$path" || -L "$run$path" ]] && [[ ! -d "$run$path" || "$path" == */wavewadswitcher ]]; then
    fail "$path is left after the purge"
  fi
done <"$work/files.txt"
echo "fresh-check: passed: on a new Debian $suite a user with sudo set up from the README," \
  "make test is green, make demo shows its main screen, the package has no lintian error" \
  "or warning, the shared-library build passes its tests offline without apt or dpkg," \
  "the package installs, runs and purges cleanly, and the README's PWAD recipe works"
