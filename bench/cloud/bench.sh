#!/usr/bin/env bash
# zavo-cloud: 1 000 concurrent task event streams (delivery latency) and
# GET /api/tasks throughput with 1 000 tasks, on loopback.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target zavo-cloud-bench
build/services/cloud/zavo-cloud-bench "${1:-1000}"
