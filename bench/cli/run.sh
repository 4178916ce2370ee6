#!/usr/bin/env bash
# The command tree's cost: a tree of the real size (252 commands, 1512 flags)
# built and run with --version, paired round after round with a root alone,
# in an optimised build.
#
#   bench/cli/run.sh [build-dir]     (default: build-bench, configured Release here)
#   ROUNDS=2000 bench/cli/run.sh
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-bench}

source "$src/bench/lib.sh"
build_targets cli_tree_bench
"$build/bench/cli/cli_tree_bench" "${ROUNDS:-500}"
