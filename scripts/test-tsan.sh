#!/usr/bin/env bash
# Builds the threaded tests under ThreadSanitizer in build/tsan and runs
# them: the frame's tests, the Domain family's (--all walks, a fake server on
# its own thread) and the signer client's (gRPC's threads, a fake signer in
# the test). gRPC is not built for ThreadSanitizer: reports within its
# libraries are suppressed (tsan-suppressions.txt), and the signer tests that
# run the executable as a child stay out, since the child's own threads are
# gRPC's alone and it does not take the suppressions. So does the interrupt
# test that raises the signal from the test thread while the program runs on
# another: the handler may run there after the run ended, which a program of
# one thread cannot see. TEST_BUILD_JOBS caps the build and test jobs
# (default: every core), as for scripts/test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/tsan"
targets=(frame_test domain_test signing_test)
# Those cases stay out through the tree's test filter.
filter='-DomainList.AnInterruptEndsTheAllLoopBeforeTheNextPage:SigningExecutable.*:SigningInstalled.*'
. "$root/scripts/ninja-tree.sh"
ninja_tree "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DONDRIK_TSAN=ON "-DONDRIK_TEST_FILTER=$filter"
cmake --build "$build" -j"${TEST_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-suppressions.txt"
# The other test executables of the tree are not built: only these run.
pattern="$(IFS='|'; echo "^(${targets[*]})\\.")"
ctest --test-dir "$build" --output-on-failure -j"${TEST_BUILD_JOBS:-$(nproc)}" --timeout 300 -R "$pattern"
