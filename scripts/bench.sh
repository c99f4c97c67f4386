#!/usr/bin/env bash
# Runs the benchmark programs of a build directory one after another and prints their
# reports; `make bench` builds them first. Benchmarks report numbers and targets, they
# never fail on time.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
status=0
for bench in install_bench phase_bench resample_bench floor_bench term_bench menu_install_bench \
  lumps_bench; do
  if [[ ! -x "$build/$bench" ]]; then
    echo "$build/$bench is not built (cmake --build $build --target benchmarks)" >&2
    status=1
    continue
  fi
  echo "================================================================"
  "$build/$bench" || { echo "$bench failed with status $?" >&2; status=1; }
  echo
done
exit $status
