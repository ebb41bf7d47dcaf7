#!/usr/bin/env bash
# zavo-cloud: 1 000 concurrent task event streams (delivery latency),
# GET /api/tasks throughput with 1 000 tasks, and peak memory under 100
# simultaneous wrong-password logins, the idle polls of an account with
# 10 000 tasks, on loopback.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target zavo-cloud-bench zavo-cloud
build/services/cloud/zavo-cloud-bench "${1:-1000}"
python3 bench/cloud/login_flood.py build/bin/zavo-cloud 100
# What the interface's idle polls cost with 10 000 tasks (304, gzip).
python3 bench/cloud/polls.py build/bin/zavo-cloud 10000
# One instance on SQLite vs one and two instances on one PostgreSQL database,
# in a throw-away cluster.
. scripts/test_postgres.sh
pg_test_start
trap pg_test_stop EXIT
python3 bench/cloud/instances.py build/bin/zavo-cloud "$ZAVO_TEST_DATABASE"
# Backup and restore of 100 000 task events on both engines.
python3 bench/cloud/backup.py build/bin/zavo-cloud "$ZAVO_TEST_DATABASE" 100000
