#!/usr/bin/env bash
# Sets up, builds the whole test suite under the sanitizers and runs it,
# then the threaded tests under ThreadSanitizer and the fuzz targets briefly.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="$root/build/test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DONDRIK_SANITIZE=ON
cmake --build "$build" -j"$(nproc)"
if [ -x "$root/scripts/lint-openapi.sh" ]; then bash "$root/scripts/lint-openapi.sh"; fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
# The tests that run threads of their own (the frame's, the signer client's
# and a family that walks pages with --all) again under ThreadSanitizer, in a
# tree of their own that builds only those targets and what they need.
bash "$root/scripts/test-tsan.sh"
# The fuzz targets, a few seconds each from their committed corpus.
bash "$root/scripts/fuzz.sh"
