#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, only those
# that are missing. Runs apt-get as root, or through sudo for a user.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang
  libncurses-dev libgtest-dev libbenchmark-dev
  libsndfile1-dev libsamplerate0-dev
  tmux python3 sox freedoom
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
