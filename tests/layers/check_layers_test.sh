#!/bin/sh
# The layer check on a three-folder tree (base, mid, top): silent on the tree as
# it is, and for each fault added by hand it names the file and line, the
# unlisted folder or the circle, and fails.
# usage: check_layers_test.sh <check-layers.sh>
set -u
check=$1
fixture=$(cd "$(dirname "$0")/fixture/src" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-layers-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0

# run <case> <expected status> <command that changes the copy>; the output is in $work/out
run() {
  rm -rf "$work/src"
  cp -R "$fixture" "$work/src"
  (cd "$work/src" && eval "$3")
  "$check" "$work/src" >"$work/out" 2>&1
  rc=$?
  if [ "$rc" != "$2" ]; then
    echo "$1: exit status $rc, expected $2"
    cat "$work/out"
    fail=1
  fi
}
expect_line() {  # expect_line <case> <exact line>
  grep -qxF "$2" "$work/out" || { echo "$1: no line '$2' in:"; cat "$work/out"; fail=1; }
}

run clean 0 ":"
[ -s "$work/out" ] && { echo "clean: printed"; cat "$work/out"; fail=1; }

run upward 1 "printf '#include \"top/Top.h\"\n' >>base/Base.cpp"
expect_line upward 'src/base/Base.cpp:3: includes "top/Top.h": top is a layer above base'
expect_line upward 'include circle: base -> top -> mid -> base (src/base/Base.cpp:3 src/top/Top.cpp:1 src/mid/Mid.h:2)'
[ "$(wc -l <"$work/out")" -eq 2 ] || { echo "upward: more than the include and its circle"; cat "$work/out"; fail=1; }

run relative 1 "printf '#include \"../top/Top.h\"\n' >>mid/Mid.h"
expect_line relative 'src/mid/Mid.h:4: includes "../top/Top.h": top is a layer above mid'

# A header beside the including file wins over one of the same path from src,
# as with the compiler: here the include reaches mid/top, a layer below mid.
run beside 0 "mkdir mid/top && printf '#pragma once\n' >mid/top/Top.h && sed -i 's|^mid\$|mid/top\nmid|' LAYERS &&
              printf '#include \"top/Top.h\"\n' >>mid/Mid.h"

run unlisted 1 "mkdir extra && printf '#include \"base/Base.h\"\n' >extra/Extra.cpp"
expect_line unlisted 'src/extra/Extra.cpp: folder extra is not in src/LAYERS'

run twice 1 "printf 'mid\n' >>LAYERS"
expect_line twice 'src/LAYERS: mid is listed twice'

exit $fail
