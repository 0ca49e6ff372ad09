#!/bin/sh
# The text-field check on a header of its own: a record's character array is
# named, the field types, a byte array of another kind, an operator and a
# local of an inline function's body are not; the repository's own headers
# pass.
# usage: check_text_fields_test.sh <check-text-fields.sh> <src folder>
set -u
check=$1
src=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-textfields-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
mkdir -p "$work/src/records"
cat >"$work/src/records/Record.h" <<'LINES'
struct TRecord {
  char name[32];
  unsigned char note[16] = {};
  TFixedText<64> kept;
  TPeerText<13, 13> sent;
  std::uint8_t reserved[4];
  char operator[](std::size_t at) const;
};
LINES
if "$check" "$work/src" >"$work/out" 2>&1; then
  echo "a record's character arrays were not named"; fail=1
fi
for named in "Record.h:2:" "Record.h:3:"; do
  grep -q "$named" "$work/out" || { echo "not named: $named"; fail=1; }
done
for passed in "Record.h:4:" "Record.h:5:" "Record.h:6:" "Record.h:7:"; do
  if grep -q "$passed" "$work/out"; then echo "named wrongly: $passed"; fail=1; fi
done
"$check" "$src" || { echo "the repository's headers fail the check"; fail=1; }
exit $fail
