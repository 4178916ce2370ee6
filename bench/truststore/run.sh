#!/usr/bin/env bash
# The trust store's cost: one `ondrik whoami` over https against a local
# control plane whose certificate a throw-away CA signed, its CA found
#
#   own CA + system dir   SSL_CERT_FILE=<the CA> SSL_CERT_DIR=/etc/ssl/certs
#   dirs alone            SSL_CERT_DIR=<a hashed directory holding the CA>:/etc/ssl/certs
#                         (the platform's bundle is read as well)
#
# each counted in instructions under callgrind (valgrind, installed when
# missing), which a loaded machine does not change, for this build and a
# baseline, with the ratio of the two.
#
#   bench/truststore/run.sh [build-dir]   (default: build/release, the tree of
#                                          scripts/run.sh, with the benchmarks on)
#   RUNS=3          counts per case and build, the median printed (default 1)
#   BASELINE=path   another build's ondrik (an older checkout's build/release,
#                   or its ondrik executable) counted beside this one
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/bench/lib.sh"
build=$(bench_tree "${1:-}")
runs=${RUNS:-1}

build_targets ondrik startup_whoami_server
ondrik=$build/cmd/ondrik/ondrik
need valgrind valgrind
need openssl openssl

# The CA, alone in a directory under its hashed name, and the server's
# certificate for 127.0.0.1.
key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
mkdir "$tmp/ca-dir"
{
  openssl req -x509 "${key[@]}" -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -days 1 -subj /CN=bench-ca
  openssl req "${key[@]}" -keyout "$tmp/leaf.key" -out "$tmp/leaf.csr" -subj /CN=localhost
  printf 'subjectAltName=IP:127.0.0.1\n' >"$tmp/leaf.ext"
  openssl x509 -req -in "$tmp/leaf.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
    -out "$tmp/leaf.pem" -days 1 -extfile "$tmp/leaf.ext"
} >/dev/null 2>&1
cp "$tmp/ca.pem" "$tmp/ca-dir/$(openssl x509 -noout -hash -in "$tmp/ca.pem").0"

start_server "$build/bench/startup/startup_whoami_server" "$tmp/leaf.pem" "$tmp/leaf.key"
export KORVANE_URL=https://127.0.0.1:$port
unset SSL_CERT_FILE SSL_CERT_DIR

cases=("own CA + system dir|SSL_CERT_FILE=$tmp/ca.pem SSL_CERT_DIR=/etc/ssl/certs"
       "dirs alone|SSL_CERT_DIR=$tmp/ca-dir:/etc/ssl/certs")
builds=("$ondrik")
[[ -z $baseline ]] || builds=("$baseline" "$ondrik")

# instructions <binary> <VAR=value...>: the median count of RUNS runs.
instructions() {
  local bin=$1 counts=()
  shift
  for _ in $(seq "$runs"); do
    env "$@" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" whoami >"$tmp/out" 2>"$tmp/err" ||
      { cat "$tmp/err" >&2; exit 1; }
    grep -q user:bench "$tmp/out" || { echo "$bin whoami did not get the principal" >&2; exit 1; }
    counts+=("$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/err")")
  done
  printf '%s\n' "${counts[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

printf '%-22s %16s %16s %7s\n' case baseline "this build" ratio
for c in "${cases[@]}"; do
  label=${c%%|*}
  read -ra vars <<<"${c#*|}"
  counts=()
  for b in "${builds[@]}"; do counts+=("$(instructions "$b" "${vars[@]}")"); done
  if [[ -n $baseline ]]; then
    printf '%-22s %16s %16s %7s\n' "$label" "${counts[0]}" "${counts[1]}" \
      "$(python3 -c "print(f'{${counts[1]}/${counts[0]}:.2f}')")"
  else
    printf '%-22s %16s %16s %7s\n' "$label" - "${counts[0]}" -
  fi
done
