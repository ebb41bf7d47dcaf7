#!/usr/bin/env bash
# Every benchmark; each prints its own figures. Needs `make build` first.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target zavo-desktop-bench bare-webkit-window worker_standin
xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/desktop/run.py build dist 5
xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/desktop/scroll_cpu.py build 3
xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/desktop/idle_cpu.py build 2
# signed in: needs the cloud service and the worker built, ports 8710 and 8765 free
cmake --build build --target zavo-cloud zavo-worker
xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/desktop/signed_in.py build dist 2
for extra in bench/*/bench.sh; do
  [ -x "$extra" ] && "$extra"
done
