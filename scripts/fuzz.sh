#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer and the address and undefined-behaviour
# sanitizers in FUZZ_DIR, then runs each for FUZZ_SECONDS seconds (default 120). Each
# target keeps its corpus in FUZZ_DIR/corpus/NAME, seeded from fuzz/corpus/NAME; an
# input that makes a target fail is saved beside it. A fuzz build that cannot be made is
# an error, never a pass.
# Usage: scripts/fuzz.sh FUZZ_DIR
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 FUZZ_DIR" >&2
    exit 2
fi
fuzz_dir=$1
seconds=${FUZZ_SECONDS:-120}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
sanitizers="-fsanitize=fuzzer-no-link,address,undefined"

fail() {
    echo "make fuzz: $*" >&2
    exit 1
}

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
    fail "clang is not installed (Debian package clang)"
fi

# libFuzzer and the sanitizer runtimes come in a package of their own; without it every
# target fails to link, so say so before building anything.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' \
    >"$probe_dir/probe.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
    >"$probe_dir/log" 2>&1 ||
    fail "clang cannot link a libFuzzer target: the sanitizer runtimes are missing" \
        "(Debian package libclang-rt-14-dev). The linker said: $(tail -n 3 "$probe_dir/log")"

# The converter's static audio libraries, as in every build tree (not instrumented).
"$source_dir/scripts/audio-libs.sh" "$fuzz_dir"
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$fuzz_dir" -DWWS_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" >/dev/null

targets=""
for source in "$source_dir"/fuzz/*_fuzz.cpp; do
    [ -f "$source" ] || continue
    targets="$targets $(basename "$source" .cpp)"
done
[ -n "$targets" ] || fail "no fuzz targets in $source_dir/fuzz"
# shellcheck disable=SC2086
cmake --build "$fuzz_dir" -j "$(nproc)" --target $targets

failed=0
for name in $targets; do
    corpus="$fuzz_dir/corpus/$name"
    mkdir -p "$corpus"
    echo "== $name for $seconds s"
    if ! "$fuzz_dir/$name" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$fuzz_dir/corpus/$name-" "$corpus" "$source_dir/fuzz/corpus/$name"; then
        echo "== $name FAILED (the input is saved under $fuzz_dir/corpus)" >&2
        failed=1
    fi
done
exit "$failed"
