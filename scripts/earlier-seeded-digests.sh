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
# usage: scripts/earlier-seeded-digests.sh [--check]
#   --check  writes nothing: fails naming each version the history holds
#            that the list lacks (the program's test that every file it
#            seeds has its version of today listed catches a file seeded
#            later that the list above does not name).
set -euo pipefail
check=
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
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
for entry in "${shipped[@]}"; do
  IFS='|' read -r name first rest <<<"$entry"
  IFS='|' read -r -a sources <<<"$first${rest:+|$rest}"
  # Every commit that touched a source, the file under its earlier names too.
  commits=$( { git log --follow --format=%H -- "$first"; for s in "${sources[@]:1}"; do git log --format=%H -- "$s"; done; } | sort -u)
  for commit in $commits; do
    if [ "$name" = "Devices/Orvanta.fip" ]; then
      bytes=$(render_family_file "$commit" | digest) || continue
      render_family_file "$commit" | grep -q . || continue
    else
      path=$(git log --follow --format= --name-only -1 "$commit" -- "$first" | head -1)
      [ -n "$path" ] || path=$first
      git cat-file -e "$commit:$path" 2>/dev/null || continue
      bytes=$(git show "$commit:$path" | digest)
    fi
    echo "$name $bytes" >>"$work/lines"
  done
done
# The standard library is written at build time from its ST sources: each
# version of them, written by the generator the build folder holds (the
# generator's own changes are not made again from the history).
mkstdlib=${ORV_MKSTDLIB:-build/default/tools/orv-mkstdlib/orv-mkstdlib}
if [ -x "$mkstdlib" ]; then
  for commit in $(git log --format=%H -- resources/stdlib/functions.st resources/stdlib/function_blocks.st); do
    rm -rf "$work/st" && mkdir -p "$work/st"
    git show "$commit:resources/stdlib/functions.st" >"$work/st/functions.st" 2>/dev/null || continue
    git show "$commit:resources/stdlib/function_blocks.st" >"$work/st/function_blocks.st" 2>/dev/null || continue
    "$mkstdlib" --source "$work/st" --out "$work/st/IEC_Standard.slb" >/dev/null 2>&1 || continue
    echo "libraries/IEC_Standard.slb $(digest <"$work/st/IEC_Standard.slb")" >>"$work/lines"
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
  for commit in $(git log --format=%H -- "${image_sources[@]}"); do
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
