# Sourced by the scripts that configure a build tree for Ninja.
# ninja_tree <dir>: CMake cannot switch a tree that another generator
# configured, so such a tree loses its cache and CMake's own files, to be
# configured anew; what else it holds (a fuzz target's corpus and crash
# inputs) stays.
ninja_tree() {
  local build="$1" generator
  generator="$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
  if [ -n "$generator" ] && [ "$generator" != Ninja ]; then
    echo "$(basename "$0" .sh): $build was configured for $generator; configuring it anew for Ninja" >&2
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
}
