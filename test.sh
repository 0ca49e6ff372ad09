#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$(readlink -f "$0")")" && pwd)"
# An environment the clone cannot be built in is refused here, by name.
"$here/scripts/environment.sh" "$here" test.sh || exit 1
# The name CMake is given for the clone (a link, below a name CMake cannot take).
clone=$("$here/scripts/cmake-folder.sh" "$here" test.sh) || exit 1
cd "$clone"
scripts/deps.sh
# No include may reach up the layer order of src/LAYERS; checked before anything is built.
scripts/check-layers.sh
# Texts in src are Windows-1252: no raw UTF-8 characters in string literals.
scripts/check-literals.sh
# Every open of a program string goes through the one conversion to the OS's UTF-8 names.
scripts/check-os-paths.sh
# A record's text field is the one type that keeps it whole, never a character array.
scripts/check-text-fields.sh

# Three tests a core: a test waits for the programs it starts, their files and
# their sockets a fifth of its time, which the other tests then use (four jobs
# on two cores left them idle that long); no more than the memory holds.
# The cores this run may use (its affinity), not what OpenMP's variables
# in a CI job's environment make nproc say.
cores=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)
jobs=$((cores * 3))
[ "$jobs" -gt 16 ] && jobs=16
mem_jobs=$(awk '/^MemAvailable:/ { print int($2 / 600000) }' /proc/meminfo 2>/dev/null || echo 4)
[ -n "$mem_jobs" ] && [ "$mem_jobs" -lt "$jobs" ] && jobs=$mem_jobs
[ "$jobs" -lt 4 ] && jobs=4

# The builds as many compiles at once as the tests run jobs: the compile
# and link pools (CMakeLists.txt) still hold them to what the memory takes,
# and on a loaded machine (a CI host's other jobs) ninja's three on two
# cores left the build three fifths of them beside two other busy
# processes, where six take three quarters.
build_jobs=$jobs

t0=$(date +%s)
cmake --preset default -S "$clone" >/dev/null
cmake --build --preset default -j "$build_jobs"
t1=$(date +%s)

# The kernel and model again under AddressSanitizer and UBSan, with the program
# and the tests that start it; a report of any program a test starts fails
# that test. Of the window's own test programs, test_vcl runs whole and
# test_ui_main its tests of the project's walks and the item notices'
# handlers, with every walk of the tree pumping at each step; the rest of
# them and the road's second build are left to a run by hand
# (docs/testing.md). Each test program's tests run here
# once, in its whole.* entries: a fault the sanitizers see is the same in a
# process of the test's own, and the entries of single tests (the gtest names,
# a suite's capital first, cross.* too) that the default tests ran alone above
# would run every test twice under the sanitizers' cost; the scripts' own
# checks (scripts.*, layers.*) run no sanitized code and ran above.
#
# Its build goes on beside the default tests, which wait on the programs,
# files and sockets they start a good part of their time: on two cores the
# two in a row took a quarter more. One compile a core, and only where the
# memory holds both; else it follows them.
cmake --preset asan -S "$clone" >/dev/null
mem_gb=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo 2>/dev/null || echo 0)
asan_build=""
if [ "${mem_gb:-0}" -ge 6 ]; then
  mkdir -p build/asan
  setsid cmake --build --preset asan -j "$cores" >build/asan/build.log 2>&1 &
  asan_build=$!
  trap '[ -n "$asan_build" ] && kill -- "-$asan_build" 2>/dev/null; true' EXIT
fi
# A failed run ends with what each failed test said (scripts/ctest-failures.sh).
# The whole.* entries of the programs the sanitizers' build runs whole too
# (label whole_sanitized) run there alone: the same tests in the same order.
rc=0
ctest --preset default -j "$jobs" -LE '^whole_sanitized$' 2>&1 | tee build/default/ctest.log || rc=$?
[ "$rc" -eq 0 ] || { scripts/ctest-failures.sh build/default; exit "$rc"; }
# A test past half its limit here times out on a loaded machine: named, to
# be split or sped (300 s is the default preset's limit).
slow=$(scripts/ctest-slowest.sh build/default 0.5 300)
[ -z "$slow" ] || printf 'tests past half their time limits (share, seconds/limit):\n%s\n' "$slow"
t2=$(date +%s)

if [ -n "$asan_build" ]; then
  wait "$asan_build" || { tail -n 60 build/asan/build.log; echo "the sanitizers' build failed (build/asan/build.log)" >&2; exit 1; }
  asan_build=""
  tail -n 1 build/asan/build.log
else
  cmake --build --preset asan -j "$build_jobs"
fi
t3=$(date +%s)
ctest --preset asan -j "$jobs" -LE asan_by_hand -E '^(cross[.])?[A-Z]|_NOT_BUILT$|^(scripts|layers)[.]' 2>&1 | tee build/asan/ctest.log || rc=$?
[ "$rc" -eq 0 ] || { scripts/ctest-failures.sh build/asan; exit "$rc"; }
# The same for the sanitizers' tests (600 s is the asan preset's limit).
slow=$(scripts/ctest-slowest.sh build/asan 0.5 600)
[ -z "$slow" ] || printf "the sanitizers' tests past half their time limits (share, seconds/limit):\n%s\n" "$slow"
t4=$(date +%s)
echo "build $((t1-t0))s, tests $((t2-t1))s, asan build (after the tests) $((t3-t2))s, asan tests $((t4-t3))s"
