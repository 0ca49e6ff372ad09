#!/bin/sh
# File > New in the running program: the dialog is filled in by control
# names, Confirm comes only with the responsible person, and the project is
# created in its own folder with the dialog's parameters.
# usage: new_project_dialog.sh <orv-screenshot>
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/Projects"
export QT_QPA_PLATFORM=offscreen
out=$(ORVANTA_ROOT="$work/root" "$tool" --new-project "$work/dialog.png" --location "$work/Projects" \
  --name Plant --folder Site1 --description "Bottling line" --responsible Ana 2>"$work/err" | grep -E '^(confirm|project|info)=') || {
  cat "$work/err"
  exit 1
}
echo "$out"
expected="confirm=0
confirm=1
project=$work/Projects/Site1/Plant.dpk
info=Ana|Bottling line|1.0"
[ "$out" = "$expected" ] || { echo "expected:"; echo "$expected"; exit 1; }
[ -f "$work/Projects/Site1/Plant.dpk" ] || { echo "no project file"; ls -R "$work/Projects"; exit 1; }
[ -s "$work/dialog.png" ] || { echo "no picture of the dialog"; exit 1; }
