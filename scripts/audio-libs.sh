#!/usr/bin/env bash
# Builds the static audio libraries that DMAUD.EXE links: the converter starts once for
# every sound, and loading shared libraries (libsndfile with its codec libraries, and
# libsoxr, whose Debian build brings the OpenMP runtime) cost more than the conversion
# itself. Debian ships libsndfile and libsoxr without static archives, so both are built
# from Debian's own source packages:
#   - fetched with apt-get from the archive this system installs from (its deb lines
#     turned into deb-src lines in a private configuration: the system's apt setup is
#     neither read for state nor changed, and no root is needed); apt checks the
#     archive's signatures and every file's hash,
#   - unpacked with dpkg-source, which applies Debian's patches (security fixes too),
#   - built with Debian's compiler flags (dpkg-buildflags): libsoxr without OpenMP (one
#     sound is one short job; the runtime only costs start-up time), its libsamplerate
#     bindings, examples and tests; libsndfile with FLAC, Ogg Vorbis and Opus, whose
#     libraries come as the static archives of Debian's -dev packages (libflac-dev,
#     libvorbis-dev, libopus-dev, libogg-dev), copied in beside the built ones. MPEG is
#     left out: libsndfile builds it only with both mpg123, of which Debian ships no
#     static archive, and the LAME encoder, which reading never needs.
# A second libsndfile without the codecs goes to bench/ for the benchmark that sets the
# converter's start-up against one that reads WAV alone; nothing that is shipped links it.
# The result is cached in BUILD_DIR/audio-libs: include/, lib/, and two files the build
# and the Debian package read:
#   built-using  the source packages and versions of everything in lib/, one line:
#                "libsoxr (= 0.1.3-4), libsndfile (= 1.2.0-1), flac (= 1.4.2+ds-2), ..."
#   licenses     each library in lib/, in the order DMAUD.EXE links them, one a line:
#                "NAME LICENCE" (libsndfile LGPL-2.1+), NAME the archive lib/NAME.a and
#                LICENCE the Debian copyright file's short name for the library's files
# Once there, nothing is fetched again, so only the first build needs the network; when
# the system's codec archives are no longer the ones copied (an update of their -dev
# packages), all is built again against them.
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
source_packages=(libsoxr libsndfile)
# The codec libraries taken from Debian's -dev packages, in the order they are linked.
taken_archives=(libFLAC libvorbisenc libvorbis libopus libogg)
# Every library in lib/, in the order DMAUD.EXE links them (a library before those it
# calls), with its licence as its source package's debian/copyright names it for the
# library's own files (libFLAC: src/libFLAC; the others: "Files: *").
linked_libraries=(libsndfile "${taken_archives[@]}" libsoxr)
declare -A licence=(
  [libsoxr]=LGPL-2.1+ [libsndfile]=LGPL-2.1+ [libFLAC]=BSD-3-clause [libvorbisenc]=BSD-3-clause
  [libvorbis]=BSD-3-clause [libopus]=BSD-3-clause [libogg]=BSD-3-clause)

fail() {
  echo "audio-libs: $*" >&2
  exit 1
}

