#!/usr/bin/env bash
# Installs every Debian package that building and testing ondrik needs.
# Quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libre2-dev libfmt-dev zlib1g-dev
  libcpp-httplib-dev libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libarchive-dev python3 python3-yaml python3-ruamel.yaml
  bash bash-completion zsh fish tar unicode-data
  nghttp2-server openssl
  clang-16 libclang-rt-16-dev lld
)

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

# Node.js and npm (for the OpenAPI validator) may come with the machine
# rather than from Debian; only install Debian's when there is none.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
