#!/usr/bin/env bash
# Decoding and encoding a list page of about 1 MiB (bench/codec/codec_bench)
# in an optimised build.
#
#   bench/codec/run.sh [build-dir]   (default: build/release, the tree of
#                                     scripts/run.sh, with the benchmarks on)
#   BASELINE=dir    also runs bench/codec/codec_bench of that build tree
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/bench/lib.sh"
build=$(bench_tree "${1:-}")

build_targets codec_bench
run_gbench bench/codec/codec_bench --benchmark_min_time=1
