#!/usr/bin/env bash
# The document writer's figures: a 10 000-row workbook generated, checked
# and edited. Needs a configured build (cmake --preset default).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target zavo_document_writer_bench
build/services/documents/writer/zavo_document_writer_bench "${1:-10000}"
