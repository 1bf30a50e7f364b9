#!/usr/bin/env bash
# Sets everything up, builds the DLL and its tools, and drives the library
# through vorqhost on a sample installation.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$(nproc)"
BIN=build/win64/bin
RUN=build/win64/wine-run.sh
host() { echo "+ vorqhost $*"; "$RUN" "$BIN/vorqhost.exe" "$@" || true; echo; }

host --ordinals
DEMO=$(mktemp -d /tmp/vorqdemo.XXXXXX)
trap 'rm -rf "$DEMO"' EXIT
mkdir -p "$DEMO/product" "$DEMO/download" "$DEMO/update"
W="Z:${DEMO//\//\\}"
host IncUpdtMergeInxForInternetA --product "$W\\$(printf 'p%.0s' {1..300})" --download "$W\\download" --update "$W\\update"
host IncUpdtMergeInxForUpdateIdList --product "$W\\product" --download "$W\\download" --update "$W\\update"
WINEPREFIX="$PWD/build/win64/wineprefix" wineserver -k 2>/dev/null || true
