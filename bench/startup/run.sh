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

if [[ ! -x $build/cmd/ondrik/ondrik || ! -x $build/bench/startup/ondrik_signing_linked ||
      ! -x $build/bench/startup/startup_hello ]]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DONDRIK_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target ondrik ondrik_signing_linked startup_hello -j"${JOBS:-3}" >/dev/null
fi
ondrik=$build/cmd/ondrik/ondrik

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# No configuration file and no server: nothing but the start-up is measured.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config
unset KORVANE_URL KORVANE_TOKEN

python3 "$src/bench/startup/paired.py" "$runs" \
  "hello world=$build/bench/startup/startup_hello" \
  "ondrik --version=$ondrik --version" \
  "ondrik completion bash=$ondrik completion bash" \
  "ondrik help=$ondrik help" \
  "signing linked --version=$build/bench/startup/ondrik_signing_linked --version"
