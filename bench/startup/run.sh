#!/usr/bin/env bash
# Start-up: `ondrik --version`, `completion bash` and `help` beside a C++
# hello world (g++ -O2), and `--version` of the same program with the signing
# client library linked in (gRPC, protobuf and abseil loaded at start-up),
# run in turn round after round, with the ratio of each to hello world and
# the number of shared objects each run loads.
#
#   bench/startup/run.sh [build-dir]   (default: build/release, the tree of
#                                       scripts/run.sh, with the benchmarks on)
#   RUNS=300        rounds (default 200)
#   BASELINE=path   another build to pair with (an older checkout's
#                   build/release, or its ondrik executable): each ondrik
#                   case of it runs in the same rounds, and this build's row
#                   gets its ratio to the baseline's
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/bench/lib.sh"
build=$(bench_tree "${1:-}")
runs=${RUNS:-200}

build_targets ondrik ondrik_signing_linked startup_hello
ondrik=$build/cmd/ondrik/ondrik

# No configuration file and no server: nothing but the start-up is measured.
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config
unset KORVANE_URL KORVANE_TOKEN

cases=("--version" "completion bash" "help")
rows=("hello world=$build/bench/startup/startup_hello")
for c in "${cases[@]}"; do
  if [[ -n $baseline ]]; then
    rows+=("baseline $c=$baseline $c" "ondrik $c~baseline $c=$ondrik $c")
  else
    rows+=("ondrik $c=$ondrik $c")
  fi
done
rows+=("signing linked --version=$build/bench/startup/ondrik_signing_linked --version")
python3 "$src/bench/startup/paired.py" "$runs" "${rows[@]}"
