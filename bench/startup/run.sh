#!/usr/bin/env bash
# Start-up cost of the signing code: `ondrik --version` as built (the signing
# client library is loaded only when a signing command dials) beside the same
# program with that library linked in (gRPC, protobuf and abseil loaded at
# start-up), run alternately, with the median and spread of each.
#
#   bench/startup/run.sh [build-dir]     (default: build-bench, configured Release here)
#   RUNS=300 bench/startup/run.sh
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-bench}
runs=${RUNS:-200}

if [[ ! -x $build/cmd/ondrik/ondrik || ! -x $build/bench/startup/ondrik_signing_linked ]]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DONDRIK_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target ondrik ondrik_signing_linked -j"${JOBS:-3}" >/dev/null
fi
plain=$build/cmd/ondrik/ondrik
linked=$build/bench/startup/ondrik_signing_linked

echo "shared libraries loaded at start-up:"
for exe in "$plain" "$linked"; do
  printf "  %-24s %3d libraries, %d of them gRPC/protobuf/abseil\n" "$(basename "$exe")" \
    "$(ldd "$exe" | wc -l)" "$(ldd "$exe" | grep -cE 'grpc|protobuf|absl|gpr' || true)"
done

python3 - "$runs" "$plain" "$linked" <<'PY'
import statistics, subprocess, sys, time
runs, exes = int(sys.argv[1]), sys.argv[2:]
times = {e: [] for e in exes}
for e in exes:  # warm the page cache
    subprocess.run([e, "--version"], stdout=subprocess.DEVNULL, check=True)
for _ in range(runs):
    for e in exes:  # alternate, so that drift hits both alike
        t = time.perf_counter()
        subprocess.run([e, "--version"], stdout=subprocess.DEVNULL, check=True)
        times[e].append((time.perf_counter() - t) * 1000)
print(f"`--version`, {runs} runs each, wall time per run in ms:")
print(f"  {'':24} {'min':>7} {'median':>7} {'max':>7}")
for e in exes:
    t = times[e]
    print(f"  {e.rsplit('/', 1)[-1]:24} {min(t):7.2f} {statistics.median(t):7.2f} {max(t):7.2f}")
a, b = (statistics.median(times[e]) for e in exes)
print(f"  linked / as built: {b / a:.2f}x (median {b - a:+.2f} ms)")
PY
