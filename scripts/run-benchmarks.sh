#!/usr/bin/env bash
# Runs every benchmark the build registered (bench/CMakeLists.txt) and prints each figure
# with its target, one line each, prefixed with the benchmark's name.
#   scripts/run-benchmarks.sh <build-dir>
set -euo pipefail
build="$1"
list="$build/bench/benchmarks.txt"
status=0
while IFS= read -r program; do
  [ -n "$program" ] || continue
  name="$(basename "$program")"
  if ! output="$("$program")"; then
    echo "$name: failed" >&2
    status=1
  fi
  grep -F '(target: ' <<<"$output" | sed "s|^|$name: |" || { echo "$name: printed no figure" >&2; status=1; }
done <"$list"
exit "$status"
