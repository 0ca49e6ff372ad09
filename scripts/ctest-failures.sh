#!/bin/sh
# What each failed test of the last ctest run in a build folder said, in a
# few lines at the end of the run's output, where a CI log that keeps only
# its tail still shows why: each failed test's name and its first failures.
#   scripts/ctest-failures.sh <build folder>
log="$1/Testing/Temporary/LastTest.log"
[ -r "$log" ] || { echo "no test log in $1" >&2; exit 0; }
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; n = 0; more = 0; out = ""; next }
  /^<end of output>/ { held = out; next }
  /^Test Failed\.|^Test Time-?out|^Test Timeout/ {
    print "failed: " name; if (held != "") printf "%s", held; held = ""; next }
  /^Test Passed\./ { held = ""; next }
  # The lines that say why, three of each test at most: a check that failed
  # with the three lines after it, a crash, a sanitizer report, a process
  # left running; and the names of the failed tests.
  / Failure$|Segmentation fault|SUMMARY: |left a process running/ {
    if (n < 3) { out = out "  " $0 "\n"; more = 3; n++ }; next }
  more > 0 { out = out "  " $0 "\n"; more--; next }
  /^\[  FAILED  \] [A-Za-z]/ { if (!seen[$0]++) out = out "  " $0 "\n"; next }
' "$log"
