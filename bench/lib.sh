# Sourced by the bench scripts (after setting `src` and `build`): a scratch
# directory `tmp` removed on exit, build_targets and start_server.

tmp=$(mktemp -d)
bench_server_pid=
bench_cleanup() {
  [[ -n $bench_server_pid ]] && kill "$bench_server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap bench_cleanup EXIT

# build_targets <target>...: configures `build` as an optimised tree and
# builds the targets, unless each is already there (bench/<dir>/<target> or
# the ondrik executable).
build_targets() {
  local t path missing=0
  for t in "$@"; do
    if [[ $t == ondrik ]]; then path=$build/cmd/ondrik/ondrik; else path=$(compgen -G "$build/bench/*/$t" || true); fi
    [[ -n $path && -x $path ]] || missing=1
  done
  ((missing)) || return 0
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DONDRIK_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target "$@" -j"${JOBS:-3}" >/dev/null
}

# start_server <server binary>: starts it, waits for the port it prints, sets
# `port` and `url`, and points ondrik there with a throw-away home.
start_server() {
  "$1" >"$tmp/port" &
  bench_server_pid=$!
  for _ in $(seq 100); do [[ -s $tmp/port ]] && break; sleep 0.05; done
  port=$(head -n1 "$tmp/port")
  url="http://127.0.0.1:$port"
  export KORVANE_URL=$url KORVANE_TOKEN=bench-token HOME=$tmp XDG_CONFIG_HOME=$tmp/.config
  export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost
}
