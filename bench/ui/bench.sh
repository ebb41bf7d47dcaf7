#!/usr/bin/env bash
# Interface figures in headless Chromium: freeze heartbeat cost, poll re-renders,
# live activity of a 5 000-event task, terminal output and echo.
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/ui/heartbeat.mjs
node bench/ui/activity.mjs
node bench/ui/terminal.mjs
