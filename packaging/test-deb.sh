#!/usr/bin/env bash
# Installs the .deb made by `make package` the way a user does
# (apt-get install ./file.deb), opens zavo-desktop from it under Xvfb, checks
# that its window shows the interface, then removes the package again.
# Changes the system: runs only as root (a CI step or a throw-away machine).
#
# usage: packaging/test-deb.sh [file.deb] [screenshot.png]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "test-deb.sh: skipped (installs a package: run as root)" >&2
  exit 0
fi
deb=${1:-$(ls build-release/package/zavo-desktop_*_amd64.deb | head -n 1)}
shot=${2:-artifacts/deb-window.png}
mkdir -p "$(dirname "$shot")"
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")

work=$(mktemp -d)
program= xvfb=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zavo-desktop >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "test-deb.sh: $*" >&2; exit 1; }

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
[ -x /usr/lib/zavo-desktop/zavo-worker/zavo-worker ] || fail "the worker is not beside the program"
[ -f /usr/share/applications/zavo-desktop.desktop ] || fail "no desktop entry"
for size in 32 48 64 128 256; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/zavo-desktop.png" ] || fail "no ${size}px icon"
done

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
# Root in a container: WebKit's web-process sandbox cannot start. Test only.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1 HOME=$work
zavo-desktop >"$work/out.log" 2>&1 &
program=$!
for _ in $(seq 1 300); do
  xwininfo -name "Zavo AI" >/dev/null 2>&1 && break
  sleep 0.1
done
xwininfo -name "Zavo AI" >/dev/null 2>&1 || { cat "$work/out.log" >&2; fail "no window"; }
# The page paints a moment after the window maps; a blank window is one colour.
spread=0
for _ in $(seq 1 100); do
  sleep 0.2
  import -window root "$shot"
  spread=$(convert "$shot" -crop 1440x900+0+0 -colorspace Gray -format '%[fx:standard_deviation]' info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' && break
done
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "the window stays blank"
pgrep -P "$program" -x zavo-worker >/dev/null || fail "the program did not start its worker"
echo "test-deb.sh: passed ($(basename "$deb") installed, window in $shot)"
