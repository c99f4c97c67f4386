#!/usr/bin/env bash
# The README's sound PWAD recipe, run as it stands by a normal user in a home directory
# of its own, as a new player runs it: the block below the README's mark is pasted into
# a login shell in tmux at 80x25, the switcher it starts is driven through "Install/
# Extract sounds" and "Install new sounds", and the engine it ends with must say that it
# added the PWAD, which must then hold every slot's sound. The player's sounds in
# ~/sound are freedoom2.wad's own, taken out with DMAUD.EXE first. Needs the package,
# freedoom, chocolate-doom and tmux installed. Run as root, it runs itself as the user
# WWS_RECIPE_USER (default "player"), made when missing. Used by scripts/fresh-check.sh.
#
# Usage: scripts/pwad-recipe-check.sh [README]
set -euo pipefail

script=$(realpath "$0")
readme=$(realpath "${1:-$(dirname "$script")/../README.md}")
user=${WWS_RECIPE_USER:-player}
wait_seconds=180

fail() {
  echo "pwad-recipe-check: FAILED: $*" >&2
  exit 1
}

if [[ $(id -u) -eq 0 ]]; then
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  # Where root keeps the project, the user may not read.
  copy=$(mktemp -d /tmp/wws-recipe.XXXXXX)
  cp "$script" "$readme" "$copy/"
  chmod -R a+rX "$copy"
  status=0
  runuser -l "$user" -c "bash $(printf %q "$copy/${script##*/}") $(printf %q "$copy/${readme##*/}")" ||
    status=$?
  rm -rf "$copy"
  exit "$status"
fi

block=$(awk '/scripts\/pwad-recipe-check.sh runs the block below/ { marked = 1; next }
             marked && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit }
             inside { print }' "$readme")
[[ -n "$block" ]] || fail "no recipe block below the mark in $readme"
for program in DMAUD.EXE wavewadswitcher chocolate-doom tmux; do
  command -v "$program" >/dev/null || fail "$program is not on PATH ($PATH)"
done

# A new player's home: what a new account gets, and nothing of this user's own.
HOME=$(mktemp -d /tmp/wws-recipe-home.XXXXXX)
export HOME
socket=$HOME/.recipe-tmux
log=$HOME/.recipe-terminal.log
tmux_() { tmux -S "$socket" -f /dev/null "$@"; }
# The server's end hangs up on the shell and the engine in its pane, which may still
# write to the home directory for a moment.
cleanup() {
  local tries
  tmux_ kill-server >/dev/null 2>&1 || true
  for ((tries = 0; tries < 40; tries++)); do
    rm -rf "$HOME" 2>/dev/null && return 0
    sleep 0.25
  done
  echo "pwad-recipe-check: $HOME could not be removed" >&2
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
[[ -d /etc/skel ]] && cp -R /etc/skel/. "$HOME/"
printf '%s\n' "$block" >"$HOME/.recipe"
echo "== the recipe, as the README has it:"
printf '%s\n' "$block"

echo "== the player's sounds: freedoom2.wad's own in ~/sound"
mkdir "$HOME/sound"
(
  cd /usr/share/games/doom
  for slot in $(seq -w 1 61); do
    WAVEWAD_WAD=FREEDOOM2.WAD DMAUD.EXE "$slot" -e "$HOME/sound/$slot.WAV" ||
      fail "DMAUD.EXE $slot -e ~/sound/$slot.WAV"
  done
)

screen() { tmux_ capture-pane -p -t recipe 2>/dev/null || true; }
# Waits until the screen (or, with "log", everything written to the terminal) holds a
# text; fails, showing the screen, when it does not within the time limit.
wait_for() {
  local where=$1 text=$2 waited
  for ((waited = 0; waited < wait_seconds * 4; waited++)); do
    if [[ $where == log ]]; then
      grep -qF -- "$text" "$log" 2>/dev/null && return 0
      grep -q "couldn't open" "$log" 2>/dev/null && break
    else
      screen | grep -qF -- "$text" && return 0
    fi
    sleep 0.25
  done
  screen
  [[ $where == log ]] && tail -n 20 "$log" | tr -d '\033' >&2
  fail "\"$text\" did not show within $wait_seconds s"
}

echo "== pasted into a login shell in tmux at 80x25"
# No screen or sound device here: the engine runs on SDL's dummy drivers.
tmux_ new-session -d -x 80 -y 25 -s recipe \
  "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy bash --login"
tmux_ pipe-pane -o -t recipe "cat >> $(printf %q "$log")"
wait_for screen '$'
tmux_ load-buffer -b recipe "$HOME/.recipe"
tmux_ paste-buffer -p -d -b recipe -t recipe
tmux_ send-keys -t recipe Enter

wait_for screen "Main Menu"
screen | grep -qF 'DOOM directory   : D:\ ' || { screen; fail "the DOOM directory is not D:\\"; }
tmux_ send-keys -t recipe Down Down Down Down Enter
wait_for screen "Install new sounds"
tmux_ send-keys -t recipe Enter
wait_for screen "Sound files installed!"
screen
tmux_ send-keys -t recipe Space

pwad=$HOME/.local/share/games/doom/sounds.wad
wait_for log " adding $pwad"
echo "== the engine: $(grep -aF " adding $pwad" "$log" | tr -d '\r')"
lumps=$(cd "${pwad%/*}" && WAVEWAD_WAD=SOUNDS.WAD DMAUD.EXE --lumps) || fail "DMAUD.EXE --lumps"
slots=$(awk 'NR > 1 && $2 ~ /^[0-9]+$/' <<<"$lumps" | wc -l)
[[ $slots -eq 61 ]] || fail "the PWAD holds $slots slots' sounds, not 61:"$'\n'"$lumps"
echo "pwad-recipe-check: passed: the README's recipe, run as it stands by $(id -un), made" \
  "the PWAD, filled it through the switcher and ended with the engine loading it"
