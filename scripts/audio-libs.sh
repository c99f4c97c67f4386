#!/usr/bin/env bash
# Builds the static libsndfile and libsamplerate that DMAUD.EXE links: the converter
# starts once for every sound, and loading the shared libsndfile with the seven codec
# libraries it brings cost more than the conversion itself. Debian ships neither library
# as a static archive, so both are built from Debian's own source packages:
#   - fetched with apt-get from the archive this system installs from (its deb lines
#     turned into deb-src lines in a private configuration: the system's apt setup is
#     neither read for state nor changed, and no root is needed); apt checks the
#     archive's signatures and every file's hash,
#   - unpacked with dpkg-source, which applies Debian's patches (security fixes too),
#   - built with Debian's compiler flags (dpkg-buildflags), without the external codec
#     libraries (FLAC, Ogg, Vorbis, Opus, MPEG): the converter reads WAV and raw lumps,
#     and libsndfile keeps every WAV encoding (PCM, float, ADPCM, mu-law...) built in.
# The result is cached in BUILD_DIR/audio-libs (include/, lib/, and built-using naming
# the source packages and versions, which the Debian package records); once there,
# nothing is fetched again, so only the first build needs the network.
#
# Usage: scripts/audio-libs.sh BUILD_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
prefix=$build_dir/audio-libs
stamp=$prefix/built-using
# Debian's source package names, in the order they are built.
source_packages=(libsndfile libsamplerate)

if [[ -f "$stamp" && -f "$prefix/lib/libsndfile.a" && -f "$prefix/lib/libsamplerate.a" ]]; then
  exit 0
fi

fail() {
  echo "audio-libs: $*" >&2
  exit 1
}

for tool in apt-get dpkg-source dpkg-buildflags cmake cc; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh build installs it)"
done

work=$build_dir/audio-libs.work
rm -rf "$work"
mkdir -p "$work/sources" "$work/src" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
log=$work/log

# The system's sources, each deb entry also as a deb-src entry, into a directory of our own.
add_source_entries() {
  local file=$1 name
  name=$(basename "$file")
  case "$file" in
    *.sources)
      # deb822 stanzas: a Types field that has deb gets deb-src; the rest stays.
      awk '/^[Tt]ypes:/ { if ($0 ~ /[ \t]deb([ \t]|$)/) print "Types: deb-src"; else print; next }
           { print }' "$file" >"$work/sources/$name"
      ;;
    *.list)
      sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$file" >"$work/sources/$name"
      ;;
  esac
}
[[ -f /etc/apt/sources.list ]] && add_source_entries /etc/apt/sources.list
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f "$file" ]] && add_source_entries "$file"
done
: >"$work/empty.list"
apt_options=(-o "Dir::Etc::SourceList=$work/empty.list" -o "Dir::Etc::SourceParts=$work/sources"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
# As root, apt downloads as its own unprivileged user, which must be able to write there.
if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then
  chown _apt "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
fi

echo "audio-libs: fetching Debian's source packages ${source_packages[*]} (once; cached in $prefix)"
# A list that cannot be read (offline, or a third-party archive without sources) is
# only a warning to apt; it is the fetch of the packages themselves that must work.
if ! apt-get "${apt_options[@]}" -q update >"$log" 2>&1 ||
  ! (cd "$work/download" && apt-get "${apt_options[@]}" -q source --download-only \
    "${source_packages[@]}") >>"$log" 2>&1; then
  grep -E '^(W|E|Err):' "$log" | tail -n 6 >&2 || true
  fail "cannot fetch the source packages ${source_packages[*]}: the first build needs" \
    "the network to the package archive (the whole log: $log)"
fi

# Debian's own compiler flags (hardening included); CMAKE_BUILD_TYPE None adds none of
# CMake's, as Debian's packages are built.
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
install_dir=$work/prefix
common_options=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$cflags" -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTING=OFF "-DCMAKE_INSTALL_PREFIX=$install_dir" -DCMAKE_INSTALL_LIBDIR=lib)
# shellcheck disable=SC2034  # read through the nameref in build_package
libsndfile_options=(-DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF
  -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF -DENABLE_PACKAGE_CONFIG=OFF
  -DINSTALL_PKGCONFIG_MODULE=OFF -DINSTALL_MANPAGES=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_Ogg=ON -DCMAKE_DISABLE_FIND_PACKAGE_Vorbis=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_FLAC=ON -DCMAKE_DISABLE_FIND_PACKAGE_Opus=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_mp3lame=ON -DCMAKE_DISABLE_FIND_PACKAGE_Mpg123=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON -DCMAKE_DISABLE_FIND_PACKAGE_ALSA=ON)
# shellcheck disable=SC2034
libsamplerate_options=(-DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_SndFile=ON -DCMAKE_DISABLE_FIND_PACKAGE_FFTW3=ON)

built_using=()
build_package() {
  local package=$1 dsc version
  local -n options=${package}_options
  dsc=$(find "$work/download" -maxdepth 1 -name "${package}_*.dsc" | head -n 1)
  [[ -n "$dsc" ]] || fail "apt fetched no ${package}_*.dsc (see $log)"
  version=$(sed -n 's/^Version: //p' "$dsc")
  echo "audio-libs: building $package $version"
  # The hashes were checked by apt against the archive's signed lists; dpkg-source checks
  # the files against the .dsc once more as it unpacks.
  dpkg-source -x "$dsc" "$work/src/$package" >>"$log" 2>&1 ||
    fail "dpkg-source cannot unpack $dsc (see $log)"
  { cmake -S "$work/src/$package" -B "$work/build/$package" "${common_options[@]}" "${options[@]}" &&
    cmake --build "$work/build/$package" -j "${JOBS:-$(nproc)}" &&
    cmake --install "$work/build/$package"; } >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; fail "building $package failed (see $log)"; }
  built_using+=("$package (= $version)")
}
for package in "${source_packages[@]}"; do build_package "$package"; done

# The field's text: "libsndfile (= 1.2.0-1), libsamplerate (= 0.2.2-3)".
(IFS=','; printf '%s\n' "${built_using[*]}" | sed 's/,/, /g') >"$install_dir/built-using"
rm -rf "$prefix"
mv "$install_dir" "$prefix"
rm -rf "$work"
echo "audio-libs: built into $prefix"
