#!/usr/bin/env bash
# zavo-worker: requests answered while one local process holds 200 half-open
# connections (more than the connection cap), against none held; then the
# name recognition figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target zavo-worker
python3 bench/worker/held_connections.py build/bin/zavo-worker/zavo-worker 200 5
bench/worker/names.sh
