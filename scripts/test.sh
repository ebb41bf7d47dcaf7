#!/usr/bin/env bash
# Every test suite: lint, the interface's unit tests, the native suites (unit,
# integration, services over loopback, the desktop window under Xvfb) and the
# interface in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/lint.sh
npm test
ctest --preset default
if [ -f ui/e2e/run.mjs ]; then node ui/e2e/run.mjs; fi
