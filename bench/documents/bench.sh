#!/usr/bin/env bash
# The document figures: the reader on a 50 000-row workbook and a long PDF
# (first part, memory), then the writer on a 10 000-row workbook generated,
# checked and edited, and staged through the service. Needs a configured
# build (cmake --preset default).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target bench_documents zavo_document_writer_bench zavo_document_staging_bench
build/bench/documents/bench_documents
build/services/documents/writer/zavo_document_writer_bench "${1:-10000}"
build/services/cloud/zavo_document_staging_bench "${1:-10000}"
