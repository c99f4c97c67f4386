#!/usr/bin/env bash
# Builds the Debian package, as `make package` does, in BUILD_DIR (default
# build-package): both programs for /usr/games with their manual pages and
# /usr/share/doc/wavewadswitcher, compiled with Debian's build flags (dpkg-buildflags,
# every hardening feature on; CMake adds none of its own), then checks the .deb with
# lintian, which must find no error and no warning. With AUDIO_LIBS=system DMAUD.EXE
# links the system's shared audio libraries; otherwise the static ones
# scripts/audio-libs.sh builds. Further arguments go to cmake.
#
# Usage: scripts/package.sh [BUILD_DIR [CMAKE_OPTION...]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build-package}
shift || true

audio_options=()
if [[ "${AUDIO_LIBS:-static}" == system ]]; then
  scripts/install-deps.sh build system-audio package
  audio_options=(-DWWS_AUDIO_LIBS=)
else
  scripts/install-deps.sh build static-audio package
  JOBS=${JOBS:-$(nproc)} scripts/audio-libs.sh "$build"
fi

# CFLAGS, CPPFLAGS, CXXFLAGS and LDFLAGS as Debian's packages are built with them;
# CMake reads no CPPFLAGS, so they go with the compiler flags, as debhelper does.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DWWS_INSTALL_BINDIR=games -DWWS_BUILD_TESTS=OFF -DWWS_BUILD_DEMO=OFF -DWWS_DEB_PACKAGE=ON \
  "-DCMAKE_C_FLAGS=$CFLAGS $CPPFLAGS" "-DCMAKE_CXX_FLAGS=$CXXFLAGS $CPPFLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "${audio_options[@]}" "$@"
cmake --build "$build" -j "${JOBS:-$(nproc)}"
rm -f "$build"/wavewadswitcher_*.deb
(cd "$build" && cpack)
deb=$(find "$build" -maxdepth 1 -name 'wavewadswitcher_*.deb' | head -n 1)
[[ -n "$deb" ]] || { echo "package: cpack made no .deb in $build" >&2; exit 1; }

# Every tag lintian knows, the pedantic and informational ones shown too; an error or a
# warning fails the package.
echo "package: lintian --pedantic --display-info $deb"
lintian --pedantic --display-info --fail-on error,warning "$deb"
echo "package: $deb"
