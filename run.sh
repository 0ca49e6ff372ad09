#!/usr/bin/env bash
# Installs what is missing, builds and stages everything the program loads or
# runs (the target stage), and starts the program with the given arguments,
# in the folder it was started from, which relative arguments name.
set -euo pipefail
# Through a link to this file (~/bin/orvanta) the clone is the link's target's folder.
clone="$(cd "$(dirname "$(readlink -f "$0")")" && pwd)"
# An environment the clone cannot be built in is refused here, by name.
"$clone/scripts/environment.sh" "$clone" run.sh || exit 1
# The name CMake is given for it (a link, below a name CMake cannot take).
clone=$("$clone/scripts/cmake-folder.sh" "$clone" run.sh) || exit 1
# The set-up and the build run in the clone; the program in the user's folder.
# What they say goes to stderr: stdout is the program's own, which a script
# or a pipe reads.
(
  cd "$clone"
  scripts/deps.sh
  cmake --preset default -S "$clone" >/dev/null
  cmake --build --preset default --target stage
  # The staged communication server registers itself where the program looks
  # for the server of its installation; the installation folder's name is
  # the build's ORV_INSTALLATION setting.
  installation=$(sed -n 's/^ORV_INSTALLATION:STRING=//p' build/default/CMakeCache.txt)
  "build/default/stage/Pendrel/Orvanta_Pack/19.0/${installation:-DEV_INSTALL}/Orvanta/orv-commserver" \
    --register "${installation:-DEV_INSTALL}" >/dev/null
) >&2
installation=$(sed -n 's/^ORV_INSTALLATION:STRING=//p' "$clone/build/default/CMakeCache.txt")
program="$clone/build/default/stage/Pendrel/Orvanta_Pack/19.0/${installation:-DEV_INSTALL}/Orvanta"
# Without arguments the example project opens, in the window.
if [ $# -eq 0 ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # The commands as they paste into a shell, whatever the clone's folder holds.
    printf -v road '%q -g -S %q' "$program/orvanta" "$program/examples/road.lua"
    echo "run.sh: built and staged in $program; there is no display to open the example on." >&2
    echo "run.sh: without one, './run.sh -g -X MaCloseApp' builds, stages and lays out the environment and ends" \
         "with 0, and $road walks the road (README)." >&2
    exit 1
  fi
  set -- "$program/examples/Plant.dpk"
fi
exec "$program/orvanta" "$@"
