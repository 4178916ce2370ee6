#!/usr/bin/env bash
# Sets up, builds ondrik optimised and runs it with the given arguments.
# The build is quiet: its output is shown only when it fails, so a run
# prints what ondrik prints and nothing else.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
bash "$root/scripts/setup.sh" >&2
mkdir -p "$build"
log="$build/run-build.log"
quiet() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
}
# Configured once, with Ninja: a build with nothing to do takes a tenth of
# what make's takes. The build itself configures again when a CMakeLists.txt
# changes; a tree left by another generator is made anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
  rm -rf "$build"
  mkdir -p "$build"
fi
if [ ! -f "$build/CMakeFiles/cmake.check_cache" ]; then
  quiet cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDRIK_TESTS=OFF
fi
quiet cmake --build "$build" --target ondrik -j"${RUN_BUILD_JOBS:-$(nproc)}"
exec "$build/cmd/ondrik/ondrik" "$@"
