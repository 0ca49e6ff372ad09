#!/bin/sh
# What each failed test of the last ctest run in a build folder said, in a
# few lines at the end of the run's output, where a CI log that keeps only
# its tail still shows why: each failed test's name, how it ended (failed,
# time-out, crash) when the run's console output was kept in <build
# folder>/ctest.log, and its first failures.
#   scripts/ctest-failures.sh <build folder>
log="$1/Testing/Temporary/LastTest.log"
[ -r "$log" ] || { echo "no test log in $1" >&2; exit 0; }
console="$1/ctest.log"
[ -r "$console" ] || console=/dev/null
awk '
  # The console list ctest ends with: "<n> - <name> (<how>)".
  FNR == NR { if (match($0, /^[ \t]*[0-9]+ - [^ ]+ \(.*\)$/)) {
                line = $0; sub(/^[ \t]*[0-9]+ - /, "", line)
                name = line; sub(/ \(.*$/, "", name)
                how[name] = substr(line, length(name) + 2) }
              next }
  /^[0-9]+\/[0-9]+ Test: / { name = $3; n = 0; more = 0; out = ""; delete seen; next }
  /^<end of output>/ { held = out; next }
  /^Test Failed\./ {
    print "failed: " name (name in how ? " " how[name] : ""); if (held != "") printf "%s", held; held = ""; next }
  /^Test Passed\./ { held = ""; next }
  # The lines that say why, three of each test at most: a check that failed
  # with the three lines after it, a crash, a sanitizer report, a process
  # left running; and the names of the failed tests.
  / Failure$|Segmentation fault|SUMMARY: |left a process running/ {
    if (n < 3) { out = out "  " $0 "\n"; more = 3; n++ }; next }
  more > 0 { out = out "  " $0 "\n"; more--; next }
  /^\[  FAILED  \] [A-Za-z]/ { t = $0; sub(/ \([0-9]+ ms\)$/, "", t); if (!seen[t]++) out = out "  " t "\n"; next }
' "$console" "$log"
