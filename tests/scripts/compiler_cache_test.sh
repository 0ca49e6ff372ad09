#!/bin/sh
# The compiler cache as the tree sets it (cmake/CompilerCache.cmake) gives
# the road's clone (app.stage_road's folder name, built directly) the
# objects of a clone below each name a user's clone has, built as test.sh
# builds it (through the link scripts/cmake-folder.sh gives CMake where the
# name needs one): a precompiled header, a file that includes it, one that
# includes a header the build writes. Below a double quote and below & and '
# every compile there missed, the compiler hashing the link's real folder.
# A file that differs is never taken from the other clone.
# usage: sh compiler_cache_test.sh <source folder>
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "$*"; fail=1; }
export XDG_CACHE_HOME="$work/xdg"
unset CCACHE_DEBUG CCACHE_DISABLE CCACHE_RECACHE

tree_at() {
  mkdir -p "$1/src"
  cat >"$1/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(CacheRoad LANGUAGES C CXX)
include("$src/cmake/CompilerCache.cmake")
set(CMAKE_CXX_FLAGS "-O2 -g1")
file(WRITE "\${CMAKE_BINARY_DIR}/generated/made.h" "inline int made() { return 5; }\n")
add_library(road STATIC src/a.cpp src/b.cpp)
target_include_directories(road PRIVATE src "\${CMAKE_BINARY_DIR}/generated")
target_precompile_headers(road PRIVATE src/common.h)
EOF
  printf '#pragma once\n#include <string>\ninline int common() { return 3; }\n' >"$1/src/common.h"
  printf '#include "made.h"\nint a() { return made() + common(); }\n' >"$1/src/a.cpp"
  printf '#include <vector>\nint b() { std::vector<int> v{1}; return v[0]; }\n' >"$1/src/b.cpp"
}
# Configures and builds the tree CMake is given as $1; prints the sources
# whose compiles missed the cache, one a line.
build_missed() {
  rm -f "$work/stats.log"
  if ! (cd "$1" && CCACHE_STATSLOG="$work/stats.log" cmake -G Ninja -S "$1" -B "$1/build/default" >"$work/out.txt" 2>&1 &&
        CCACHE_STATSLOG="$work/stats.log" cmake --build "$1/build/default" >>"$work/out.txt" 2>&1); then
    cat "$work/out.txt" >&2
    echo "(the build failed)"
    return
  fi
  awk '/^# / { if (f != "" && !hit) print f; f = substr($0, 3); hit = 0; next }
       /^(direct|preprocessed)_cache_hit$/ { hit = 1 }
       END { if (f != "" && !hit) print f }' "$work/stats.log"
}

one_line() { printf '%s' "$1" | tr '\n' ' '; }
# The folders the debug information of the objects below $1 names as their
# compile's, one a line: what gdb and the sanitizers' reports read the
# sources' relative names against.
compile_dirs() {
  find "$1" -name '*.o' -exec readelf --debug-dump=info {} + 2>/dev/null |
    awk '/DW_AT_comp_dir/ { sub(/.*DW_AT_comp_dir[^:]*: (\([^)]*\): )?/, ""); print }' | sort -u
}
# The sources the objects below $1 were compiled from, as their debug
# information names them (relative to the compile's folder).
compile_units() {
  find "$1" -name '*.o' -exec readelf --debug-dump=info {} + 2>/dev/null |
    awk '/DW_TAG_compile_unit/ { unit = 1 }
         unit && /DW_AT_name/ { sub(/.*DW_AT_name[^:]*: (\([^)]*\): )?/, ""); print; unit = 0 }' | sort -u
}

road="Área de Trabalho/it's My Apps, 2027/Tom & Jerry [50%] \$HOME \`id\`/orvanta"
n=0
for name in plain "ünïcödé (2)" "it's a \"dir\" \$HOME (2)" "Área de Trabalho/it's mine & yours"; do
  n=$((n + 1))
  export CCACHE_DIR="$work/ccache$n"
  clone="$work/c$n/$name/orvanta"
  tree_at "$clone"
  given=$(bash "$src/scripts/cmake-folder.sh" "$clone" test.sh) || { say "$name: no folder for CMake"; continue; }
  missed=$(build_missed "$given")
  [ -n "$missed" ] || say "$name: the first build took objects from an empty cache"
  copy="$work/r$n/$road"
  tree_at "$copy"
  missed=$(build_missed "$copy")
  [ -z "$missed" ] || say "$name: the road's clone missed the objects of $(one_line "$missed")"
  # Taken from the cache, an object still sends gdb to the sources of the
  # clone it is built in, not to the one that filled the cache (which may
  # be gone, or hold other text by now).
  dirs=$(compile_dirs "$copy/build")
  [ -n "$dirs" ] || say "$name: the road's objects name no folder of their compile"
  case "$dirs" in
    *"$work/c$n/"* | *"$given"*) say "$name: the road's objects name the other clone's folder: $(one_line "$dirs")" ;;
  esac
  # gdb run in the build folder finds each compiled source in this clone.
  for unit in $(compile_units "$copy/build"); do
    (cd "$copy/build/default" && cd "$dirs" && [ -f "$unit" ]) ||
      say "$name: the road's object of $unit names a source that is not found from its build folder ($(one_line "$dirs"))"
  done
  if [ $n = 1 ]; then
    # Another tree's file of another text is compiled for it.
    printf 'int b() { return 7; }\n' >"$copy/src/b.cpp"
    rm -rf "$copy/build"
    missed=$(build_missed "$copy")
    [ "$missed" = "../../src/b.cpp" ] || say "a changed file: missed \"$(one_line "$missed")\", not ../../src/b.cpp alone"
  fi
done
exit $fail
