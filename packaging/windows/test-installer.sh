#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, as a user would, in a
# throw-away prefix; checks the installed files, the Start-menu entry, the
# uninstall entry, and that the uninstaller removes them again.
# usage: test-installer.sh INSTALLER.exe
set -euo pipefail
installer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zavo-wine-XXXXXX")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wine_run() { timeout 300 wine "$@" </dev/null >/dev/null 2>&1; }

fail() {
  echo "FAIL: $*"
  echo "0 passed, 1 failed"
  exit 1
}

wine_run "$installer" /S || fail "o instalador terminou com erro"
local_app=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Local' | head -n1)
[ -n "$local_app" ] || fail "pasta AppData/Local do usuário não encontrada"
dir="$local_app/Programs/Zavo AI"
checks=0
for file in zavo-desktop.exe WebView2Loader.dll zavo-worker/zavo-worker.exe uninstall.exe; do
  [ -f "$dir/$file" ] || fail "arquivo instalado ausente: $file"
  checks=$((checks + 1))
done
find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Zavo AI.lnk' | grep -q . ||
  fail "atalho do menu Iniciar ausente"
checks=$((checks + 1))
timeout 120 wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.zavo.ai' \
  /v UninstallString </dev/null 2>/dev/null | grep -q 'uninstall.exe' ||
  fail "entrada de desinstalação ausente"
checks=$((checks + 1))

# The uninstaller runs from a copy in the temporary folder and returns at
# once: wait for every process of the prefix to end.
wine_run "$dir/uninstall.exe" /S || fail "o desinstalador terminou com erro"
timeout 120 wineserver -w || fail "o desinstalador não terminou"
for file in zavo-desktop.exe WebView2Loader.dll zavo-worker/zavo-worker.exe; do
  [ ! -e "$dir/$file" ] || fail "o desinstalador deixou $file"
done
checks=$((checks + 1))
echo "$checks passed, 0 failed"
