#!/usr/bin/env bash
# Builds and runs the engine benchmark in its own build folder; prints figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-engine}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVO_BUILD_HOST=OFF >/dev/null
cmake --build "$build" -j2 --target zavo_engine_bench
"$build/bench/engine/zavo_engine_bench"
