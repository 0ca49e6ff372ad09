#!/bin/sh
# Writes the pictures of the README, one per scene, after a first start in a
# private folder tree, on a virtual X screen when xvfb is there (installed when
# missing by scripts/deps.sh screenshot), else on the offscreen platform:
#   main-window   docs/images/main-window.png: the main window with a new
#                 project "Plant" (created as File > New project does)
#   driver-rows   docs/images/driver-rows.png: the property panel on the
#                 environment's TCP-IP_DRIVER
#   st-editor     docs/images/st-editor.png: the program's ST body open in its
#                 page, a syntax error at line 7 (orv-screenshot --editor also
#                 takes --type <text> --save: the text typed into the page,
#                 the page and the project saved, "saved=<file>" printed)
#   device-search docs/images/device-search.png: the device search page
#                 listing the device of orv-commserver's model
#   table         docs/images/table.png: the compile-messages list with sample
#                 errors and warnings, sorted by its description title
#   variables     docs/images/variable-grid.png: the Global variables grid of the
#                 resource with a few sample declarations
#   new-project   docs/images/new-project.png: File > New's dialog filled in for
#                 a project "Plant" in a folder of its own
#   datatype      docs/images/datatype.png: a new data type of "Plant" open in
#                 its page as a subrange 0..2147483647 typed into it
#                 (orv-screenshot --datatype also takes --subrange LO HI and
#                 --save: the project saved, "saved=<file>" printed, the
#                 file opened again and the stored bounds printed)
#   product-selector docs/images/product-selector.png: the product selector
#                 of a new project with family ORVSIM, model ORVSIM-1 and
#                 modules in slots 0 and 2, saved
#   module-analog docs/images/module-analog.png: the diagnostic page of the
#                 analog-input module of orv-commserver's device, opened from
#                 its tree item after Connect and Refresh modules, its trend
#                 drawing every channel
#   register-monitor docs/images/register-monitor.png: a data monitor's page
#                 polling the registers and inputs of orv-commserver's device
#   watch-list    docs/images/watch-list.png: the watch list of the resource
#                 reading four variables of orv-commserver's RAM in debugger
#                 mode
#   setup-sockets docs/images/setup-sockets.png: the communication set-up
#                 page with the running set-up of orv-commserver's device,
#                 its Ethernet sockets in front
#   ascii-terminal docs/images/ascii-terminal.png: the Modbus ASCII terminal
#                 talking to the module at address 2 behind that device
#   road-watch    docs/images/road-watch.png: the example project built with
#                 the ARM cross toolchain, downloaded to orv-commserver's
#                 device, which runs it on its emulated core, started, and its
#                 watch list showing `counter` once it has changed twice;
#                 skipped (and the picture left as it is) without the cross
#                 toolchain or the emulator
# usage: tools/screenshot.sh [scene...]   (no scene: every scene)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
scenes="${*:-main-window driver-rows st-editor device-search table variables new-project datatype product-selector module-analog register-monitor watch-list setup-sockets ascii-terminal road-watch}"
for scene in $scenes; do
  case "$scene" in
    main-window|driver-rows|st-editor|device-search|table|variables|new-project|datatype|product-selector|module-analog|register-monitor|watch-list|setup-sockets|ascii-terminal|road-watch) ;;
    *) echo "unknown scene: $scene" >&2; exit 2 ;;
  esac
done
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo}" CCACHE_NOHASHDIR=1
[ -d build/default ] || cmake --preset default >/dev/null
cmake --build build/default -j4 --target orv-screenshot orvanta
tool=$(find build/default/stage -name orv-screenshot -type f | head -n 1)
mkdir -p docs/images
# Without the virtual screen (no network, no sudo) the pictures come from
# the offscreen platform.
{ command -v xvfb-run && command -v xauth; } >/dev/null 2>&1 || scripts/deps.sh screenshot >/dev/null 2>&1 || true
for scene in $scenes; do
  # Each scene starts from a first start of its own.
  root=$(mktemp -d "${TMPDIR:-/tmp}/orv-shot-XXXXXX")
  out="$repo/docs/images/$scene.png"
  [ "$scene" = variables ] && out="$repo/docs/images/variable-grid.png"
  option=""
  # The scene's own arguments after the picture's name.
  set --
  case "$scene" in
    main-window) ;;
    st-editor) option="--editor" ;;
    new-project)
      mkdir -p "$root/Projects"
      set -- --location "$root/Projects" --name Plant --folder Plant --description "Bottling line 2" \
        --responsible "Ana Souza"
      option="--new-project" ;;
    product-selector)
      set -- --project "$root/Plant.lsp" --modules ORV-DI8,,ORV-AI4
      option="--product-selector" ;;
    *) option="--$scene" ;;
  esac
  # 77: a tool the scene needs is missing here; the tool said which.
  result=0
  if command -v xvfb-run >/dev/null 2>&1 && command -v xauth >/dev/null 2>&1; then
    ORVANTA_ROOT="$root" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$tool" $option "$out" "$@" ||
      result=$?
  else
    ORVANTA_ROOT="$root" QT_QPA_PLATFORM=offscreen "$tool" $option "$out" "$@" || result=$?
  fi
  rm -rf "$root"
  case $result in
    0) echo "wrote $out" ;;
    77) echo "skipped $scene" ;;
    *) exit "$result" ;;
  esac
done
