#!/usr/bin/env bash
# The Windows build and its tests, on this Linux machine: the mingw-w64 cross
# build of zavo-desktop.exe and zavo-worker.exe, their test programs under Wine
# (CTest, throw-away prefix inside build-win/), and the NSIS installer
# installed and uninstalled silently under Wine. Skipped, saying so, when the
# cross toolchain is missing (scripts/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in x86_64-w64-mingw32-g++-posix wine makensis; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-windows: $tool não encontrado; a compilação para Windows fica de fora."
    exit 0
  fi
done

jobs=${ZAVO_JOBS:-2}
started=$(date +%s)
./scripts/windows-deps.sh
[ -f dist/index.html ] || npm run build
cmake --preset windows >/dev/null
cmake --build build-win -j"$jobs"
echo "test-windows: compilação cruzada em $(($(date +%s) - started)) s"
ls -l build-win/bin/zavo-desktop.exe build-win/bin/zavo-worker/zavo-worker.exe

# Wine's first start of a prefix sets it up; bounded, and once for all suites.
export WINEPREFIX=$PWD/build-win/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 wineboot --init </dev/null >/dev/null 2>&1 || true
ctest --preset windows
timeout 60 wineserver -k >/dev/null 2>&1 || true

version=$(python3 -c 'import json; print(json.load(open("package.json"))["version"])')
installer=build-win/zavo-desktop-$version-windows-x86_64.exe
packaging/windows/build-installer.sh --version "$version" --bin-dir build-win/bin --out "$installer"
ls -l "$installer"
packaging/windows/test-installer.sh "$installer"
