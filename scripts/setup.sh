#!/usr/bin/env bash
# Installs the Debian packages one use of the tree needs, quickly when they
# are already there:
#
#   scripts/setup.sh run     building and running ondrik (scripts/run.sh)
#   scripts/setup.sh try     that, and Node.js for the API mock (scripts/try.sh)
#   scripts/setup.sh bench   that, and the benchmarks' libraries (bench/*/run.sh)
#   scripts/setup.sh fuzz    that, and clang for the fuzz targets (scripts/fuzz.sh)
#   scripts/setup.sh test    that, and the tests, sanitizers, fuzzers and the
#                            API document's linter (scripts/test.sh; the default)
set -euo pipefail

use="${1:-test}"

# Building ondrik and running it: the compiler and build tools, the libraries
# it links or opens (libcurl and the headers of its OpenSSL, libarchive), the
# signing client's gRPC, the generators' Python and Unicode's table, and the
# system's trust store.
run_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev libyaml-cpp-dev libre2-dev libfmt-dev libarchive-dev
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  python3 python3-yaml unicode-data
)
# The benchmarks' local servers and Google Benchmark.
bench_packages=(libcpp-httplib-dev libbenchmark-dev)
# clang and its libFuzzer and sanitizer runtimes.
fuzz_packages=(clang-16 libclang-rt-16-dev)
# The test suite on top: GoogleTest, the fake servers, the readers and shells
# the tests compare with (zlib inflates the bundles the canary sweep reads),
# lld for the sanitized tree's links, clang for the fuzz targets.
test_packages=(
  libgtest-dev libgmock-dev googletest libcpp-httplib-dev nlohmann-json3-dev zlib1g-dev
  python3-ruamel.yaml bash bash-completion zsh fish tar nghttp2-server openssl
  "${fuzz_packages[@]}" lld
)

packages=("${run_packages[@]}")
node=0
case "$use" in
  run) ;;
  try) node=1 ;;
  bench) packages+=("${bench_packages[@]}") ;;
  fuzz) packages+=("${fuzz_packages[@]}") ;;
  test) packages+=("${test_packages[@]}") node=1 ;;
  *)
    echo "usage: scripts/setup.sh [run|try|bench|fuzz|test]" >&2
    exit 2
    ;;
esac

# One query for the whole list: a process per package made every run of
# scripts/run.sh wait.
declare -A installed=()
while read -r name status; do
  if [ "$status" = ii ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done

# Node.js and npm (the API document's linter, the API mock) may come with the
# machine rather than from Debian; only install Debian's when there is none.
if ((node)) && ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
