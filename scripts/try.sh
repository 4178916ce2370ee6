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
# written. The steps a first run takes once (the build, installing the
# mock's npm packages) are named on standard error before they start. The
# exit status is ondrik's; an interrupt, a termination or a hang-up ends
# ondrik and the mock and exits 130, 143 or 129.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
seconds="${TRY_SECONDS:-120}"

work=
mock=
ondrik=
stop() {
  # ondrik ends its request at once on SIGTERM; the mock's timeout passes
  # the signal on to the mock.
  for pid in $ondrik $mock; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $ondrik $mock; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap stop EXIT
# Each signal ends the script at once, also while it waits for the mock or
# for ondrik; another one during the clean-up is ignored.
ended_by() {
  trap '' INT TERM HUP
  exit "$1"
}
trap 'ended_by 130' INT
trap 'ended_by 143' TERM
trap 'ended_by 129' HUP

bash "$root/scripts/setup.sh" try >&2
jobs="${RUN_BUILD_JOBS:-$(nproc)}"
if [ ! -x "$build/cmd/ondrik/ondrik" ]; then
  echo "try: building ondrik, once, $jobs jobs at once (RUN_BUILD_JOBS): a few minutes on many cores, some 25 on one; later runs reuse build/release" >&2
fi
# shellcheck source=scripts/build.sh
source "$root/scripts/build.sh"
release_build "$build" "$jobs" ondrik
prism="$root/node_modules/.bin/prism"
if [ ! -x "$prism" ]; then
  echo "try: installing the npm packages of package.json (the API mock) in node_modules/, once: a minute or two" >&2
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error) >&2
fi

work="$(mktemp -d)"
mkdir -p "$work/.config"
# Neither the mock nor ondrik sees the user's home.
export HOME="$work" XDG_CONFIG_HOME="$work/.config"
export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
timeout "$seconds" "$prism" mock --host 127.0.0.1 --port "$port" "$root/api/openapi.yaml" >"$work/mock.log" 2>&1 &
mock=$!
# Ready once it accepts a connection on its port; its log is shown if it
# never does. The probe and the pause between probes are the shell's own
# (a connection through /dev/tcp, a read that times out on a pipe nobody
# writes to), so waiting starts no process.
mkfifo "$work/pause"
exec {pause}<>"$work/pause"
ready=
for ((i = 0; i < 300; i++)); do
  if { : >"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    ready=1
    break
  fi
  if ! kill -0 "$mock" 2>/dev/null; then break; fi
  read -r -t 0.1 -u "$pause" _ || true
done
exec {pause}>&-
if [ -z "$ready" ]; then
  echo "the API mock did not start:" >&2
  cat "$work/mock.log" >&2
  exit 1
fi

# ondrik runs in the background so that a signal reaches the trap while it
# runs; it keeps the script's standard input.
KORVANE_URL="http://127.0.0.1:$port" KORVANE_TOKEN=try-token "$build/cmd/ondrik/ondrik" "$@" <&0 &
ondrik=$!
status=0
wait "$ondrik" || status=$?
ondrik=
exit "$status"
