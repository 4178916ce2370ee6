#!/usr/bin/env bash
# Runs the output benchmark in an optimised build and compares the same page
# with jq (installed when missing).
#
#   bench/output/run.sh [build-dir]   (default: build/release, the tree of
#                                      scripts/run.sh, with the benchmarks on)
#   BASELINE=dir    also runs bench/output/output_bench of that build tree
#                   (an older checkout's, built there by its own script)
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/bench/lib.sh"
build=$(bench_tree "${1:-}")

build_targets output_bench
need jq jq
bench="$build/bench/output/output_bench"

run_gbench bench/output/output_bench --benchmark_min_time=1

"$bench" --write-page="$tmp/page.json"

# Milliseconds per run of a command, averaged over $runs runs.
runs=20
per_run() {
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null; done
  end=$(date +%s%N)
  awk -v ns="$((end - start))" -v n="$runs" 'BEGIN { printf "%.2f", ns / n / 1000000 }'
}

echo
echo "jq on the same page (ms per run, process start included):"
echo "  start-up only (jq -n 1):   $(per_run jq -n 1)"
echo "  table (@tsv of 4 columns): $(per_run jq -r '.items[] | [.id,.slug,.name,.created_at] | @tsv' "$tmp/page.json")"
echo "  indented JSON (jq .):      $(per_run jq . "$tmp/page.json")"
