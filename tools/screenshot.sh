#!/bin/sh
# Writes docs/images/main-window.png and docs/images/st-editor.png: the main window with a new project "Plant"
# (created as File > New project does) after a first start in a
# private folder tree, on a virtual X screen when xvfb is there (installed when
# missing, as scripts/deps.sh does), else on the offscreen platform.
# usage: tools/screenshot.sh
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo}" CCACHE_NOHASHDIR=1
[ -d build/default ] || cmake --preset default >/dev/null
cmake --build build/default -j4 --target orv-screenshot orvanta
tool=$(find build/default/stage -name orv-screenshot -type f | head -n 1)
root=$(mktemp -d "${TMPDIR:-/tmp}/orv-shot-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p docs/images
out="$repo/docs/images/main-window.png"
if ! command -v xvfb-run >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends xvfb xauth; } >/dev/null 2>&1 || true
fi
if command -v xvfb-run >/dev/null 2>&1; then
  ORVANTA_ROOT="$root" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$tool" "$out"
else
  ORVANTA_ROOT="$root" QT_QPA_PLATFORM=offscreen "$tool" "$out"
fi
echo "wrote $out"
# The ST editor on the program's body, from a first start of its own.
rm -rf "$root"
root=$(mktemp -d "${TMPDIR:-/tmp}/orv-shot-XXXXXX")
out="$repo/docs/images/st-editor.png"
if command -v xvfb-run >/dev/null 2>&1; then
  ORVANTA_ROOT="$root" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$tool" --editor "$out"
else
  ORVANTA_ROOT="$root" QT_QPA_PLATFORM=offscreen "$tool" --editor "$out"
fi
echo "wrote $out"
