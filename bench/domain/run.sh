#!/usr/bin/env bash
# `ondrik domain list --all` over 100 pages of 1,000 Domains from a local
# fake control plane, in text and JSON output, beside curl fetching the same
# pages: wall time, CPU time (user + system) and peak RSS.
#
#   bench/domain/run.sh [build-dir]     (default: build-bench, configured Release here)
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-bench}
runs=${RUNS:-5}

if [[ ! -x $build/cmd/ondrik/ondrik || ! -x $build/bench/domain/domain_bench_server ]]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DONDRIK_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target ondrik domain_bench_server -j"$(nproc)" >/dev/null
fi

tmp=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$build/bench/domain/domain_bench_server" >"$tmp/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s $tmp/port ]] && break; sleep 0.05; done
port=$(head -n1 "$tmp/port")
url="http://127.0.0.1:$port"

export KORVANE_URL=$url KORVANE_TOKEN=bench-token HOME=$tmp XDG_CONFIG_HOME=$tmp/.config
export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost

urls=("$url/v1/domains")
for i in $(seq 1 99); do urls+=("$url/v1/domains?cursor=p$i"); done

# Sanity: every Domain arrives once.
lines=$("$build/cmd/ondrik/ondrik" domain list --all | wc -l)
[[ $lines -eq 100001 ]] || { echo "expected 100001 lines (header + rows), got $lines" >&2; exit 1; }

measure() {  # name, command...
  local name=$1; shift
  local best_wall= best_cpu= best_rss=
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o "$tmp/t" "$@" >/dev/null
    read -r wall user sys rss <"$tmp/t"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    if [[ -z $best_wall ]] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall best_cpu=$cpu best_rss=$rss
    fi
  done
  printf "%-28s %8ss %8ss %10d KiB\n" "$name" "$best_wall" "$best_cpu" "$best_rss"
}

echo "100 pages x 1,000 Domains, best of $runs runs"
printf "%-28s %9s %9s %14s\n" "" "wall" "cpu" "peak RSS"
measure "ondrik domain list --all"     "$build/cmd/ondrik/ondrik" domain list --all
measure "  --output json"             "$build/cmd/ondrik/ondrik" --output json domain list --all
measure "  paging only (--slug none)"  "$build/cmd/ondrik/ondrik" domain list --all --slug none
measure "curl (same 100 pages)"       curl -s --noproxy "*" -H "Authorization: Bearer bench-token" "${urls[@]}"
