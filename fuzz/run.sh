#!/usr/bin/env bash
# Builds the fuzz targets (clang, the `fuzz` preset) and runs each for a while
# from its seeds in fuzz/corpus/<target>/. What a run finds is kept under
# fuzz/findings/<target>/ with the target's log; one line per target says how
# it went, and the exit status is 1 when anything was found.
#
#   fuzz/run.sh [seconds] [target...]     default: 60 seconds, every target
#
# ORV_FUZZ_PARALLEL (default 4) targets run at a time; ORV_FUZZ_JOBS (default 4)
# compile jobs build them.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
case "$seconds" in '' | *[!0-9]*) echo "usage: fuzz/run.sh [seconds] [target...]" >&2; exit 2 ;; esac
parallel=${ORV_FUZZ_PARALLEL:-4}
jobs=${ORV_FUZZ_JOBS:-4}

# The targets need Debian's clang (14 on Debian 12) and its run-time libraries
# (libFuzzer, ASan, UBSan), which clang only recommends; ./test.sh needs neither.
scripts/deps.sh fuzz

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j"$jobs" --target fuzz_all >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(sed -n '/^set(ORV_FUZZ_TARGETS/,/)/p' fuzz/CMakeLists.txt |
                         sed 's/set(ORV_FUZZ_TARGETS//; s/)//' | tr -s ' ' '\n' | sed '/^$/d')
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: its grown corpus stays in the build folder, the seeds stay as committed.
run_one() {
  local t=$1 bin=build/fuzz/fuzz/fuzz_$1
  local found=fuzz/findings/$t work=build/fuzz/corpus/$t
  if [ ! -x "$bin" ]; then
    echo "$t: no such target"
    return 1
  fi
  mkdir -p "$found" "$work"
  local status=0
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$found/" "$work" "fuzz/corpus/$t" >"$found/last.log" 2>&1 || status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$found/last.log" | grep -o '[0-9]*$' || true)
  local artifact
  artifact=$(ls -t "$found" 2>/dev/null | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | head -1 || true)
  if [ "$status" -eq 0 ] && [ -z "$artifact" ]; then
    rm -f "$found/last.log"
    rmdir "$found" 2>/dev/null || true
    echo "$t: clean, ${runs:-?} runs in ${seconds}s"
  else
    echo "$t: FOUND ${artifact:-a failure (exit $status)} -> $found/ (log: $found/last.log)"
    return 1
  fi
}

failed=0
outs=()
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
for t in "${targets[@]}"; do
  run_one "$t" >"$tmp/$i" 2>&1 &
  outs+=("$tmp/$i")
  i=$((i + 1))
  # Wait for the oldest run while as many as allowed are going.
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
done
wait || true
for out in "${outs[@]}"; do
  cat "$out"
  grep -q ': clean,' "$out" || failed=1
done
exit $failed
