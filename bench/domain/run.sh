#!/usr/bin/env bash
# `ondrik domain list --all` over 100 pages of 1,000 Domains (29 MB of JSON)
# from a local fake control plane, in text, JSON and YAML output, each run in
# turn with curl fetching the same 100 URLs over one connection (A B A B ...),
# and YAML in turn with JSON: each one's median wall time and peak RSS, the
# median of the per-pair ratios, and the peak against the bytes printed.
#
#   bench/domain/run.sh [build-dir]   (default: build/release, the tree of
#                                      scripts/run.sh, with the benchmarks on)
#   RUNS=n          pairs per case (default 11)
#   ONDRIK=path     measures that ondrik binary instead of the tree's
#   BASELINE=path   another build (an older checkout's build/release, or its
#                   ondrik executable): each output is also run in turn with
#                   that build's, and the ratio printed
#   PERF=1          also records a cpu-clock profile of each ondrik case
#                   (linux-perf, installed when missing) and prints its top
#                   entries
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/bench/lib.sh"
build=$(bench_tree "${1:-}")
runs=${RUNS:-11}

build_targets ondrik domain_bench_server
need curl curl
[[ ${PERF:-0} != 1 ]] || need perf linux-perf

start_server "$build/bench/domain/domain_bench_server"

urls=("$url/v1/domains")
for i in $(seq 1 99); do urls+=("$url/v1/domains?cursor=p$i"); done
ondrik=${ONDRIK:-$build/cmd/ondrik/ondrik}
curl_cmd=(curl -s --noproxy "*" -H "Authorization: Bearer bench-token" "${urls[@]}")

# Sanity: every Domain arrives once, in both outputs.
lines=$("$ondrik" domain list --all | wc -l)
[[ $lines -eq 100001 ]] || { echo "expected 100001 lines (header + rows), got $lines" >&2; exit 1; }
text_bytes=$("$ondrik" domain list --all | wc -c)
json_bytes=$("$ondrik" --output json domain list --all | wc -c)
yaml_bytes=$("$ondrik" --output yaml domain list --all | wc -c)
ids=$("$ondrik" --output json domain list --all | grep -c '"id":')
[[ $ids -eq 100000 ]] || { echo "expected 100000 Domains in JSON, got $ids" >&2; exit 1; }
ids=$("$ondrik" --output yaml domain list --all | grep -c '^    - createdat:')
[[ $ids -eq 100000 ]] || { echo "expected 100000 Domains in YAML, got $ids" >&2; exit 1; }

# One run: "<wall ms> <peak KiB>".
one() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$tmp/rss" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$tmp/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# case name, printed bytes, ondrik arguments...: paired with `versus`
# (curl unless the caller sets it).
pair() {
  local name=$1 bytes=$2
  shift 2
  local -a versus_cmd=("${curl_cmd[@]}")
  ((${#versus[@]} == 0)) || versus_cmd=("${versus[@]}")
  : >"$tmp/a"
  : >"$tmp/b"
  : >"$tmp/r"
  one "$ondrik" "$@" >/dev/null  # warm-up
  one "${versus_cmd[@]}" >/dev/null
  for _ in $(seq "$runs"); do
    read -r wa ra < <(one "$ondrik" "$@")
    read -r wb rb < <(one "${versus_cmd[@]}")
    echo "$wa $ra" >>"$tmp/a"
    echo "$wb $rb" >>"$tmp/b"
    awk -v a="$wa" -v b="$wb" 'BEGIN { printf "%.4f\n", a / b }' >>"$tmp/r"
  done
  local am ar bm br rm
  am=$(cut -d' ' -f1 "$tmp/a" | median)
  ar=$(cut -d' ' -f2 "$tmp/a" | sort -n | tail -n1)
  bm=$(cut -d' ' -f1 "$tmp/b" | median)
  br=$(cut -d' ' -f2 "$tmp/b" | sort -n | tail -n1)
  rm=$(median <"$tmp/r")
  awk -v n="$name" -v am="$am" -v ar="$ar" -v bm="$bm" -v br="$br" -v rm="$rm" -v by="$bytes" 'BEGIN {
    printf "%-22s %9.1f %9.1f %9.1f %9.1f %7.2fx %9.1f %8.2fx\n", n, am / 1000, ar / 1024, bm / 1000, br / 1024, rm,
      by / 1048576, ar * 1024 / by }'
  if [[ ${PERF:-0} == 1 ]]; then
    perf record -q -e cpu-clock -F 5000 -g -o "$tmp/perf.data" "$ondrik" "$@" >/dev/null 2>&1
    perf report -q -i "$tmp/perf.data" --no-children --percent-limit 1.5 --stdio 2>/dev/null | grep -v '^$' | head -n 40
  fi
}

echo "100 pages x 1,000 Domains; $runs pairs, ondrik and curl in turn; medians (peak: largest)"
printf "%-22s %9s %9s %9s %9s %8s %9s %9s\n" "" "ondrik ms" "peak MiB" "curl ms" "peak MiB" "ratio" "out MiB" "peak/out"
versus=()
pair "domain list --all" "$text_bytes" domain list --all
pair "  --output json" "$json_bytes" --output json domain list --all
pair "  --output yaml" "$yaml_bytes" --output yaml domain list --all
printf "%-22s %9s %9s %9s %9s %8s %9s %9s\n" "" "yaml ms" "peak MiB" "json ms" "peak MiB" "ratio" "out MiB" "peak/out"
versus=("$ondrik" --output json domain list --all)
pair "  yaml against json" "$yaml_bytes" --output yaml domain list --all
if [[ -n $baseline ]]; then
  printf "%-22s %9s %9s %9s %9s %8s %9s %9s\n" "" "ondrik ms" "peak MiB" "base ms" "peak MiB" "ratio" "out MiB" "peak/out"
  versus=("$baseline" domain list --all)
  pair "domain list --all" "$text_bytes" domain list --all
  versus=("$baseline" --output json domain list --all)
  pair "  --output json" "$json_bytes" --output json domain list --all
  versus=("$baseline" --output yaml domain list --all)
  pair "  --output yaml" "$yaml_bytes" --output yaml domain list --all
fi