# The host path of a static archive the compiler links, e.g. libFLAC.a; nothing when it
# has none. Resolved as dpkg knows it, without the compiler's "lib/gcc/.../../../".
archive_path() {
  local path
  path=$(cc -print-file-name="$1")
  [[ "$path" == /* ]] && realpath "$path"
}

# "SOURCE (= VERSION)" of the Debian package that holds a file.
source_of_file() {
  local owner
  owner=$(dpkg-query -S "$1" 2>/dev/null | sed -n '1s/: .*//p')
  [[ -n "$owner" ]] || return 1
  dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$owner"
}

command -v cc >/dev/null || fail "cc is missing (scripts/install-deps.sh build installs it)"
taken_paths=()
for name in "${taken_archives[@]}"; do
  path=$(archive_path "$name.a") ||
    fail "$name.a is missing (scripts/install-deps.sh build installs its -dev package)"
  taken_paths+=("$path")
done

up_to_date=true
[[ -f "$stamp" && -f "$prefix/licenses" && -f "$prefix/bench/libsndfile.a" ]] || up_to_date=false
for name in "${linked_libraries[@]}"; do
  [[ -f "$prefix/lib/$name.a" ]] || up_to_date=false
done
for path in "${taken_paths[@]}"; do
  cmp -s "$path" "$prefix/lib/$(basename "$path")" || up_to_date=false
done
$up_to_date && exit 0
if [[ -f "$stamp" ]]; then
  echo "audio-libs: $prefix lacks a library or holds other codec archives than the system's:" \
    "building it again"
fi

for tool in apt-get dpkg-source dpkg-buildflags cmake; do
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
# The constant-rate engines only (HQ and VHQ, with and without SIMD); no variable-rate
# engine, no libsamplerate-like interface, no developer trace, nothing threaded.
# shellcheck disable=SC2034  # read through the nameref in build_tree
libsoxr_options=(-DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DWITH_VR32=OFF -DWITH_DEV_TRACE=OFF
  -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF "-DLIB_INSTALL_DIR=$install_dir/lib"
  "-DINCLUDE_INSTALL_DIR=$install_dir/include" "-DDOC_INSTALL_DIR=$work/unused-doc")
libsndfile_common=(-DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF
  -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_PKGCONFIG_MODULE=OFF -DINSTALL_MANPAGES=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_mp3lame=ON -DCMAKE_DISABLE_FIND_PACKAGE_Mpg123=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_ALSA=ON)
# shellcheck disable=SC2034
libsndfile_options=("${libsndfile_common[@]}" -DENABLE_EXTERNAL_LIBS=ON)
# The benchmark's libsndfile, as the converter linked it before it read FLAC, Ogg and Opus.
# shellcheck disable=SC2034
libsndfile_wav_only_options=("${libsndfile_common[@]}" -DENABLE_EXTERNAL_LIBS=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_Ogg=ON -DCMAKE_DISABLE_FIND_PACKAGE_Vorbis=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_FLAC=ON -DCMAKE_DISABLE_FIND_PACKAGE_Opus=ON
  "-DCMAKE_INSTALL_PREFIX=$work/wav-only")

# Configures, builds and installs an unpacked source tree with the options of `variant`.
build_tree() {
  local source=$1 variant=$2
  local -n options=${variant}_options
  { cmake -S "$source" -B "$work/build/$variant" "${common_options[@]}" "${options[@]}" &&
    cmake --build "$work/build/$variant" -j "${JOBS:-$(nproc)}" &&
    cmake --install "$work/build/$variant"; } >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; fail "building $variant failed (see $log)"; }
}

built_using=()
build_package() {
  local package=$1 dsc version
  dsc=$(find "$work/download" -maxdepth 1 -name "${package}_*.dsc" | head -n 1)
  [[ -n "$dsc" ]] || fail "apt fetched no ${package}_*.dsc (see $log)"
  version=$(sed -n 's/^Version: //p' "$dsc")
  echo "audio-libs: building $package $version"
  # The hashes were checked by apt against the archive's signed lists; dpkg-source checks
  # the files against the .dsc once more as it unpacks.
  dpkg-source -x "$dsc" "$work/src/$package" >>"$log" 2>&1 ||
    fail "dpkg-source cannot unpack $dsc (see $log)"
  build_tree "$work/src/$package" "$package"
  built_using+=("$package (= $version)")
}
for package in "${source_packages[@]}"; do build_package "$package"; done
# libsndfile leaves out, without a word, the codecs whose libraries it cannot find.
grep -q '^#define HAVE_EXTERNAL_XIPH_LIBS 1' "$work/build/libsndfile/src/config.h" ||
  fail "libsndfile found no FLAC, Ogg, Vorbis or Opus (scripts/install-deps.sh build installs" \
    "their -dev packages; see $log)"
build_tree "$work/src/libsndfile" libsndfile_wav_only
mkdir -p "$install_dir/bench"
cp "$work/wav-only/lib/libsndfile.a" "$install_dir/bench/"

# The codec archives as they are, and the source package each came from.
for path in "${taken_paths[@]}"; do
  cp "$path" "$install_dir/lib/"
  origin=$(source_of_file "$path") || fail "no Debian package holds $path"
  [[ " ${built_using[*]} " == *" $origin "* ]] || built_using+=("$origin")
done
# The field's text: "libsoxr (= 0.1.3-4), libsndfile (= 1.2.0-1), flac (= 1.4.2+ds-2)".
(IFS=','; printf '%s\n' "${built_using[*]}" | sed 's/,/, /g') >"$install_dir/built-using"
for name in "${linked_libraries[@]}"; do
  [[ -f "$install_dir/lib/$name.a" ]] || fail "$name.a was not built (see $log)"
  printf '%s %s\n' "$name" "${licence[$name]}"
done >"$install_dir/licenses"
rm -rf "$prefix"
mv "$install_dir" "$prefix"
rm -rf "$work"
echo "audio-libs: built into $prefix"
