#!/usr/bin/env bash
# The mask's cost in the whole program, counted in instructions under
# callgrind (valgrind, installed when missing), which a loaded machine does
# not change: `ondrik whoami` against a control plane answering 500 with a
# body of 64 KiB, 256 KiB and 1 MiB of each kind of mask_bench (the error
# line masks the whole body, then quotes 256 bytes of it), and
# `ondrik support bundle` with every member such a body of 256 KiB (each
# masked whole). "net" is the count less that of a run whose body is one
# byte; the growth is that of "net" from one size to the next (4 where the
# cost is linear). Then mask_bench times the mask alone.
#
#   bench/mask/run.sh [build-dir]   (default: build/release, the tree of
#                                    scripts/run.sh, with the benchmarks on)
#   BASELINES="a b"   other builds' ondrik (build trees holding
#                     cmd/ondrik/ondrik, or the executables), counted in
#                     columns before this one's, with this one's ratio to
#                     each; BASELINE adds one more
#   BENCH_MASK_SECONDS=300   the longest a count may take: where a build's
#                     cost outgrows its body, its cell says "-"
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/bench/lib.sh"
build=$(bench_tree "${1:-}")
limit=${BENCH_MASK_SECONDS:-300}

build_targets ondrik mask_bench mask_body_server
need valgrind valgrind
bench=$build/bench/mask/mask_bench

builds=()
for b in ${BASELINES:-}; do builds+=("$(ondrik_of BASELINES "$b")"); done
[[ -z $baseline ]] || builds+=("$baseline")
builds+=("$build/cmd/ondrik/ondrik")

# count <binary> <command...>: its instructions, or "-" past the limit (then
# killed: a build may not see SIGTERM while it masks).
count() {
  local bin=$1
  shift
  if ! timeout -k 5 "$limit" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" "$@" >"$tmp/out" 2>"$tmp/err"; then
    grep -q 'Collected' "$tmp/err" || { echo -; return; }
  fi
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/err"
}

# serve <status> <kind> <bytes>: a control plane answering every GET so.
serve() {
  if [[ $2 == tiny ]]; then printf x >"$tmp/body"; else "$bench" --write-body "$2" "$3" "$tmp/body"; fi
  [[ -z $bench_server_pid ]] || { kill "$bench_server_pid" 2>/dev/null || true; wait "$bench_server_pid" 2>/dev/null || true; }
  start_server "$build/bench/mask/mask_body_server" "$1" "$tmp/body"
}

# One line per case: its command, kind, bytes, then a count per build.
kinds=(ordinary amp amphash pct41 u0041 ampamp)
: >"$tmp/counts"
measure() {
  local what=$1 status=$2 kind=$3 bytes=$4 line b
  serve "$status" "$kind" "$bytes"
  line="$what $kind $bytes"
  for b in "${builds[@]}"; do
    if [[ $what == whoami ]]; then line+=" $(count "$b" whoami)"; else line+=" $(count "$b" support bundle --output "$tmp/bundle.tar.gz")"; fi
  done
  echo "$line" >>"$tmp/counts"
  echo "  $line" >&2
}
echo "counting (each build under callgrind; a quadratic build's large hostile bodies run out at ${limit}s)..." >&2
measure whoami 500 tiny 1
for kind in "${kinds[@]}"; do
  for bytes in 65536 262144 1048576; do measure whoami 500 "$kind" "$bytes"; done
done
measure bundle 200 tiny 1
for kind in "${kinds[@]}"; do measure bundle 200 "$kind" 262144; done

python3 - "$tmp/counts" "${builds[@]}" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1])]
builds = sys.argv[2:]
names = [f"b{i}" for i in range(len(builds) - 1)] + ["this"]
for n, b in zip(names, builds):
    print(f"{n}: {b}")
num = lambda s: None if s == "-" else int(s)
fixed = {r[0]: [num(c) for c in r[3:]] for r in rows if r[1] == "tiny"}
print()
head = f"{'case':<28}" + "".join(f"{n + ' instr':>16}" for n in names)
head += "".join(f"{'this/' + n:>10}" for n in names[:-1]) + "".join(f"{n + ' net growth':>18}" for n in names)
print(head)
prev = {}
for r in rows:
    what, kind, size = r[0], r[1], int(r[2])
    counts = [num(c) for c in r[3:]]
    label = f"{what} {kind} {size // 1024 if size > 1 else size}{'K' if size > 1 else 'B'}"
    line = f"{label:<28}" + "".join(f"{c if c is not None else '-':>16}" for c in counts)
    for c in counts[:-1]:
        line += f"{counts[-1] / c:>10.2f}" if c and counts[-1] else f"{'-':>10}"
    for i, c in enumerate(counts):
        before = prev.get((what, kind, i))
        net = None if c is None else c - fixed[what][i]
        g = f"{net / before:.2f}" if net and before else ""
        line += f"{g:>18}"
        prev[(what, kind, i)] = net
    print(line)
PY

echo
run_gbench bench/mask/mask_bench --benchmark_min_time=0.2
