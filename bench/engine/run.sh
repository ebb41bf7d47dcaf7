#!/usr/bin/env bash
# Builds and runs the engine benchmarks in their own build folder; prints figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-engine}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_BUILD_HOST=OFF >/dev/null
cmake --build "$build" -j2 --target zavo_engine_bench zavo_long_task_bench
"$build/bench/engine/zavo_engine_bench"
# Context window, prompt cache and big files.
"$build/bench/engine/zavo_long_task_bench"
