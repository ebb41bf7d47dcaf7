#!/usr/bin/env bash
# Interface figures in headless Chromium: freeze heartbeat cost, poll re-renders,
# live activity of a 5 000-event task, terminal output and echo, the table
# view on a 1 000 x 100 sheet, the readers against Papa Parse and SheetJS, and
# the requests of a quiet signed-in minute (needs zavo-cloud and zavo-worker).
set -euo pipefail
cd "$(dirname "$0")/../.."
node bench/ui/heartbeat.mjs
node bench/ui/activity.mjs
node bench/ui/terminal.mjs
node bench/ui/table.mjs
node bench/ui/readers.mjs
node bench/ui/idle.mjs
