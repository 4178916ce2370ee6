#!/usr/bin/env bash
# The command tree's cost: a tree of the real size (252 commands, 1512 flags)
# built and run with --version, paired round after round with a root alone,
# in the release tree with the benchmarks on.
#
#   bench/cli/run.sh [build-dir]   (default: build/release, the tree of
#                                   scripts/run.sh, with the benchmarks on)
#   ROUNDS=2000     rounds (default 500)
#   BASELINE=path   another build tree that has bench/cli/cli_tree_bench too:
#                   run right after this one with the same rounds
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/bench/lib.sh"
build=$(bench_tree "${1:-}")

build_targets cli_tree_bench
run_gbench bench/cli/cli_tree_bench "${ROUNDS:-500}"
