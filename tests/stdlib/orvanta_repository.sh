#!/bin/sh
# A new installation finds the standard library: the program, started hidden
# in a fresh folder tree, seeds its default library repository with the
# library it ships and loads it from there; SIGTERM then ends it with 0.
# usage: orvanta_repository.sh <path to orvanta>
set -u
exe=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/orv-stdlib-XXXXXX")
trap 'rm -rf "$root"' EXIT
export ORVANTA_ROOT="$root"
unset ORVANTA_REGISTRY
"$exe" -g >"$root/out.txt" 2>&1 &
pid=$!
loaded=""
tries=0
while [ $tries -lt 240 ]; do  # up to 60 s
  log=$(find "$root" -name Orvanta.log 2>/dev/null | head -n 1)
  if [ -n "$log" ] && grep -q "libraries/IEC_Standard.slb loaded" "$log"; then
    loaded=yes
    break
  fi
  kill -0 $pid 2>/dev/null || break
  tries=$((tries + 1))
  sleep 0.25
done
kill -TERM $pid 2>/dev/null
wait $pid
rc=$?
fail=0
if [ -z "$loaded" ]; then
  echo "the repository did not load IEC_Standard.slb"
  cat "$root/out.txt"
  [ -n "${log:-}" ] && cat "$log"
  fail=1
fi
seeded=$(find "$root" -path '*libraries/IEC_Standard.slb' | head -n 1)
shipped="$(dirname "$exe")/libraries/IEC_Standard.slb"
if [ -z "$seeded" ] || ! cmp -s "$seeded" "$shipped"; then
  echo "the default repository holds no copy of $shipped"
  fail=1
fi
if [ "$rc" != 0 ]; then
  echo "SIGTERM ended the program with $rc"
  fail=1
fi
exit $fail
