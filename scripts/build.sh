# Sourced by scripts/run.sh, scripts/try.sh and bench/lib.sh: the optimised
# tree they build and run.
#
#   release_build <build dir> <jobs> [-D<NAME>=<value>...] <target>...
#
# Configures <build dir> as the release build (Ninja, Release, no tests;
# each -D option added to it) unless it already is, then builds the
# targets. The whole output goes to <build dir>/build.log. A build with work
# to do says so on standard error first, naming the log, and shows ninja's
# status line there while standard error is a terminal; where it is not
# one, it prints the status line as a line of its own each time the build
# passes another tenth of its steps, so that a log or CI shows a long build
# going on. A build with nothing to do prints nothing.
# A failed step prints its log on standard error and exits 1. Nothing is
# written on standard output.

ondrik_source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

release_build() {
  local build=$1 jobs=$2
  shift 2
  local -a options=()
  while (($#)) && [[ $1 == -D* ]]; do
    options+=("$1")
    shift
  done
  local log=$build/build.log _rb_announced=0 cols=0 line shown=0 total=0
  if [ -t 2 ]; then
    read -r _ cols < <(stty size 0<&2 2>/dev/null) || true
    ((cols > 0)) || cols=80
  fi
  _rb_announce() {
    ((_rb_announced)) && return 0
    _rb_announced=1
    echo "building $* in $build (log: $log)" >&2
  }
  _rb_failed() {
    ((cols)) && printf '\r\033[K' >&2
    cat "$log" >&2
    exit 1
  }

  # A tree left by another generator is made anew; one without an option
  # asked for is configured again with it.
  if [ -f "$build/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
    rm -rf "$build"
  fi
  local configure=0 o
  [ -f "$build/CMakeFiles/cmake.check_cache" ] || configure=1
  for o in "${options[@]}"; do
    o=${o#-D}
    grep -qx "${o%%=*}:[A-Z]*=${o#*=}" "$build/CMakeCache.txt" 2>/dev/null || configure=1
  done
  mkdir -p "$build"
  : >"$log"
  if ((configure)); then
    _rb_announce "$@"
    cmake -S "$ondrik_source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDRIK_TESTS=OFF \
      "${options[@]}" >>"$log" 2>&1 || _rb_failed
  fi

  # Every build checks the globbed source directories and reads the
  # checkout's commit (rewriting the commit's source only when the commit
  # changed): those two steps alone are no work to speak of.
  local -
  set -o pipefail
  NINJA_STATUS='[%f/%t] ' cmake --build "$build" --target "$@" -j"$jobs" 2>&1 | {
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$log"
      [[ $line == *'] Re-checking globbed directories...' || $line == *build_commit.cmake* ]] && continue
      _rb_announce "$@"
      if ((cols)) && [[ $line == '['*/*'] '* ]]; then
        printf '\r\033[K%s' "${line:0:cols-1}" >&2
      elif [[ $line =~ ^\[([0-9]+)/([1-9][0-9]*)\]\  ]]; then
        # A regenerated build counts its steps anew.
        if ((BASH_REMATCH[2] != total)); then
          total=${BASH_REMATCH[2]} shown=0
        fi
        if ((BASH_REMATCH[1] * 10 / total > shown)); then
          shown=$((BASH_REMATCH[1] * 10 / total))
          printf '%s\n' "$line" >&2
        fi
      fi
    done
    ((cols && _rb_announced)) && printf '\r\033[K' >&2
    exit 0
  } || _rb_failed
}
