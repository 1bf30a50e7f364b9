#!/usr/bin/env bash
# Sets everything up, builds the DLL and its tools, lays out a sample
# installation with a signature update, merges it through vorqhost and shows
# what changed; then publishes a component update from two folders with
# vorqpack, applies it through the update-ID list, for an ordinary component
# and for the engine with its slot switch, and compares the result with the
# new folder.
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

echo "== A component update published from two folders and applied on the update-ID list"
KEY=tests/keys/update_signing_test_key.pem
C="$DEMO/component"
WC="Z:${C//\//\\}"
mkdir -p "$C/empty" "$C/old" "$C/new"
# One binary changed in about 1 % of its bytes, one Gen index with records
# deleted and added, one file removed, one added, one left alone.
perl -e 'srand(7); print pack("C*", map { int(rand(256)) } 1..300000)' > "$C/old/scanner.bin"
perl -e 'srand(7); my @b = map { int(rand(256)) } 1..300000; $b[$_ * 100] ^= 0x5A for 0..2999; print pack("C*", @b)' > "$C/new/scanner.bin"
pack gen "$WC\\old\\rules.inx" 10 20 30 40 50 60 70 80
pack gen "$WC\\new\\rules.inx" 10 20 40 50 60 70 80 90 100
printf 'retired helper\r\n' > "$C/old/helper.dll"
printf 'new settings\r\nlevel=2\r\n' > "$C/new/settings.ini"
printf 'kept as it is\r\n' | tee "$C/old/readme.txt" > "$C/new/readme.txt"
# The installed index of version 5, as the last update left it.
pack publish-component "$WC\\empty" "$WC\\old" "$WC\\v5" --id 7 --version 5 --key "$KEY" > /dev/null
pack publish-component "$WC\\old" "$WC\\new" "$WC\\out" --id 7 --version 6 --key "$KEY" --bases 5
pack verify "$WC\\out\\download" --key config/update_signing_key.pem --with "$WC\\out\\update"
pack verify "$WC\\out\\update"
P="$C/product"
mkdir -p "$P/logs" "$C/download" "$C/update"
cp "$C"/old/* "$P/"
cp "$C/v5/download/00000007_index.dat" "$P/"
printf '[UPDATE]\r\nDIFF_FTR=1\r\nDIFF_AVL=1\r\n' > "$P/section.ini"
cp "$C"/out/download/* "$C/download/"
cp "$C"/out/update/* "$C/update/"
(DEMO=$C; folder update)
host IncUpdtMergeInxForUpdateIdList --ids 7 --internet 1 --product "$WC\\product" --download "$WC\\download" --update "$WC\\update"
(DEMO=$C; folder update)
echo "the host moves the prepared files into the product folder and removes what the list removes:"
rm -f "$P/helper.dll"
for f in "$C"/update/*; do [ "$(basename "$f")" = 00000007_compns.lst ] || cp "$f" "$P/"; done
for f in "$C"/new/*; do
  name=$(basename "$f")
  if cmp -s "$P/$name" "$f"; then echo "   $name is byte for byte the new one"; else echo "   $name DIFFERS"; fi
done
[ -e "$P/helper.dll" ] || echo "   helper.dll is gone"
echo

echo "== The engine (ID 4): built in the next engine folder, and the map switched to it"
E="$DEMO/engine"
WE="Z:${E//\//\\}"
mkdir -p "$E/product/logs" "$E/download" "$E/update"
host SetEngnMapLocationInfo --product "$WE\\product"
host GetEngnMapCurrentEngineLocation --product "$WE\\product" --capacity 260
mkdir -p "$E/product/engine/engine1"
cp "$C"/old/* "$E/product/engine/engine1/"
printf '[UPDATE]\r\nDIFF_FTR=1\r\nDIFF_AVL=1\r\n' > "$E/product/section.ini"
# An installation without the engine's index is at version 0.
pack publish-component "$WC\\old" "$WC\\new" "$WE\\out" --id 4 --version 1 --key "$KEY" --bases 0 > /dev/null
cp "$E"/out/download/* "$E/download/"
cp "$E"/out/update/* "$E/update/"
host IncUpdtMergeInxForUpdateIdList --ids 4 --internet 1 --product "$WE\\product" --download "$WE\\download" --update "$WE\\update"
for f in "$C"/new/*; do
  name=$(basename "$f")
  if cmp -s "$E/product/engine/engine2/$name" "$f"; then echo "   engine2\\$name is byte for byte the new one"; else echo "   engine2\\$name DIFFERS"; fi
done
[ -e "$E/product/engine/engine2/helper.dll" ] || echo "   engine2 holds no helper.dll"
echo "the host puts the staged map in place; the new folder is the current engine:"
cp "$E/update/engnmap.dat" "$E/product/engnmap.dat"
host GetEngnMapCurrentEngineLocation --product "$WE\\product" --capacity 260
echo

echo "== Boundary checks"
mkdir -p "$DEMO/empty"
host IncUpdtMergeInxForInternetA --product "$W\\$(printf 'p%.0s' {1..300})" --download "$W\\download" --update "$W\\update"
echo "(an update-ID list for the engine component, ID 4, with no component list in the update folder: nothing to do)"
host IncUpdtMergeInxForUpdateIdList --ids 4 --product "$W\\empty" --download "$W\\empty" --update "$W\\empty"
echo "(the same list with no IDs in it: an invalid request)"
host IncUpdtMergeInxForUpdateIdList --product "$W\\empty" --download "$W\\empty" --update "$W\\empty"
WINEPREFIX="$PWD/build/win64/wineprefix" wineserver -k 2>/dev/null || true
