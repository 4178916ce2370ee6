# Sourced by the scripts that configure a build tree for Ninja.
# ninja_tree <dir>: CMake cannot switch a tree that another generator
# configured, so such a tree is removed, to be configured anew.
ninja_tree() {
  local build="$1" generator
  generator="$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
  if [ -n "$generator" ] && [ "$generator" != Ninja ]; then
    echo "$(basename "$0" .sh): $build was configured for $generator; configuring it anew for Ninja" >&2
    rm -rf "$build"
  fi
}
