#!/usr/bin/env bash
# Installs the Debian packages one kind of work needs, only those that are missing.
# Runs apt-get as root, or through sudo for a user. Every package named here is used by
# the work of its group; nothing else is installed (recommends included, since apt-get
# runs with --no-install-recommends).
#
# Usage: scripts/install-deps.sh [GROUP...]   (default: build)
#   build         building and running both programs and the demo
#   static-audio  building the static audio libraries from Debian's sources
#   system-audio  linking the system's shared audio libraries instead
#   test          the unit and end-to-end tests
#   bench         the benchmarks of `make bench`
#   lint          the checks of scripts, sources and manual pages
#   package       building and checking the Debian package of `make package`
#   fuzz          the clang fuzz build of `make fuzz`
#   fresh-check   making and entering a new Debian root for scripts/fresh-check.sh
# Where dpkg-query is missing (not a Debian system, or a build kept away from the
# package tools) nothing can be checked or installed: it says which packages the work
# expects and leaves the rest to the build.
set -euo pipefail

packages_of() {
  case "$1" in
    # Compilers and build, and the switcher's terminal library.
    build) echo cmake g++ make pkg-config libncurses-dev ;;
    # dpkg-dev unpacks and builds the Debian source packages of the converter's static
    # libsndfile and libsoxr (scripts/audio-libs.sh); the codec libraries libsndfile
    # reads FLAC, Ogg Vorbis and Opus with are linked from their -dev packages' static
    # archives.
    static-audio) echo dpkg-dev libflac-dev libogg-dev libvorbis-dev libopus-dev ;;
    system-audio) echo libsndfile1-dev libsoxr-dev ;;
    # GoogleTest, the terminal the end-to-end tests drive, the locale sources they make
    # a Latin-1 locale from, the game data, engines and WAD tool (DeuTex) they check a
    # WAD with (dsda-doom and Woof! for WAV lumps too, Chocolate Doom for DMX only), and
    # recorded sounds to put in (alsa-utils).
    test)
      echo libgtest-dev tmux python3 locales freedoom dsda-doom woof-doom chocolate-doom \
        alsa-utils deutex
      ;;
    # DeuTex, the WAD tool the installation's time is set against; real sound files
    # for the resampler's and the floor's benchmarks (48 kHz WAV files, and Ogg Vorbis
    # at 44.1 and 48 kHz).
    bench) echo deutex alsa-utils sound-theme-freedesktop ;;
    # man-db renders the manual pages to check them.
    lint) echo pyflakes3 shellcheck clang-format man-db ;;
    # CPack's Debian generator finds the programs' libraries with dpkg-shlibdeps and
    # file; lintian checks the package.
    package) echo dpkg-dev file lintian ;;
    # libFuzzer and the sanitizer runtimes are in libclang-rt-14-dev, which clang only
    # recommends.
    fuzz) echo clang libclang-rt-14-dev ;;
    # mount for the roots' /proc and /dev; unshare (util-linux, always there) takes
    # the network away.
    fresh-check) echo mmdebstrap git tmux mount ;;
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

if ! command -v dpkg-query >/dev/null; then
  echo "install-deps: no dpkg-query here, so nothing is checked or installed; the build" \
    "expects the Debian packages ${wanted[*]} or their equivalents" >&2
  exit 0
fi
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
