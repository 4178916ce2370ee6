#!/usr/bin/env bash
# Runs ondrik with the given arguments against a local stand-in of the
# control plane, for trying the tool without a server:
#
#   scripts/try.sh domain list
#   scripts/try.sh --output yaml project list --domain 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b
#
# Builds ondrik as scripts/run.sh does, then starts the OpenAPI mock server
# pinned in package.json (Stoplight Prism) on 127.0.0.1, serving the
# examples of api/openapi.yaml, for this run alone: it is stopped when ondrik
# ends, and after TRY_SECONDS (default 120) in any case. ondrik gets the
# mock's address and a made-up token (KORVANE_URL, KORVANE_TOKEN) and a
# throw-away home, so the user's configuration file is neither read nor
# written. The exit status is ondrik's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
seconds="${TRY_SECONDS:-120}"

bash "$root/scripts/setup.sh" try >&2
# shellcheck source=scripts/build.sh
source "$root/scripts/build.sh"
release_build "$build" "${RUN_BUILD_JOBS:-$(nproc)}" ondrik
prism="$root/node_modules/.bin/prism"
if [ ! -x "$prism" ]; then
  echo "installing the tools of package.json (node_modules/)" >&2
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error) >&2
fi

work="$(mktemp -d)"
mock=
stop() {
  if [ -n "$mock" ]; then
    kill "$mock" 2>/dev/null || true
    wait "$mock" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
mkdir -p "$work/.config"
# Neither the mock nor ondrik sees the user's home.
export HOME="$work" XDG_CONFIG_HOME="$work/.config"
export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
timeout "$seconds" "$prism" mock --host 127.0.0.1 --port "$port" "$root/api/openapi.yaml" >"$work/mock.log" 2>&1 &
mock=$!
# Ready once it answers on its port; its log is shown if it never does.
for _ in $(seq 300); do
  if python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" 2>/dev/null; then
    ready=1
    break
  fi
  if ! kill -0 "$mock" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "${ready:-}" ]; then
  echo "the API mock did not start:" >&2
  cat "$work/mock.log" >&2
  exit 1
fi

status=0
KORVANE_URL="http://127.0.0.1:$port" KORVANE_TOKEN=try-token "$build/cmd/ondrik/ondrik" "$@" || status=$?
exit "$status"
