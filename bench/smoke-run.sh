#!/bin/sh
# Runs one benchmark program once, in its smoke size, from the temporary
# folder: orv-isolated-run has given it a home, XDG folders, program root and
# temporary folder of its own.
# Usage: orv-isolated-run smoke-run.sh <program> [arguments...]
set -e
export ORV_BENCH_SMOKE=1 QT_QPA_PLATFORM=offscreen
cd "${TMPDIR:?run through orv-isolated-run}"
exec "$@"
