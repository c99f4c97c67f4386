#!/usr/bin/env bash
# Starts the switcher on a freshly generated demo drive: C: is the demo drive, which
# holds C:\DOOM\DOOM.WAD and C:\SOUND\01.WAV..61.WAV, and the built DMAUD.EXE comes
# first on PATH, so the default settings install and extract at once.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
drive="$build/demo-drive"
bin="$build/demo-bin"

"$build/make_demo" "$drive"
mkdir -p "$bin"
ln -sf "$build/DMAUD.EXE" "$bin/DMAUD.EXE"

cd "$drive"
export WAVEWAD_DRIVE_C="$drive"
export PATH="$bin:$PATH"
exec "$build/wavewadswitcher"
