#!/usr/bin/env bash
# zavo-cloud, package mode and the other settings features: cost of charging
# a model call, credit statement latency, concurrent payment confirmations
# (each credited once) and the set-up assistant's download speed, on loopback.
# An optional argument scales the workload (default 1).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target zavo-cloud-features-bench
build/bench/cloud/zavo-cloud-features-bench "${1:-1}"
uptime
