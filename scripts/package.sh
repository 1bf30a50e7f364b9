#!/usr/bin/env bash
# Builds the release from this checkout: the install tree in
# build/win64/install and the ZIP build/win64/package/vorqupdt-<version>-win64.zip
# (the same tree, made by CPack), then lists the ZIP.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target vorq_release -j"${JOBS:-$(nproc)}"
rm -rf build/win64/install build/win64/package
cmake --install build/win64
(cd build/win64 && cpack --config CPackConfig.cmake)
zip=$(ls build/win64/package/vorqupdt-*-win64.zip)
echo "== $zip"
cmake -E tar tvf "$zip"
# The ZIP holds the install tree, file for file, under one top folder.
diff <(cd build/win64/install && find . -type f | sed 's|^\./||' | LC_ALL=C sort) \
  <(cmake -E tar tf "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort) ||
  { echo "package: the ZIP is not the install tree" >&2; exit 1; }
