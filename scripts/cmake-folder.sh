#!/usr/bin/env bash
# Prints the name under which CMake is given the clone in folder $1: the
# folder itself, or, when its name holds ", ; or # (CMake's own syntax: a
# quote in the build folder breaks its compiler checks, # is refused in a
# build step's output), a link of a plain name to it in the user's cache
# folder; the files stay in the clone. A name with a backslash, a line
# break or a letter the program's texts (Windows-1252) cannot hold, which
# the program cannot run below, is refused by name (status 1).
# usage: cmake-folder.sh <clone folder>
set -euo pipefail
clone=$1
nl='
'
case "$clone" in
  *\\* | *"$nl"*)
    # The program takes a backslash for a separator of its folders, and the
    # build writes its paths a line each.
    echo "$(basename "$0"): the clone's folder $clone holds a backslash or a line break, which the program" \
         "cannot run below; move it, or clone again, into a folder whose name has neither" >&2
    exit 1 ;;
esac
# The program holds its paths in Windows-1252, and refuses to start from a
# folder whose name it cannot hold: the build would fail only at its first
# tool that writes below it, or stage a program that cannot start.
if ! printf '%s' "$clone" | iconv -f UTF-8 -t WINDOWS-1252 >/dev/null 2>&1; then
  echo "$(basename "$0"): the clone's folder $clone holds letters the program's texts (Windows-1252) cannot" \
       "hold, or bytes that are no UTF-8, and the program cannot run below it; move it, or clone again, into a" \
       "folder whose name has none" >&2
  exit 1
fi
case "$clone" in
  *[\"\;#]*)
    # The link must be a whole path: the callers change into the clone
    # before CMake reads it. A relative XDG_CACHE_HOME is no folder under
    # the XDG rules, and is passed over as the program passes it over; a
    # HOME that names no whole path would put the links below the start
    # folder, which is refused by name as the program refuses it.
    cache=${XDG_CACHE_HOME:-}
    case "$cache" in
      /*) ;;
      *)
        case "${HOME:-}" in
          /*) cache=$HOME/.cache ;;
          *)
            echo "$(basename "$0"): the clone's folder $clone holds \", ; or #, which CMake cannot take, so it is" \
                 "given to CMake through a link in the cache folder; but HOME is \"${HOME:-}\", no whole path of a" \
                 "folder (it does not begin with \"/\"): set HOME or XDG_CACHE_HOME to one" >&2
            exit 1 ;;
        esac ;;
    esac
    links="$cache/orvanta/clones"
    mkdir -p "$links"
    link="$links/$(printf '%s' "$clone" | cksum | cut -d ' ' -f 1)"
    ln -sfn "$clone" "$link"
    printf '%s\n' "$link" ;;
  *) printf '%s\n' "$clone" ;;
esac
