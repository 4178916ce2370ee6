# Sourced by the bench scripts that run ondrik against a local server: a
# scratch directory `tmp` removed on exit, and start_server.

tmp=$(mktemp -d)
bench_server_pid=
bench_cleanup() {
  [[ -n $bench_server_pid ]] && kill "$bench_server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap bench_cleanup EXIT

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
