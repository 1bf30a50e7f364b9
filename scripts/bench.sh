#!/usr/bin/env bash
# Runs every benchmark with its peer and prints one table:
#   CMd5 against OpenSSL's MD5 on one buffer,
#   GnGetInxData against a plain read of the same file,
#   the Gn merge and the whole-database merge against their floor,
#   ApplyBinaryPatch against Debian's bspatch on the same patch, same bytes,
# with the peak memory per record where it applies.
#
#   scripts/bench.sh            full sizes; writes docs/performance.md and
#                               docs/performance.png (gnuplot)
#   scripts/bench.sh --small    a few seconds a benchmark: what CI runs, so
#                               that a benchmark which no longer runs fails
#
# Options: --build DIR (the win64 build, default build/win64), --sizes LIST
# (merge sizes, comma-separated), --no-write, --patch-only (only the binary
# patch rows; writes nothing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/win64
small=0
write=1
sizes=
patch_only=0
while (($#)); do
  case $1 in
    --small) small=1 write=0 ;;
    --build) build=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    --no-write) write=0 ;;
    --patch-only) patch_only=1 write=0 ;;
    *) echo "usage: $0 [--small] [--build DIR] [--sizes N,N...] [--no-write] [--patch-only]" >&2; exit 2 ;;
  esac
  shift
done
if ((small)); then
  : "${sizes:=20000,40000}"
  md5_mib=16 read_records=100000 patch_mib="1" rounds=1
else
  : "${sizes:=500000,1000000,2000000,4000000,6000000}"
  md5_mib=256 read_records=1000000 patch_mib="8 64" rounds=3
fi
bin=$build/bin
wine=$build/wine-run.sh
for f in "$wine" "$bin/md5bench.exe" "$bin/gn_read_bench.exe" "$bin/merge_bench.exe" \
         "$bin/patch_bench.exe"; do
  [[ -e $f ]] || { echo "bench: $f is missing; build the win64 preset first" >&2; exit 1; }
done
command -v bsdiff >/dev/null && command -v bspatch >/dev/null ||
  { echo "bench: bsdiff and bspatch are needed (scripts/bootstrap.sh)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vorqbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
rows=$work/rows
: > "$rows"
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
run() {  # a benchmark program under Wine; its ROW lines are kept
  local out
  out=$(cd "$bin" && "$wine" "$@") || { echo "bench: $1 failed" >&2; echo "$out" >&2; exit 1; }
  grep '^ROW|' <<<"$out" | tr -d '\r' >> "$rows"
}

if ((!patch_only)); then
  echo "md5 ..." >&2
  run md5bench.exe "$md5_mib"
  echo "read ..." >&2
  run gn_read_bench.exe "$read_records" "$(winpath "$work")"
  echo "merge gn $sizes ..." >&2
  run merge_bench.exe gn "$sizes" --rounds "$rounds"
  echo "merge db $sizes ..." >&2
  run merge_bench.exe db "$sizes" --rounds "$rounds"
fi

# Binary patches: an old file of fixed pseudo-random bytes and a new one with
# a block inserted and small edits every MiB, as between two builds of a
# library. bsdiff is slow on large files, so the pairs are kept between runs.
rand() { (set +o pipefail; openssl enc -aes-128-ctr -nosalt -K "$(printf '%032x' "$1")" -iv 0 -in /dev/zero 2>/dev/null | head -c "$2"); }
data=$build/bench-data
mkdir -p "$data"
for mib in $patch_mib; do
  d=$data/patch_$mib
  if [[ ! -f $d/patch ]]; then
    echo "bsdiff ${mib} MiB ..." >&2
    mkdir -p "$d"
    bytes=$((mib << 20))
    rand 7 "$bytes" > "$d/old"
    { head -c $((bytes * 3 / 8)) "$d/old"; rand 8 65536; tail -c +$((bytes * 3 / 8 + 1)) "$d/old"; } > "$d/new"
    for ((i = 0; i < mib; ++i)); do
      rand $((100 + i)) 16 | dd of="$d/new" bs=1 seek=$((i * 1048576 + 4099)) conv=notrunc status=none
    done
    bsdiff "$d/old" "$d/new" "$d/patch.tmp" && mv "$d/patch.tmp" "$d/patch"
  fi
  echo "patch ${mib} MiB ..." >&2
  best=
  for round in 1 2 3; do
    t0=$(date +%s%N)
    bspatch "$d/old" "$work/bspatch.out" "$d/patch"
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 ))
    [[ -z $best || $ms -lt $best ]] && best=$ms
  done
  out=$(cd "$bin" && "$wine" patch_bench.exe "$(winpath "$d/old")" "$(winpath "$d/patch")" \
        "$(winpath "$work/ours.out")") || { echo "bench: patch_bench failed" >&2; exit 1; }
  cmp -s "$work/ours.out" "$work/bspatch.out" || { echo "bench: ApplyBinaryPatch and bspatch differ" >&2; exit 1; }
  cmp -s "$work/ours.out" "$d/new" || { echo "bench: the patched file is not the new file" >&2; exit 1; }
  row=$(grep '^ROW|' <<<"$out" | tr -d '\r')
  echo "$row|$(awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }')" >> "$rows"
done

