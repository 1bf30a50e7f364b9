#!/usr/bin/env bash
# Sets everything up, builds both configurations and runs all their tests.
#
#   ./scripts/test.sh                  every test of both configurations
#   ./scripts/test.sh 'GnMerge*'       only the GoogleTest cases that match the
#                                      filter (GoogleTest's --gtest_filter syntax),
#                                      in every test program of both configurations
#
# JOBS sets the build's parallelism (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# > 1)); then
  echo "usage: $0 [TEST_FILTER]" >&2
  exit 2
fi
./scripts/bootstrap.sh
# A tree that is not clang-format clean fails here already, as it would in CI.
./scripts/format.sh --check
jobs=${JOBS:-$(nproc)}
if (($# == 1)); then
  # GoogleTest reads its filter from the environment, natively and under Wine.
  export GTEST_FILTER=$1
fi
for preset in native win64; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j2
done
