#!/usr/bin/env bash
# The project's scripts checked as code: every Python file with pyflakes, every shell
# script with shellcheck; and every C++ file against the one formatting of .clang-format.
# Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t python_files < <(git ls-files '*.py')
mapfile -t shell_files < <(git ls-files '*.sh' .ci/run)
mapfile -t cpp_files < <(git ls-files '*.cpp' '*.h')
status=0
if [[ ${#python_files[@]} -gt 0 ]]; then
  pyflakes3 "${python_files[@]}" || status=1
fi
if [[ ${#shell_files[@]} -gt 0 ]]; then
  shellcheck "${shell_files[@]}" || status=1
fi
# The manual pages render without a warning.
for page in man/*.6; do
  if ! warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || [[ -n "$warnings" ]]; then
    echo "$page: $warnings" >&2
    status=1
  fi
done
if [[ ${#cpp_files[@]} -gt 0 ]]; then
  clang-format --dry-run --Werror "${cpp_files[@]}" || status=1
fi
if [[ $status -eq 0 ]]; then
  echo "lint: ${#python_files[@]} Python files, ${#shell_files[@]} shell scripts and" \
    "${#cpp_files[@]} C++ files and the manual pages are clean"
fi
exit $status
