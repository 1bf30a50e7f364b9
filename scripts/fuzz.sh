#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a given time over its
# seed corpus (written at build time) and what earlier runs found.
#
#   ./scripts/fuzz.sh [SECONDS] [TARGET_FILTER]
#
# SECONDS per target (default 10); TARGET_FILTER a grep pattern on the
# target names (default: all). FUZZ_JOBS targets run side by side (default
# 1); FUZZ_RUNS, when set, also ends each target after that many
# executions. Each run's log is kept in build/fuzz/logs; a target that crashes, leaks,
# times out or exceeds its memory fails the script, and its reproducer is
# left in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
filter=${2:-.}
jobs=${FUZZ_JOBS:-1}
./scripts/bootstrap.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${JOBS:-$(nproc)}"
root=build/fuzz
rm -rf "$root/findings"
rm -f "$root"/logs/*.failed
mkdir -p "$root/logs" "$root/findings" "$root/work"
mapfile -t targets < <(cd "$root/bin" && ls fuzz_*_plain fuzz_*_fixed | grep -E -- "$filter" | sort)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no target matches '$filter'" >&2
  exit 2
fi

run() {
  local target=$1 name
  name=${target#fuzz_}
  name=${name%_plain}
  name=${name%_fixed}
  mkdir -p "$root/work/$target"
  if "$root/bin/$target" -max_total_time="$seconds" ${FUZZ_RUNS:+-runs=$FUZZ_RUNS} \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -timeout=25 -print_final_stats=1 -artifact_prefix="$root/findings/$target-" \
    "$root/work/$target" "$root/corpus/$name" >"$root/logs/$target.log" 2>&1; then
    local log=$root/logs/$target.log
    echo "fuzz: $target ok: $(awk '/^stat::number_of_executed_units/ {r=$2} /^stat::average_exec_per_sec/ {s=$2}
      /cov: / {for (i = 1; i <= NF; ++i) {if ($i == "cov:") c=$(i+1); if ($i == "ft:") f=$(i+1)}}
      END {printf "%s runs, %s/s, cov %s, ft %s", r, s, c, f}' "$log")"
  else
    echo "fuzz: $target FAILED (see $root/logs/$target.log)"
    tail -n 30 "$root/logs/$target.log"
    touch "$root/logs/$target.failed"
  fi
}

running=0
for t in "${targets[@]}"; do
  run "$t" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
# A failed run leaves its reproducer behind. The closing line counts the
# targets as a test runner counts its tests.
failed=$(compgen -G "$root/logs/*.failed" | wc -l || true)
if ((failed > 0)) || compgen -G "$root/findings/*" >/dev/null; then
  echo "fuzz: findings in $root/findings" >&2
  ls "$root/findings" >&2 || true
  ((failed > 0)) || failed=1
  echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
  exit 1
fi
echo "fuzz: every target $seconds s"
echo "fuzz: ${#targets[@]} passed, 0 failed"
