#!/usr/bin/env bash
# Runs the output benchmark in an optimised build and compares the same page
# with jq (installed when missing).
#   bench/output/run.sh [build-dir]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"

if ! command -v jq >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get install -y -qq --no-install-recommends jq
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DONDRIK_SANITIZE=OFF >/dev/null
cmake --build "$build" --target output_bench -j"$(nproc)" >/dev/null
bench="$build/bench/output/output_bench"

"$bench" --benchmark_min_time=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" --write-page="$work/page.json"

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
echo "  table (@tsv of 4 columns): $(per_run jq -r '.items[] | [.id,.slug,.name,.created_at] | @tsv' "$work/page.json")"
echo "  indented JSON (jq .):      $(per_run jq . "$work/page.json")"
