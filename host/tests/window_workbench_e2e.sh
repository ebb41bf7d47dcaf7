#!/usr/bin/env bash
# The workbench in the real desktop window: a real cloud service on the
# address the interface is built with, a new account signed up from inside
# the window, then a screenshot of the workbench.
# usage: window_workbench_e2e.sh <zavo-desktop-e2e> <worker stand-in> <zavo-cloud> <artifacts dir>
set -euo pipefail
program=$1
standin=$2
cloud=$3
artifacts=$4

work=$(mktemp -d)
cloud_pid=
cleanup() {
  [ -n "$cloud_pid" ] && kill "$cloud_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/zavo-worker" "$artifacts"
cp "$program" "$work/zavo-desktop"
cp "$standin" "$work/zavo-worker/zavo-worker"

"$cloud" --listen 127.0.0.1:8710 --data "$work/cloud" 2>"$work/cloud.log" &
cloud_pid=$!
for _ in $(seq 1 100); do
  (exec 3<>/dev/tcp/127.0.0.1/8710) 2>/dev/null && break
  sleep 0.1
done

export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 # root in a container; test harness only
export NO_AT_BRIDGE=1
shot="$artifacts/desktop-workbench.png"
set +e
timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$work/zavo-desktop" --workbench "$shot" >"$work/out.txt" 2>"$work/err.txt"
code=$?
set -e
cat "$work/out.txt"
fail() {
  echo "window workbench e2e: $*" >&2
  grep -v -E 'Gtk-WARNING|libEGL|MESA|^$' "$work/err.txt" >&2 || true
  exit 1
}
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
grep -q "E2E ok closing" "$work/out.txt" || fail "the scripted checks did not finish"
spread=$(convert "$shot" -crop 1440x900+0+0 -colorspace Gray -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "the window shows a blank page (spread $spread)"
echo "window workbench e2e: passed (screenshot in $shot)"
