#!/usr/bin/env bash
# One request: `ondrik whoami` against a local control plane beside `curl -s`
# sending the same Authorization header to the same URL, run in turn round
# after round, with the ratio and the number of shared objects each run loads.
#
#   bench/startup/whoami.sh [build-dir]     (default: build-bench, configured Release here)
#   RUNS=300 bench/startup/whoami.sh
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-bench}
runs=${RUNS:-200}

source "$src/bench/lib.sh"
build_targets ondrik startup_whoami_server
ondrik=$build/cmd/ondrik/ondrik

start_server "$build/bench/startup/startup_whoami_server"

# Sanity: both get the principal.
"$ondrik" whoami | grep -q user:bench || { echo "ondrik whoami did not get the principal" >&2; exit 1; }
curl -s --noproxy '*' -H "Authorization: Bearer bench-token" "$url/v1/auth/whoami" | grep -q user:bench ||
  { echo "curl did not get the principal" >&2; exit 1; }

python3 "$src/bench/startup/paired.py" "$runs" \
  "curl -s=curl -s --noproxy * -H 'Authorization: Bearer bench-token' $url/v1/auth/whoami" \
  "ondrik whoami=$ondrik whoami"
