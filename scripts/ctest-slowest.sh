#!/bin/sh
# The tests of the last ctest run in a build folder that took more than a
# share of their time limits (a half unless told), the largest share first:
# "<share> <seconds>/<limit> <name>", one a line. A test near its limit on
# this machine times out on a loaded one, so these are the ones to split or
# speed. A test without a limit of its own has the run's default one.
#   scripts/ctest-slowest.sh <build folder> [<share>] [<default limit in seconds>]
build=$1
share=${2:-0.5}
default=${3:-300}
log="$build/Testing/Temporary/LastTest.log"
[ -r "$log" ] || { echo "no test log in $build" >&2; exit 0; }
# ctest's listing of the tests and their limits starts a log of its own
# over the run's, which the failures' summary reads too: the run's is kept
# aside and put back.
kept=$(mktemp "${TMPDIR:-/tmp}/orv-lasttest-XXXXXX") || exit 1
trap 'cp "$kept" "$log"; rm -f "$kept"' EXIT
cp "$log" "$kept"
ctest --test-dir "$build" --show-only=json-v1 2>/dev/null | python3 -c '
import json, re, sys
share, default, log = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
limits = {}
for test in json.load(sys.stdin).get("tests", []):
    for p in test.get("properties", []):
        if p["name"] == "TIMEOUT":
            limits[test["name"]] = float(p["value"])
name, rows = None, []
with open(log, encoding="utf-8", errors="replace") as f:
    for line in f:
        m = re.match(r"^[0-9]+/[0-9]+ Test: (.*)$", line)
        if m:
            name = m.group(1).strip()
            continue
        m = re.match(r"^Test time =\s*([0-9.]+) sec", line)
        if m and name:
            took, limit = float(m.group(1)), limits.get(name, default)
            if limit > 0 and took > share * limit:
                rows.append((took / limit, took, limit, name))
            name = None
for part, took, limit, name in sorted(rows, reverse=True):
    print("%.2f %.0f/%.0f %s" % (part, took, limit, name))
' "$share" "$default" "$kept"
