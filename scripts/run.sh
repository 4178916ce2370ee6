#!/usr/bin/env bash
# Sets up, builds ondrik optimised and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" >&2
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DONDRIK_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target ondrik -j"$(nproc)" >&2
exec "$root/build/release/cmd/ondrik/ondrik" "$@"
