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
  # Outside the host nobody supervises the worker; tie it to this script. The
  # worker serves only callers that show this run's secret: it goes to the
  # worker in its environment and to the page in the address's fragment, which
  # the browser never sends to a server (the page drops it from the address).
  token=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
  echo "Sem tela gráfica (DISPLAY vazio): abra a interface num navegador desta máquina em"
  echo "  http://localhost:1420/#zavo-worker-token=$token"
  if [ -x "$bin/zavo-worker/zavo-worker" ]; then
    ZAVO_WORKER_TOKEN=$token ZAVO_APP_PID=$$ "$bin/zavo-worker/zavo-worker" &
    pids+=($!)
  fi
  unset token
  npx vite preview --config ui/vite.config.ts --port 1420 --strictPort --host 127.0.0.1
  exit 0
fi

"$bin/zavo-desktop"
