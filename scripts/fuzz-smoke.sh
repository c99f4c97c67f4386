#!/bin/sh
# A short fuzz run for the test suite: configures a clang build with the fuzz targets
# in BUILD_DIR/fuzz, builds only those targets, and runs each for FUZZ_SECONDS seconds
# (default 10). Exits 77 (skipped) when clang++ is not installed.
# Usage: scripts/fuzz-smoke.sh BUILD_DIR SOURCE_DIR
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
    exit 2
fi
build_dir=$1
source_dir=$2
fuzz_dir="$build_dir/fuzz"
sanitizers="-fsanitize=fuzzer-no-link,address,undefined"

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
    echo "clang is not installed; no fuzz run" >&2
    exit 77
fi

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$fuzz_dir" -DWWS_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" >/dev/null

targets=""
for source in "$source_dir"/fuzz/*_fuzz.cpp; do
    [ -f "$source" ] || continue
    targets="$targets $(basename "$source" .cpp)"
done
if [ -z "$targets" ]; then
    echo "no fuzz targets in $source_dir/fuzz" >&2
    exit 1
fi
# shellcheck disable=SC2086
cmake --build "$fuzz_dir" -j8 --target $targets

FUZZ_SECONDS=${FUZZ_SECONDS:-10} exec "$(dirname "$0")/fuzz.sh" "$fuzz_dir"
