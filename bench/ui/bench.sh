#!/usr/bin/env bash
# Client-core figures in headless Chromium: freeze heartbeat cost, poll re-renders.
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/ui/heartbeat.mjs
