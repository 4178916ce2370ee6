# Sourced by the bench scripts after they set `src` (the source tree) and
# `build` (the tree to build in; bench_tree gives the default): a scratch
# directory `tmp` removed on exit, build_targets, need, run_gbench,
# start_server and the baseline build to pair with (BASELINE).

tmp=$(mktemp -d)
bench_server_pid=
bench_cleanup() {
  [[ -n $bench_server_pid ]] && kill "$bench_server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap bench_cleanup EXIT

# bench_tree [build dir]: the tree the benchmarks build in and measure, the
# release tree of scripts/run.sh unless one is named.
bench_tree() { echo "${1:-$src/build/release}"; }

# build_targets <target>...: installs what the benchmarks need, then builds
# the targets in `build`, configured as the release tree is with the
# benchmarks on (scripts/build.sh; RUN_BUILD_JOBS jobs, default every
# core). Progress goes to standard error, the build's output to its log.
build_targets() {
  bash "$src/scripts/setup.sh" bench >&2
  # shellcheck source=scripts/build.sh
  source "$src/scripts/build.sh"
  release_build "$build" "${RUN_BUILD_JOBS:-$(nproc)}" -DONDRIK_BENCH=ON "$@"
}

# need <command> <Debian package>: installs the package when the command is
# missing (the peers the benchmarks compare with: curl, jq, perf).
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  local sudo=
  [[ $(id -u) == 0 ]] || sudo=sudo
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$2" >&2
}

# ondrik_of <variable> <build>: the absolute path of the ondrik that <build>
# names (an executable, or a build tree holding cmd/ondrik/ondrik: another
# checkout's build/release, say); exits 2, naming <variable>, when it is
# neither.
ondrik_of() {
  local b=$2
  [[ -d $b ]] && b=$b/cmd/ondrik/ondrik
  if [[ ! -x $b ]]; then
    echo "$1: $2 is neither an executable nor a build tree with cmd/ondrik/ondrik" >&2
    exit 2
  fi
  echo "$(cd "$(dirname "$b")" && pwd)/$(basename "$b")"
}

# The ondrik of another build to pair with this one, from BASELINE; empty
# when BASELINE is unset.
baseline=
if [[ -n ${BASELINE:-} ]]; then baseline=$(ondrik_of BASELINE "$BASELINE"); fi

# run_gbench <path below the tree> [option...]: runs a Google Benchmark
# executable of `build` and, when BASELINE is a build tree that has it too,
# the baseline's right after it with the same options.
run_gbench() {
  local rel=$1
  shift
  echo "== $build/$rel"
  "$build/$rel" "$@"
  if [[ -n ${BASELINE:-} && -d $BASELINE ]]; then
    if [[ -x $BASELINE/$rel ]]; then
      echo "== baseline: $BASELINE/$rel"
      "$BASELINE/$rel" "$@"
    else
      echo "== baseline: $BASELINE has no $rel (build it there with its own bench script)" >&2
    fi
  fi
}

# start_server <server binary> [argument...]: starts it for
# BENCH_SERVER_SECONDS at most (default 1800; it is stopped on exit before
# that), waits for the port it prints, sets `port` and `url`, and points
# ondrik there with a throw-away home.
start_server() {
  timeout "${BENCH_SERVER_SECONDS:-1800}" "$@" >"$tmp/port" &
  bench_server_pid=$!
  for _ in $(seq 100); do [[ -s $tmp/port ]] && break; sleep 0.05; done
  port=$(head -n1 "$tmp/port")
  if [[ -z $port ]]; then
    echo "$1 printed no port" >&2
    exit 1
  fi
  url="http://127.0.0.1:$port"
  export KORVANE_URL=$url KORVANE_TOKEN=bench-token HOME=$tmp XDG_CONFIG_HOME=$tmp/.config
  export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost
}
