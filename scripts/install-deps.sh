#!/usr/bin/env bash
# Installs the Debian packages one kind of work needs, only those that are missing.
# Runs apt-get as root, or through sudo for a user. Every package named here is used by
# the work of its group; nothing else is installed (recommends included, since apt-get
# runs with --no-install-recommends).
#
# Usage: scripts/install-deps.sh [GROUP...]   (default: build)
#   build        building, the unit and end-to-end tests, the demo
#   bench        the benchmarks of `make bench`
#   lint         the checks of scripts, sources and manual pages
#   package      building the Debian package of `make package`
#   fuzz         the clang fuzz build of `make fuzz`
#   fresh-check  making a new Debian root for scripts/fresh-check.sh
set -euo pipefail

packages_of() {
  case "$1" in
    build)
      # Compilers and build, the switcher's library, GoogleTest, the terminal the
      # end-to-end tests drive, the locale sources they make a Latin-1 locale from,
      # and the game data, engines and WAD tool (DeuTex) they check a WAD with (dsda-doom
      # and Woof! for WAV lumps too, Chocolate Doom for DMX only), with recorded sounds to
      # put in (alsa-utils). dpkg-dev
      # unpacks and builds the Debian source packages of the converter's static
      # libsndfile and libsoxr (scripts/audio-libs.sh); the codec libraries libsndfile
      # reads FLAC, Ogg Vorbis and Opus with are linked from their -dev packages' static
      # archives.
      echo cmake g++ make pkg-config dpkg-dev \
        libflac-dev libogg-dev libvorbis-dev libopus-dev \
        libncurses-dev libgtest-dev \
        tmux python3 locales freedoom dsda-doom woof-doom chocolate-doom alsa-utils deutex
      ;;
    # DeuTex, the WAD tool the installation's time is set against; real sound files
    # for the resampler's benchmark (48 kHz WAV files, and Ogg Vorbis at 44.1 and 48 kHz).
    bench) echo deutex alsa-utils sound-theme-freedesktop ;;
    # man-db renders the manual pages to check them.
    lint) echo pyflakes3 shellcheck clang-format man-db ;;
    # CPack's Debian generator finds the programs' libraries with dpkg-shlibdeps and file.
    package) echo dpkg-dev file ;;
    # libFuzzer and the sanitizer runtimes are in libclang-rt-14-dev, which clang only
    # recommends.
    fuzz) echo clang libclang-rt-14-dev ;;
    fresh-check) echo mmdebstrap git tmux ;;
    *)
      echo "unknown package group: $1" >&2
      return 1
      ;;
  esac
}

groups=("$@")
[[ ${#groups[@]} -eq 0 ]] && groups=(build)
wanted=()
for group in "${groups[@]}"; do
  read -r -a group_packages <<<"$(packages_of "$group")"
  wanted+=("${group_packages[@]}")
done

missing=()
for package in "${wanted[@]}"; do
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