# One table. Each row: benchmark, size, ours, peer, time ratio, bytes per
# installed record (for the Gn merge also per record held: installed and
# incremental), target.
table=$work/table.md
awk -F'|' '
  BEGIN {
    print "| benchmark | size | ours (ms) | peer | peer (ms) | ratio | bytes / record | target |"
    print "|---|---:|---:|---|---:|---:|---:|---|"
  }
  function row(name, size, ours, peer, peerMs, ratio, mem, target) {
    printf "| %s | %s | %.1f | %s | %.1f | %.2f | %s | %s |\n", name, size, ours, peer, peerMs, ratio, mem, target
  }
  $2 == "md5" { row("CMd5", $3 " MiB", $4, "OpenSSL MD5", $5, $5 / $4, "", "speed at least 0.9 of OpenSSL (ratio column is speed)") }
  $2 == "read" { row("GnGetInxData", $3 " records", $4, "plain read", $5, $4 / $5, sprintf("%.1f", $6), "time at most 2") }
  $2 ~ /^merge/ {
    name = $2 == "merge gn" ? "Gn merge" : "whole-database merge"
    mem = $2 == "merge gn" ? sprintf("%.1f (%.1f per record held)", $6, $7) : sprintf("%.1f", $6)
    row(name, $3 " records", $4, "floor", $5, $4 / $5, mem, "time at most 1.6, 50 bytes / record")
  }
  $2 == "patch" { row("ApplyBinaryPatch", ($3 / 1048576) " MiB", $4, "bspatch", $5, $4 / $5, "", "time at most 1.0, same bytes") }
' "$rows" > "$table"
echo
cat "$table"

((write)) || exit 0
command -v gnuplot >/dev/null || { echo "bench: gnuplot is needed to draw the plot" >&2; exit 1; }
awk -F'|' '$2 == "merge gn" { print $3 / 1e6, $4 / 1000, $5 / 1000, $6 }' "$rows" > "$work/gn.dat"
awk -F'|' '$2 == "merge db" { print $3 / 1e6, $4 / 1000, $5 / 1000, $6 }' "$rows" > "$work/db.dat"
gnuplot <<GP
set terminal pngcairo size 960,540 font ",10"
set output "$root/docs/performance.png"
set title "Signature merge: time and peak memory against database size"
set xlabel "installed records (millions)"
set ylabel "time (s)"
set y2label "peak memory (bytes per installed record)"
set y2tics
set ytics nomirror
set key left top
set grid
plot "$work/gn.dat" using 1:2 with linespoints title "Gn merge", \
     "$work/gn.dat" using 1:3 with linespoints dashtype 2 title "Gn floor", \
     "$work/db.dat" using 1:2 with linespoints title "whole-database merge", \
     "$work/db.dat" using 1:3 with linespoints dashtype 2 title "whole-database floor", \
     "$work/gn.dat" using 1:4 axes x1y2 with points pointtype 7 title "Gn peak bytes / record", \
     "$work/db.dat" using 1:4 axes x1y2 with points pointtype 5 title "database peak bytes / record"
GP
{
  cat docs/performance.head.md
  echo
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores, $(uname -sr), under $("$wine" --version 2>/dev/null || echo Wine)."
  echo
  cat "$table"
  echo
  echo '![time and peak memory against database size](performance.png)'
  echo
  echo '## Against the targets'
  echo
  # Growth: the time from the smallest to the largest size against what
  # N log N would give over the same range.
  awk -F'|' '
    $2 ~ /^merge/ {
      k = $2; n = $3 + 0
      if (!(k in lo) || n < lo[k]) { lo[k] = n; tlo[k] = $4 }
      if (!(k in hi) || n > hi[k]) { hi[k] = n; thi[k] = $4; r[k] = $4 / $5; m[k] = $6; mh[k] = $7 == "" ? $6 : $7 }
    }
    $2 == "md5" { md5 = $5 / $4 }
    $2 == "patch" { p[$3] = $4 / $5 }
    END {
      for (k in hi) {
        name = k == "merge gn" ? "Gn merge" : "Whole-database merge"
        grow = thi[k] / tlo[k]; nlogn = (hi[k] * log(hi[k])) / (lo[k] * log(lo[k]))
        printf "- %s at %d records: %.2f times its floor (target at most 1.6: %s); peak %.1f bytes per installed record, %.1f per record held (target at most 50 per record: %s); time grew %.1f-fold from %d records where N log N grows %.1f-fold (%s).\n", \
          name, hi[k], r[k], (r[k] <= 1.6 ? "met" : "not met"), m[k], mh[k], (mh[k] <= 50 ? "met" : "not met"), \
          grow, lo[k], nlogn, (grow <= nlogn ? "no faster than N log N" : "faster than N log N")
      }
      if (md5 != "") printf "- CMd5 at %.2f of OpenSSL MD5'"'"'s speed (target at least 0.9: %s).\n", md5, (md5 >= 0.9 ? "met" : "not met")
      for (b in p) printf "- ApplyBinaryPatch on %d MiB at %.2f times bspatch, same bytes (target at most 1.0: %s).\n", b / 1048576, p[b], (p[b] <= 1.0 ? "met" : "not met")
    }' "$rows" | sort
  if [[ -f docs/performance.notes.md ]]; then
    echo
    cat docs/performance.notes.md
  fi
} > docs/performance.md
echo "wrote docs/performance.md and docs/performance.png" >&2
