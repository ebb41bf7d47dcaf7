#!/usr/bin/env bash
# The desktop program in a real window under Xvfb, with the stand-in worker
# beside it. Checks the exit code, the worker's start and its end, and keeps
# the screenshot in artifacts/. With `blank-accelerated` the window paints
# accelerated frames that count as blank and must fall back to software.
# usage: window_e2e.sh <zavo-desktop-e2e> <worker stand-in> <artifacts dir> [blank-accelerated]
set -euo pipefail
program=$1
standin=$2
artifacts=$3
mode=${4:-}
shot="$artifacts/desktop-window.png"
if [ "$mode" = blank-accelerated ]; then
  export ZAVO_E2E_BLANK_ACCELERATED=1
  shot="$artifacts/desktop-window-software-fallback.png"
fi

work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server"; rm -rf "$work"' EXIT
mkdir -p "$work/zavo-worker" "$work/frame" "$artifacts"
cp "$program" "$work/zavo-desktop"
cp "$standin" "$work/zavo-worker/zavo-worker"

# A page of another origin for a frame inside the app's page, on a free port.
cp "$(dirname "$0")/foreign_frame.html" "$work/frame/"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/frame" 0 >"$work/frame.log" 2>&1 &
server=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/frame.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "window e2e: the frame server did not start" >&2; exit 1; }
export ZAVO_E2E_FOREIGN_FRAME="http://127.0.0.1:$port/foreign_frame.html"
export ZAVO_STANDIN_REPORT="$work/worker.txt"
# Root in a container: WebKit's web-process sandbox cannot start. Test harness only.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export NO_AT_BRIDGE=1

set +e
timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$work/zavo-desktop" "$shot" >"$work/out.txt" 2>"$work/err.txt" &
runner=$!
# The stand-in reports as soon as the host starts it.
for _ in $(seq 1 300); do
  [ -s "$work/worker.txt" ] && break
  sleep 0.1
done
wait $runner
code=$?
set -e
cat "$work/out.txt"
grep -v -E 'Gtk-WARNING|libEGL|MESA|dbind-WARNING|^$' "$work/err.txt" >&2 || true

fail() { echo "window e2e: $*" >&2; exit 1; }
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
grep -q "E2E ok closing" "$work/out.txt" || fail "the scripted checks did not finish"
[ -s "$shot" ] || fail "no screenshot"
# A window that never shows what the page painted is one flat colour.
spread=$(convert "$shot" -crop 1440x900+0+0 -colorspace Gray -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "the window shows a blank page (spread $spread)"
grep -q orphan-exit "$work/worker.txt" && fail "the host left its worker behind"
read -r worker_pid worker_args app_pid <"$work/worker.txt"
[ "$worker_args" = 0 ] || fail "worker got $worker_args arguments"
[ "$app_pid" != "-" ] || fail "worker got no ZAVO_APP_PID"
# Killed without waiting: it may linger as a zombie until reaped, never run on.
state=$(awk '{print $3}' "/proc/$worker_pid/stat" 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != Z ]; then fail "worker $worker_pid still runs after the window closed"; fi
sleep 0.5
grep -q orphan-exit "$work/worker.txt" && fail "the worker outlived the host and left on its own"
[ "$(wc -l <"$work/worker.txt")" -eq 1 ] || fail "worker was started more than once"
[ "$app_pid" = "$(sed -n 's/^E2E pid //p' "$work/out.txt")" ] || fail "ZAVO_APP_PID $app_pid is not the host's pid"
if [ "$mode" = blank-accelerated ]; then
  fallbacks=$(grep -c 'passa a pintar em software' "$work/err.txt" || true)
  [ "$fallbacks" -eq 1 ] || fail "the fallback to software was logged $fallbacks times, expected once"
fi
echo "window e2e: passed (screenshot in $shot)"
