#!/usr/bin/env bash
# Lays out the built Windows programs and makes the NSIS installer.
# usage: build-installer.sh --version V --bin-dir DIR --out FILE.exe
#   --bin-dir  the cross build's bin folder (zavo-desktop.exe, WebView2Loader.dll,
#              zavo-worker/zavo-worker.exe)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version= bin_dir= out=
while [ $# -gt 0 ]; do
  case $1 in
    --version) version=$2; shift ;;
    --bin-dir) bin_dir=$2; shift ;;
    --out) out=$2; shift ;;
    *) echo "build-installer.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
for v in version bin_dir out; do
  [ -n "${!v}" ] || { echo "build-installer.sh: --${v//_/-} is required" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program/zavo-worker" "$(dirname "$out")"
cp "$bin_dir/zavo-desktop.exe" "$bin_dir/WebView2Loader.dll" "$work/program/"
cp "$bin_dir/zavo-worker/zavo-worker.exe" "$work/program/zavo-worker/"
x86_64-w64-mingw32-strip --strip-unneeded "$work/program/zavo-desktop.exe" \
  "$work/program/zavo-worker/zavo-worker.exe"
out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
makensis -V2 -DVERSION="$version" -DPROGRAM_DIR="$work/program" \
  -DICON="$here/../../host/icons/icon.ico" -DOUTFILE="$out_abs" "$here/zavo-desktop.nsi"
