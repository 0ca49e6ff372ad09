#!/bin/sh
# Start-up outcomes of the program as scripts see them: exit statuses of the
# command-line switches and of the environment context, in a private folder
# tree. Every run is hidden (-g) and ends by itself; each is bounded by timeout.
# usage: orvanta_startup.sh <path to orvanta>
set -u
exe=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/orv-startup-XXXXXX")
trap 'rm -rf "$root"' EXIT
export ORVANTA_ROOT="$root"
unset ORVANTA_REGISTRY
fail=0

expect() {  # expect <status> <args...>
  want=$1
  shift
  timeout 30 "$exe" -g "$@" >"$root/out.txt" 2>&1
  rc=$?
  if [ "$rc" != "$want" ]; then
    echo "orvanta -g $* exited with $rc, expected $want"
    cat "$root/out.txt"
    fail=1
  fi
}

expect 1 -Z
expect 1 -X
expect 1 -p 0
# The environment's first start: the port is that of the server list it lays out.
expect 0 -p 4600 -X MaCloseApp
expect 0 -R
# The program registers itself where it reads its own file, the real path:
# the test may have been given it through a link. The hive escapes a quote
# and a backslash of the value.
registered=$(readlink -f "$exe" | sed 's/[\\"]/\\&/g')
grep -q '^"User"="all"' "$root/registry/HKEY_LOCAL_MACHINE.reg" 2>/dev/null &&
  grep -qxF "\"Path\"=\"$registered\"" "$root/registry/HKEY_LOCAL_MACHINE.reg" ||
  { echo "-R wrote no registration of $registered"; cat "$root/registry/HKEY_LOCAL_MACHINE.reg"; fail=1; }
expect 0 -U

# An open-files limit too low for the start is refused in words before
# anything opens; at the least one the start goes on.
if (ulimit -n 64) 2>/dev/null; then
  for limit in 16 63 64; do
    (ulimit -n "$limit" && exec timeout 30 "$exe" -g -X MaCloseApp) >"$root/out.txt" 2>&1
    rc=$?
    if [ "$limit" -lt 64 ]; then
      grep -q "the open-files limit $limit is below the 64 the program needs" "$root/out.txt" && [ "$rc" = 1 ] ||
        { echo "at an open-files limit of $limit it exited with $rc, saying:"; cat "$root/out.txt"; fail=1; }
    elif [ "$rc" != 0 ]; then
      echo "at an open-files limit of $limit it exited with $rc, saying:"
      cat "$root/out.txt"
      fail=1
    fi
  done
fi

context=$(find "$root" -name Orvanta.apf | head -n 1)
if [ -z "$context" ] || ! grep -q "Environment preferences" "$context"; then
  echo "the first start wrote no environment context"
  fail=1
else
  printf 'broken' >"$context"
  # Hidden, the start-over question takes its default answer, Yes: the
  # damaged file is set aside beside a new one and the start goes on.
  expect 0 -U
  grep -q "Environment preferences" "$context" || { echo "no new context was made"; fail=1; }
  kept=$(find "$(dirname "$context")" -name 'Orvanta.apf.damaged-*' | head -n 1)
  [ -n "$kept" ] && [ "$(cat "$kept")" = "broken" ] || { echo "the damaged context was not kept"; fail=1; }
fi
exit $fail
