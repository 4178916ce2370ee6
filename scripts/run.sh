#!/usr/bin/env bash
# Sets up, builds ondrik optimised in build/release and runs it with the
# given arguments. Standard output carries only what ondrik prints. A build
# with work to do says so on standard error, naming the log that keeps its
# whole output, and shows its progress there (ninja's status line on a
# terminal, a line at each tenth of the steps elsewhere); a build with
# nothing to do prints nothing. A failed build's log is printed
# on standard error.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
bash "$root/scripts/setup.sh" run >&2
# shellcheck source=scripts/build.sh
source "$root/scripts/build.sh"
release_build "$build" "${RUN_BUILD_JOBS:-$(nproc)}" ondrik
exec "$build/cmd/ondrik/ondrik" "$@"
