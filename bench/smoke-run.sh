#!/bin/sh
# Runs one benchmark program once, in its smoke size, in a fresh folder of its
# own that is its home, XDG folders, program root and temporary folder.
# Usage: smoke-run.sh <folder> <program> [arguments...]
set -e
dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir/config" "$dir/data" "$dir/cache" "$dir/state" "$dir/runtime" "$dir/root" "$dir/tmp"
chmod 700 "$dir/runtime"
export HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
  XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime" ORVANTA_ROOT="$dir/root" TMPDIR="$dir/tmp" \
  ORV_BENCH_SMOKE=1 QT_QPA_PLATFORM=offscreen
cd "$dir"
exec "$@"
