#!/usr/bin/env bash
# Writes resources/seeded/earlier-digests.txt: for each file the first start
# lays out in the user's data folder, the digest (BLAKE2b, 32 bytes, as the
# program takes a file's) of every version an earlier installation shipped,
# made again from the repository's history. A copy the user's data folder
# holds from before the program kept a record of what it laid out is the
# installation's own, never the user's, when it equals one of these.
#
# Run it from the repository after a commit that changes a file listed
# below, the standard library's sources or what the firmware image is made
# of, with the build folder's orv-mkstdlib, orv-mkfirmware, orv-symmap and
# orvcmd built; it only adds versions, so running it again changes nothing
# else.
#
# usage: scripts/earlier-seeded-digests.sh [--check] [--earlier-mains [EVERY]]
#   --check  writes nothing: fails naming each version the history holds
#            that the list lacks (the program's test that every file it
#            seeds has its version of today listed catches a file seeded
#            later that the list above does not name).
#   --earlier-mains  also builds, in a scratch worktree, each earlier main's
#            own tools and stages what that main's installation laid out:
#            every main that changed a seeded file's sources or a tool that
#            makes one, and every EVERYth main between (20 when not given),
#            whose writers the tools link. Each staged file is listed by its
#            bytes, the firmware images and libraries by their content as
#            well. A few minutes a main; it only adds versions.
set -euo pipefail
usage="usage: $0 [--check] [--earlier-mains [EVERY]]"
check= earlier_mains=
while [ $# -gt 0 ]; do
  case $1 in
    --check) check=1 ;;
    --earlier-mains)
      earlier_mains=20
      if [ $# -gt 1 ] && [[ $2 =~ ^[1-9][0-9]*$ ]]; then earlier_mains=$2; shift; fi ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
if ! top=$(git rev-parse --show-toplevel 2>/dev/null); then
  echo "not in a clone: the history is not here" >&2
  exit 77
fi
cd "$top"
out=resources/seeded/earlier-digests.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

digest() { b2sum -l 256 | cut -d' ' -f1; }

# The name in the data folder, then the sources it is made from (the first
# is the file itself; the others only change how it is rendered).
shipped=(
  "cdef/orvanta_lib.h|resources/target/orvanta_lib.h"
  "cdef/orvanta_lib.c|resources/target/orvanta_lib.c"
  "cdef/vkm_n7retcodes.h|resources/target/vkm_n7retcodes.h"
  "Devices/Orvanta.wux|resources/devices/Orvanta.wul"
  "Devices/Orvanta.fip|resources/devices/Orvanta.fil.in|resources/target/orvsim_memory.ld|cmake/OrvsimMemoryMap.cmake"
)

# The family file as the build staged it at `commit`: plain before the
# memory map filled it in, configured from that commit's map after.
render_family_file() {
  local commit=$1
  if git cat-file -e "$commit:resources/devices/Orvanta.fil.in" 2>/dev/null; then
    rm -rf "$work/r" && mkdir -p "$work/r/resources/target" "$work/r/cmake"
    git show "$commit:resources/devices/Orvanta.fil.in" >"$work/r/in"
    git show "$commit:resources/target/orvsim_memory.ld" >"$work/r/resources/target/orvsim_memory.ld"
    git show "$commit:cmake/OrvsimMemoryMap.cmake" | grep -v 'set_property(DIRECTORY' >"$work/r/cmake/map.cmake"
    cat >"$work/r/render.cmake" <<EOF
set(PROJECT_SOURCE_DIR "$work/r")
include("$work/r/cmake/map.cmake")
configure_file("$work/r/in" "$work/r/out" @ONLY)
EOF
    cmake -P "$work/r/render.cmake" >/dev/null
    cat "$work/r/out"
  elif git cat-file -e "$commit:resources/devices/Orvanta.fil" 2>/dev/null; then
    git show "$commit:resources/devices/Orvanta.fil"
  fi
}

: >"$work/lines"
[ -z "$check" ] && [ -f "$out" ] && grep -v '^#' "$out" >>"$work/lines" || true
# One commit for each state of the files `paths` name that the history
# holds: every commit that touched them, and every main, where a merge can
# make a state that neither of its parents had and no commit touched alone.
# A state is what each path names there (a file's blob, a folder's tree,
# or nothing), all commits asked of one git process: one ls-tree a commit
# took two processes a commit and a path, thousands as the history grew.
states() {
  printf '%s\n' "$@" >"$work/paths"
  { git log --format=%H -- "$@"; git rev-list --first-parent HEAD; } | awk '!seen[$0]++' >"$work/commits"
  awk 'NR == FNR { paths[++n] = $0; next } { for (i = 1; i <= n; i++) print $0 ":" paths[i] }' \
      "$work/paths" "$work/commits" |
    git cat-file --batch-check='%(objectname)' |
    awk -v n="$#" '
      { state = state " " ($NF == "missing" ? "-" : $1) }
      NR % n == 0 { getline commit <"'"$work/commits"'"; if (!seen[state]++) print commit; state = "" }'
}
for entry in "${shipped[@]}"; do
  IFS='|' read -r name first rest <<<"$entry"
  IFS='|' read -r -a sources <<<"$first${rest:+|$rest}"
  # The file under its earlier names too.
  names=$(git log --follow --format= --name-only -- "$first" | grep . | sort -u)
  # shellcheck disable=SC2086
  for commit in $(states $names "${sources[@]:1}"); do
    if [ "$name" = "Devices/Orvanta.fip" ]; then
      render_family_file "$commit" | grep -q . || continue
      bytes=$(render_family_file "$commit" | digest) || continue
    else
      path=
      for candidate in $names; do git cat-file -e "$commit:$candidate" 2>/dev/null && path=$candidate; done
      [ -n "$path" ] || continue
      bytes=$(git show "$commit:$path" | digest)
    fi
    echo "$name $bytes" >>"$work/lines"
  done
done
# The standard library is written at build time from its ST sources: each
# version of them, written by the generator the build folder holds, listed
# by its bytes and by its content (orv-mkstdlib --content-digest), which
# the library as any earlier generator wrote it shares, whatever that
# generator made of the form: the start knows an earlier library by either.
mkstdlib=${ORV_MKSTDLIB:-build/default/tools/orv-mkstdlib/orv-mkstdlib}
if [ -x "$mkstdlib" ]; then
  for commit in $(states resources/stdlib/functions.st resources/stdlib/function_blocks.st); do
    rm -rf "$work/st" && mkdir -p "$work/st"
    git show "$commit:resources/stdlib/functions.st" >"$work/st/functions.st" 2>/dev/null || continue
    git show "$commit:resources/stdlib/function_blocks.st" >"$work/st/function_blocks.st" 2>/dev/null || continue
    "$mkstdlib" --source "$work/st" --out "$work/st/IEC_Standard.slb" >/dev/null 2>&1 || continue
    echo "libraries/IEC_Standard.slb $(digest <"$work/st/IEC_Standard.slb")" >>"$work/lines"
    echo "libraries/IEC_Standard.slb $("$mkstdlib" --content-digest "$work/st/IEC_Standard.slb")" >>"$work/lines"
  done
else
  echo "no $mkstdlib: build it first for the standard library's versions" >&2
  [ -z "$check" ] || exit 1
fi
# The firmware image is made by the build from the firmware the cross tools
# compile and the family's files: each version of those, made into an image
# again (today's image maker, which writes the same document but for the
# moment and the writer it names), listed by the digest of its content
# without those marks, which is how the start knows an earlier image.
mkfirmware=${ORV_MKFIRMWARE:-build/default/tools/orv-mkfirmware/orv-mkfirmware}
orvcmd=${ORV_ORVCMD:-$(ls build/default/stage/*/*/*/*/*/orvcmd 2>/dev/null | head -1)}
symmap=${ORV_SYMMAP:-$(ls build/default/stage/*/*/*/*/*/orv-symmap 2>/dev/null | head -1)}
image_sources=(resources/target/firmware resources/target/vkm_n7retcodes.h resources/target/orvsim_memory.ld
               cmake/OrvsimMemoryMap.cmake resources/devices/Orvanta.wul resources/devices/Orvanta.fil
               resources/devices/Orvanta.fil.in resources/target/CMakeLists.txt tools/orv-mkfirmware)
# The image of `commit` into $work/img/out, from its firmware and its family's files.
make_image() {
  local commit=$1 w=$work/img
  rm -rf "$w" && mkdir -p "$w/t" "$w/lib" "$w/out"
  git archive "$commit" resources/target | tar -x -C "$w/t" || return 1
  local t=$w/t/resources/target fwflags=(-mcpu=cortex-m4 -mthumb -Os -std=c99 -ffreestanding -fno-common
        -fno-tree-loop-distribute-patterns -Wall -Wextra)
  local libgcc objs=("$w/fw.o")
  libgcc=$(arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -print-libgcc-file-name)
  arm-none-eabi-gcc "${fwflags[@]}" -I"$t" -c "$t/firmware/orvsim_firmware.c" -o "$w/fw.o" 2>/dev/null || return 1
  if [ -f "$t/firmware/orvsim_divmod.S" ]; then
    arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -c "$t/firmware/orvsim_divmod.S" -o "$w/divmod.o" || return 1
    objs+=("$w/divmod.o")
  fi
  (cd "$w" && arm-none-eabi-ld -L "$t" -T "$t/firmware/orvsim_firmware.ld" -Map orvsim_firmware.map "${objs[@]}" \
     "$libgcc" -o orvsim_firmware.elf) || return 1
  arm-none-eabi-objcopy -O ihex "$w/orvsim_firmware.elf" "$w/orvsim_firmware.hex" || return 1
  render_family_file "$commit" >"$w/lib/Orvanta.fil"
  git show "$commit:resources/devices/Orvanta.wul" >"$w/lib/Orvanta.wul" 2>/dev/null || return 1
  "$mkfirmware" --library "$w/lib" --hex "$w/orvsim_firmware.hex" --orvcmd "$orvcmd" --symmap "$symmap" \
    --out "$w/out" >/dev/null 2>&1 || return 1
}
if [ -x "$mkfirmware" ] && [ -x "$symmap" ] && [ -n "$orvcmd" ] && command -v arm-none-eabi-gcc >/dev/null; then
  # The image maker runs these from the image's folder.
  orvcmd=$(realpath "$orvcmd") symmap=$(realpath "$symmap") mkfirmware=$(realpath "$mkfirmware")
  for commit in $(states "${image_sources[@]}"); do
    git cat-file -e "$commit:tools/orv-mkfirmware/Main.cpp" 2>/dev/null || continue   # no image made yet
    if ! make_image "$commit"; then
      echo "firmware image of $(git log -1 --format=%h "$commit") not made again" >&2
      continue
    fi
    for image in "$work"/img/out/*.dff; do
      echo "firmwares/ORVSIM/$(basename "$image") $("$mkfirmware" --content-digest "$image")" >>"$work/lines"
    done
  done
else
  echo "no $mkfirmware, $symmap, orvcmd or ARM cross tools: build first for the firmware images' versions" >&2
  [ -z "$check" ] || exit 1
fi
# What each earlier main's installation laid out, made by that main's own
# tools from its own sources: the bytes a copy the user never changed still
# holds, whatever today's tools would make of the same sources.
if [ -n "$earlier_mains" ]; then
  [ -x "$mkstdlib" ] && [ -x "$mkfirmware" ] || { echo "--earlier-mains: build orv-mkstdlib and orv-mkfirmware first" >&2; exit 1; }
  mkstdlib=$(realpath "$mkstdlib") mkfirmware=$(realpath "$mkfirmware")
  tree=$work/main built=$work/main-build
  git worktree add --detach -q "$tree" HEAD
  trap 'git worktree remove --force "$tree" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  if [ -d .deps ]; then cp -r .deps "$tree/"; fi
  seeded_sources=(resources/stdlib resources/target resources/devices cmake/OrvsimMemoryMap.cmake
                  tools/orv-mkstdlib tools/orv-mkfirmware tools/orv-symmap tools/orvcmd)
  { git log --first-parent --format=%H -- "${seeded_sources[@]}"
    git rev-list --first-parent HEAD | awk -v n="$earlier_mains" 'NR % n == 0'; } | sort -u >"$work/mains"
  # Oldest first, in one build folder: each main builds on the one before.
  for commit in $(git rev-list --first-parent --reverse HEAD | grep -Fx -f "$work/mains"); do
    short=$(git log -1 --format=%h "$commit")
    git -C "$tree" checkout -q --detach "$commit"
    if [ ! -f "$built/build.ninja" ] &&
       ! cmake -S "$tree" -B "$built" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_WITH_GUI=OFF >/dev/null 2>&1; then
      echo "main $short not configured" >&2
      continue
    fi
    # The main's own build files first: the targets it has are its own.
    ninja -C "$built" build.ninja >/dev/null 2>&1 || { echo "main $short not configured" >&2; continue; }
    targets=$(ninja -C "$built" -t targets all 2>/dev/null |
              sed -n 's/^\(orv_stdlib\|orv_firmware_image\|orv_device_library_files\|orv_target_library\): .*/\1/p' | sort -u)
    [ -n "$targets" ] || continue
    # shellcheck disable=SC2086
    if ! nice cmake --build "$built" -j "${ORV_JOBS:-6}" --target $targets >"$work/main.log" 2>&1; then
      echo "main $short not built: $(tail -1 "$work/main.log")" >&2
      continue
    fi
    stage=$(find "$built/stage" -type d \( -name Devices -o -name cdef \) -print -quit 2>/dev/null) || true
    [ -n "$stage" ] || continue
    stage=$(dirname "$stage")
    for file in "$stage"/Devices/Orvanta.fip "$stage"/Devices/Orvanta.wux "$stage"/cdef/* "$stage"/firmwares/*/* \
                "$stage"/libraries/*.slb; do
      [ -f "$file" ] || continue
      name=${file#"$stage"/}
      # An image names the moment it was made: it is known by its content alone.
      case $name in
        firmwares/*) echo "$name $("$mkfirmware" --content-digest "$file")" >>"$work/lines" ;;
        libraries/*)
          echo "$name $(digest <"$file")" >>"$work/lines"
          echo "$name $("$mkstdlib" --content-digest "$file")" >>"$work/lines" ;;
        *) echo "$name $(digest <"$file")" >>"$work/lines" ;;
      esac
    done
    echo "main $short: $(echo $targets)" >&2
  done
fi
if [ -n "$check" ]; then
  missing=0
  while read -r line; do
    grep -qxF "$line" "$out" || { echo "not in $out: $line" >&2; missing=1; }
  done < <(sort -u "$work/lines" | grep .)
  exit "$missing"
fi
mkdir -p "$(dirname "$out")"
{
  echo "# Generated by scripts/earlier-seeded-digests.sh: <name in the data folder> <digest of a version shipped>"
  sort -u "$work/lines" | grep .
} >"$out"
echo "$(grep -vc '^#' "$out") versions in $out"
