#!/usr/bin/env bash
# zavo-worker name recognition: model load time and memory, scan throughput.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target zavo_worker_names_bench
build/services/worker/zavo_worker_names_bench
