#!/bin/sh
# The failure summary of a ctest run whose tests end every way a test can:
# a failed check, a time-out, a crash, a pass. Each failed test is named once
# with how it ended and what its failed checks said; a test that passed is
# not named; a folder without a run says so and fails nothing. The tests
# of the run that took more than half their limits are listed, the largest
# share first (scripts/ctest-slowest.sh beside it).
# usage: ctest_failures_test.sh <ctest-failures.sh>
set -u
summary=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-ctestfail-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0

cat >"$work/CTestTestfile.cmake" <<'TESTS'
add_test(checks "sh" "-c" "echo noise; echo '/x/y.cpp:3: Failure'; echo 'Expected equality of these values:'; echo '  before + 2'; echo '    Which is: 5'; echo 'after'; echo '[  FAILED  ] A.B (1 ms)'; echo '[  FAILED  ] 1 test, listed below:'; echo '[  FAILED  ] A.B'; exit 1")
add_test(slow "sleep" "30")
set_tests_properties(slow PROPERTIES TIMEOUT 1)
add_test(crash "sh" "-c" "kill -SEGV $$")
add_test(fine "sh" "-c" "echo '/x/z.cpp:1: Failure'; exit 0")
add_test(near "sleep" "1.5")
set_tests_properties(near PROPERTIES TIMEOUT 2)
add_test(far "sleep" "0.2")
set_tests_properties(far PROPERTIES TIMEOUT 20)
TESTS
(cd "$work" && ctest -j4 >ctest.log 2>&1)
"$summary" "$work" >"$work/out" 2>&1
expect() {
  grep -qxF -- "$1" "$work/out" || { echo "missing: $1"; fail=1; }
}
expect "failed: checks (Failed)"
expect "  /x/y.cpp:3: Failure"
expect "      Which is: 5"
expect "  [  FAILED  ] A.B"
expect "failed: slow (Timeout)"
expect "failed: crash (SEGFAULT)"
[ "$(grep -c "A.B" "$work/out")" -eq 1 ] || { echo "the failed test is named more than once"; fail=1; }
! grep -q "fine\|z.cpp\|after\|noise\|listed below" "$work/out" || { echo "names what passed or says too much"; fail=1; }

slowest=$(sh "$(dirname "$summary")/ctest-slowest.sh" "$work")
[ "$(printf '%s\n' "$slowest" | awk '{ print $3 }' | tr '\n' ' ')" = "slow near " ] ||
  { echo "the tests beyond half their limits are not listed largest share first: $slowest"; fail=1; }
case "$slowest" in
  *" 2/2 near"*) ;;
  *) echo "a test's time and limit are not said: $slowest"; fail=1 ;;
esac

mkdir "$work/none"
"$summary" "$work/none" >"$work/out" 2>&1 || { echo "a folder without a run fails"; fail=1; }
grep -q "no test log" "$work/out" || { echo "a folder without a run is not said"; fail=1; }
[ "$fail" -eq 0 ] || cat "$work/out"
exit "$fail"
