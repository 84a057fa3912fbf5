#!/usr/bin/env bash
# Sums up one run of the suite from the reports its test shards wrote (GoogleTest's JSON) and
# closes with the line "tests: N passed, N failed, N skipped". A shard that left no report
# crashed or timed out: it counts as one failure, since its tests cannot be counted.
#   scripts/test-summary.sh <build-dir> <ctest exit status>
set -euo pipefail
build="$1"
status="$2"
reports="$build/test-reports"

# The counts at the top of a report are the whole shard's.
first_count() { # key file
  grep -m 1 -o "\"$1\": *[0-9]*" "$2" | grep -o '[0-9]*$' || echo 0
}

shards=0 ran=0 failed=0 skipped=0
shopt -s nullglob
for report in "$reports"/*.json; do
  shards=$((shards + 1))
  ran=$((ran + $(first_count tests "$report")))
  failed=$((failed + $(first_count failures "$report") + $(first_count errors "$report")))
  skipped=$((skipped + $(grep -c '"result": *"SKIPPED"' "$report" || true)))
done
expected="$(ctest --test-dir "$build" -N 2>/dev/null | sed -n 's/^Total Tests: *//p')"
lost=$((${expected:-0} > shards ? ${expected:-0} - shards : 0))
# ctest can also fail where no report shows it (no tests found, a program missing).
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ] && [ "$lost" -eq 0 ]; then
  lost=1
fi

echo "Ran: ${ran} tests of $(ls "$build"/tests/*Tests 2>/dev/null | wc -l) test programs in ${shards} of ${expected:-0} shards, under ASan+UBSan"
[ "$lost" -eq 0 ] || echo "Not counted: ${lost} shard(s) that crashed, timed out or did not start (see above)"
echo "tests: $((ran - failed - skipped)) passed, $((failed + lost)) failed, ${skipped} skipped"
