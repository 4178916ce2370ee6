#!/usr/bin/env bash
# Sets up (scripts/setup.sh test), builds the whole test suite under the
# sanitizers and runs it, then the threaded tests under ThreadSanitizer and
# the fuzz targets briefly.
# TEST_BUILD_JOBS caps the jobs of every build and test step (default: every
# core); FUZZ_BUILD_JOBS, when set, still gives the fuzz build its own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" test
export TEST_BUILD_JOBS="${TEST_BUILD_JOBS:-$(nproc)}"
build="$root/build/test"
# The tree is Ninja's, as build/release, build/tsan and build/fuzz are.
. "$root/scripts/ninja-tree.sh"
ninja_tree "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DONDRIK_SANITIZE=ON
cmake --build "$build" -j"$TEST_BUILD_JOBS"
if [ -x "$root/scripts/lint-openapi.sh" ]; then bash "$root/scripts/lint-openapi.sh"; fi
# A test process runs many cases, and many of them open libcurl: at exit the
# leak check walks the thread-local blocks of loaded libraries, may take one
# for an older glibc's layout and crash on a bad range after every case
# passed. Without that walk it scans fewer roots, so it can only report more.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j"$TEST_BUILD_JOBS" --timeout 300
# The tests that run threads of their own (the frame's, the signer client's
# and a family that walks pages with --all) again under ThreadSanitizer, in a
# tree of their own that builds only those targets and what they need.
bash "$root/scripts/test-tsan.sh"
# The fuzz targets, a few seconds each from their committed corpus.
FUZZ_BUILD_JOBS="${FUZZ_BUILD_JOBS:-$TEST_BUILD_JOBS}" bash "$root/scripts/fuzz.sh"
