#!/bin/sh
# Runs every fuzz target built in a build directory for FUZZ_SECONDS seconds each
# (default 30). Each target keeps its corpus in BUILD/fuzz-corpus/NAME, seeded from
# fuzz/corpus/NAME in the source tree when that exists. Build the targets with clang,
# -DWWS_FUZZ=ON and CMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined so that
# the libraries under test report their coverage too (scripts/fuzz-smoke.sh does that).
# Usage: scripts/fuzz.sh BUILD_DIR
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build_dir=$1
seconds=${FUZZ_SECONDS:-30}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

found=0
failed=0
for target in "$build_dir"/*_fuzz; do
    [ -x "$target" ] || continue
    found=1
    name=$(basename "$target")
    corpus="$build_dir/fuzz-corpus/$name"
    mkdir -p "$corpus"
    seeds=""
    [ -d "$source_dir/fuzz/corpus/$name" ] && seeds="$source_dir/fuzz/corpus/$name"
    echo "== $name for $seconds s"
    # shellcheck disable=SC2086
    if ! "$target" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$build_dir/fuzz-corpus/$name-" "$corpus" $seeds; then
        echo "== $name FAILED (crash input saved under $build_dir/fuzz-corpus)" >&2
        failed=1
    fi
done
if [ "$found" -eq 0 ]; then
    echo "no fuzz targets in $build_dir" >&2
    exit 1
fi
exit "$failed"
