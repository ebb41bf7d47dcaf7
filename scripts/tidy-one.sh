#!/usr/bin/env bash
# clang-tidy on one unit of the build's compile database, for lint.sh.
# Findings in our own code fail at once, named by file. A failure whose every
# error lies outside the repository (a system header the tool could not parse:
# seen once as "unterminated conditional directive" in a glibc header on a
# fresh machine, gone on the next run) is a fault of the tool or the machine,
# not of the code: it is run once more and, if it fails again, reported with
# the file, the tool's exit status and its first errors.
set -uo pipefail
unit=$1
top=$(cd "$(dirname "$0")/.." && pwd)

run() {
  clang-tidy -p "$top/build" --quiet "$unit" 2>&1 |
    grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.?$|^Suppressed [0-9]+ warnings|^Use -header-filter'
  return "${PIPESTATUS[0]}"
}

out=$(run)
status=$?
[ "$status" -eq 0 ] && { [ -n "$out" ] && printf '%s\n' "$out"; exit 0; }

# Error lines name their file first: "path:line:col: error: …".
errors=$(printf '%s\n' "$out" | grep -E '^[^ :]+:[0-9]+:[0-9]+: error:')
outside=$(printf '%s\n' "$errors" | grep -v -E "^($top/|host/|services/|bench/)" || true)
if [ -n "$errors" ] && [ "$(printf '%s\n' "$errors" | wc -l)" -eq "$(printf '%s\n' "$outside" | grep -c . || true)" ]; then
  echo "clang-tidy: $unit: the tool failed inside a system header (status $status); running it again:" >&2
  printf '%s\n' "$errors" | head -3 >&2
  out=$(run)
  status=$?
  [ "$status" -eq 0 ] && { [ -n "$out" ] && printf '%s\n' "$out"; exit 0; }
fi
printf '%s\n' "$out"
echo "clang-tidy: $unit failed (exit status $status)" >&2
# xargs stops at an exit status of 255 only; any other non-zero fails the lint.
exit 1
