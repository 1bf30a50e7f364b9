#!/usr/bin/env bash
# Formats every C and C++ source of the tree with the root .clang-format.
#   ./scripts/format.sh           rewrites the files in place
#   ./scripts/format.sh --check   changes nothing; fails and names the files
#                                 that are not formatted (what CI runs)
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [[ ${1:-} == --check ]]; then
  clang-format --dry-run -Werror "${files[@]}"
  echo "format: ${#files[@]} files clean"
else
  clang-format -i "${files[@]}"
fi
