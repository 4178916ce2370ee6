#!/usr/bin/env bash
# Validates api/openapi.yaml with the OpenAPI linter pinned in package.json (rules: redocly.yaml).
# Exits non-zero when the document is not valid.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# The linter would otherwise report usage and look for newer releases over the network.
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_NOTIFICATIONS=true REDOCLY_SUPPRESS_UPDATE_NOTICE=true
bin="$root/node_modules/.bin/redocly"
if [ ! -x "$bin" ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
# Drop the linter's boxed Node.js-release notice; its own findings and exit status pass through.
"$bin" lint --config "$root/redocly.yaml" --format stylish --max-problems 200 "$root/api/openapi.yaml" 2>&1 |
  sed '/[║╔╚]/d'
