#!/usr/bin/env bash
# Installs what is missing, builds and stages everything the program loads or
# runs (the target stage), and starts the program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target stage
# The program is staged in its installed layout; the installation folder's name
# is the build's ORV_INSTALLATION setting.
installation=$(sed -n 's/^ORV_INSTALLATION:STRING=//p' build/default/CMakeCache.txt)
# The staged communication server registers itself where the program looks for
# the server of its installation.
"build/default/stage/Pendrel/Orvanta_Pack/19.0/${installation:-DEV_INSTALL}/Orvanta/orv-commserver" \
  --register "${installation:-DEV_INSTALL}" >/dev/null
program="build/default/stage/Pendrel/Orvanta_Pack/19.0/${installation:-DEV_INSTALL}/Orvanta"
# Without arguments the example project opens.
if [ $# -eq 0 ]; then
  set -- "$program/examples/Plant.dpk"
fi
exec "$program/orvanta" "$@"
