#!/usr/bin/env bash
# Start-up: `ondrik --version`, `completion bash` and `help` beside a C++
# hello world (g++ -O2), and `--version` of the same program with the signing
# client library linked in (gRPC, protobuf and abseil loaded at start-up),
# run in turn round after round, with the ratio of each to hello world and
# the number of shared objects each run loads.
#
#   bench/startup/run.sh [build-dir]     (default: build-bench, configured Release here)
#   RUNS=300 bench/startup/run.sh
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-bench}
runs=${RUNS:-200}

source "$src/bench/lib.sh"
build_targets ondrik ondrik_signing_linked startup_hello
ondrik=$build/cmd/ondrik/ondrik

# No configuration file and no server: nothing but the start-up is measured.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config
unset KORVANE_URL KORVANE_TOKEN

python3 "$src/bench/startup/paired.py" "$runs" \
  "hello world=$build/bench/startup/startup_hello" \
  "ondrik --version=$ondrik --version" \
  "ondrik completion bash=$ondrik completion bash" \
  "ondrik help=$ondrik help" \
  "signing linked --version=$build/bench/startup/ondrik_signing_linked --version"
