#!/usr/bin/env bash
# Sets everything up, builds the DLL and its tools, lays out a sample
# installation with a signature update, merges it through vorqhost and shows
# what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$(nproc)"
BIN=build/win64/bin
RUN=build/win64/wine-run.sh
host() { echo "+ vorqhost $*"; "$RUN" "$BIN/vorqhost.exe" "$@" || true; echo; }
pack() { echo "+ vorqpack $*"; "$RUN" "$BIN/vorqpack.exe" "$@"; echo; }
folder() { echo "-- $1:"; (cd "$DEMO/$1" && ls -l | tail -n +2 | awk '{printf "   %10s  %s\n", $5, $9}'); echo; }

host --ordinals
DEMO=$(mktemp -d /tmp/vorqdemo.XXXXXX)
trap 'rm -rf "$DEMO"' EXIT
W="Z:${DEMO//\//\\}"

echo "== A signature update (Gn, Apex, Apexcfc and SML families), merged on the Internet road"
pack sample "$W"
pack inxinfo "$W\\product\\genmlwnm.inx"
folder update
host IncUpdtMergeInxForInternet --product "$W\\product" --download "$W\\download" --update "$W\\update"
folder update
pack inxinfo "$W\\update\\genmlwnm.inx"
for f in "$DEMO"/expected/*.inx; do
  name=$(basename "$f")
  if cmp -s "$DEMO/update/$name" "$f"; then
    echo "update\\$name is byte for byte the index the publisher expects"
  else
    echo "update\\$name differs from the index the publisher expects"
  fi
done
echo "product folder's log (logs\\bkupcft.log):"
iconv -f UTF-16LE -t UTF-8 "$DEMO/product/logs/bkupcft.log" | tr -d '\r' | sed 's/^/   /'
echo

echo "== The same call again: the incremental files were consumed"
host IncUpdtMergeInxForInternet --product "$W\\product" --download "$W\\download" --update "$W\\update"
iconv -f UTF-16LE -t UTF-8 "$DEMO/product/logs/bkupcft.log" | tr -d '\r' | tail -n 4 | sed 's/^/   /'
echo

echo "== Boundary checks"
mkdir -p "$DEMO/empty"
host IncUpdtMergeInxForInternetA --product "$W\\$(printf 'p%.0s' {1..300})" --download "$W\\download" --update "$W\\update"
echo "(an update-ID list for the engine component, ID 4, with no component list in the update folder: nothing to do)"
host IncUpdtMergeInxForUpdateIdList --ids 4 --product "$W\\empty" --download "$W\\empty" --update "$W\\empty"
echo "(the same list with no IDs in it: an invalid request)"
host IncUpdtMergeInxForUpdateIdList --product "$W\\empty" --download "$W\\empty" --update "$W\\empty"
WINEPREFIX="$PWD/build/win64/wineprefix" wineserver -k 2>/dev/null || true
