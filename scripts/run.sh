#!/usr/bin/env bash
# Runs the app on the embedded default: local services on loopback, then the
# desktop window. Without a display it serves the same interface for a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if [ -x "$bin/zavo-cloud" ]; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/zavo-cloud"
  "$bin/zavo-cloud" --listen 127.0.0.1:8710 --data "$data" &
  pids+=($!)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Sem tela gráfica (DISPLAY vazio): a interface está em http://localhost:1420/ para abrir num navegador."
  # Outside the host nobody supervises the worker; tie it to this script.
  if [ -x "$bin/zavo-worker/zavo-worker" ]; then
    ZAVO_APP_PID=$$ "$bin/zavo-worker/zavo-worker" &
    pids+=($!)
  fi
  npx vite preview --config ui/vite.config.ts --port 1420 --strictPort --host 127.0.0.1
  exit 0
fi

"$bin/zavo-desktop"
