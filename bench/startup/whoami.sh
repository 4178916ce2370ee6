#!/usr/bin/env bash
# One request: `ondrik whoami` against a local control plane beside `curl -s`
# sending the same Authorization header to the same URL, run in turn round
# after round, with the ratio and the number of shared objects each run loads.
#
#   bench/startup/whoami.sh [build-dir]   (default: build/release, the tree of
#                                          scripts/run.sh, with the benchmarks on)
#   RUNS=300        rounds (default 200)
#   BASELINE=path   another build's `whoami` in the same rounds (an older
#                   checkout's build/release, or its ondrik executable), and
#                   this build's ratio to it
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/bench/lib.sh"
build=$(bench_tree "${1:-}")
runs=${RUNS:-200}

build_targets ondrik startup_whoami_server
ondrik=$build/cmd/ondrik/ondrik
need curl curl

start_server "$build/bench/startup/startup_whoami_server"

# Sanity: both get the principal.
"$ondrik" whoami | grep -q user:bench || { echo "ondrik whoami did not get the principal" >&2; exit 1; }
curl -s --noproxy '*' -H "Authorization: Bearer bench-token" "$url/v1/auth/whoami" | grep -q user:bench ||
  { echo "curl did not get the principal" >&2; exit 1; }

rows=("curl -s=curl -s --noproxy * -H 'Authorization: Bearer bench-token' $url/v1/auth/whoami")
[[ -z $baseline ]] || rows+=("baseline whoami=$baseline whoami")
rows+=("ondrik whoami${baseline:+~baseline whoami}=$ondrik whoami")
python3 "$src/bench/startup/paired.py" "$runs" "${rows[@]}"
