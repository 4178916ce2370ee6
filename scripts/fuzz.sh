#!/usr/bin/env bash
# Sets up (scripts/setup.sh fuzz), builds the libFuzzer targets of fuzz/
# with clang++-16 in build/fuzz and runs them.
#
#   scripts/fuzz.sh                      every target for FUZZ_SECONDS (12) each,
#                                        from its committed corpus, FUZZ_BUILD_JOBS
#                                        (every core) at once; fails on a crash
#   scripts/fuzz.sh <target> [option...] one target, libFuzzer options passed on
#                                        (-runs=N, -max_total_time=S, -jobs=N, ...)
#
# New inputs go to build/fuzz/corpus/<target>, crash inputs to
# build/fuzz/artifacts/<target>/; fuzz/corpus/ itself is only read.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
bash "$root/scripts/setup.sh" fuzz >&2

# -O1 with line tables only, as fuzzing builds usually are: quicker to build,
# and stack traces still name file and line.
. "$root/scripts/ninja-tree.sh"
ninja_tree "$build"
cmake -S "$root" -B "$build" -G Ninja -DONDRIK_FUZZ=ON -DONDRIK_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 >/dev/null
# One target named: that target alone is built.
targets=(fuzz)
if (($#)); then
  if [ ! -f "$root/fuzz/$1.cpp" ]; then
    echo "fuzz: no target $1 (fuzz/$1.cpp)" >&2
    exit 2
  fi
  targets=("fuzz_$1")
fi
cmake --build "$build" --target "${targets[@]}" -j"${FUZZ_BUILD_JOBS:-$(nproc)}"

# AddressSanitizer holds up to 256 MB of freed memory back (its quarantine,
# to catch a use after free), so a long run's resident size grows toward
# half a gigabyte whatever the target keeps; what the target itself keeps
# shows with FUZZ_ASAN_OPTIONS=quarantine_size_mb=0.
export ASAN_OPTIONS="${FUZZ_ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Stack traces name functions only with a symbolizer on the path.
for s in llvm-symbolizer-16 llvm-symbolizer; do
  if command -v "$s" >/dev/null; then export ASAN_SYMBOLIZER_PATH="$(command -v "$s")"; break; fi
done

run() {
  local target="$1"
  shift
  local work="$build/corpus/$target" artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  "$build/fuzz/$target" -timeout=30 -artifact_prefix="$artifacts/" "$@" "$work" "$root/fuzz/corpus/$target"
}

if (($#)); then
  run "$@"
  exit
fi

# As many targets run at once as the build had jobs; each one's report is
# printed in turn once it ended.
at_once="${FUZZ_BUILD_JOBS:-$(nproc)}"
started=()
for src in "$root"/fuzz/*.cpp; do
  target="$(basename "$src" .cpp)"
  while (($(jobs -rp | wc -l) >= at_once)); do wait -n || true; done
  rm -f "$build/$target.status"
  (
    status=0
    run "$target" -max_total_time="${FUZZ_SECONDS:-12}" -print_final_stats=1 >"$build/$target.log" 2>&1 || status=$?
    echo "$status" >"$build/$target.status"
  ) &
  started+=("$target")
done
wait
failed=()
for target in "${started[@]}"; do
  echo "fuzz: $target"
  if [ "$(cat "$build/$target.status" 2>/dev/null)" != 0 ]; then
    tail -n 60 "$build/$target.log"
    failed+=("$target")
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$build/$target.log" || true
done
if ((${#failed[@]})); then
  echo "fuzz: crashes in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
