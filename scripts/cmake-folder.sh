#!/usr/bin/env bash
# Prints the name under which CMake is given the clone in folder $1: the
# folder itself, or, when its name holds a character CMake or ninja cannot
# take in a build's paths, a link of a plain name to it in the user's cache
# folder; the files stay in the clone. A name with a backslash, a line
# break or a letter the program's texts (Windows-1252) cannot hold, which
# the program cannot run below, is refused by name (status 1).
# What it says begins with the name of the command the user ran, $2
# (run.sh, test.sh), so that one wording reaches the user whichever it was.
# usage: cmake-folder.sh <clone folder> [<command the user ran>]
set -euo pipefail
clone=$1
me=${2:-$(basename "$0")}
nl='
'
refuse() {
  echo "$me: $*" >&2
  exit 1
}
# Quotes $1 for a shell in any locale, for the remedies a user pastes: a
# quote in the clone's name ended a plain '...' early, and what followed it
# was read as other words (printf %q writes bytes outside ASCII as escapes
# in the POSIX locale).
quoted() {
  local quote="'\\''"
  printf "'%s'" "${1//\'/$quote}"
}
# Why the program cannot run below folder $1, or nothing. The program takes
# a backslash for a separator of its folders, and the build writes its
# paths a line each; it holds its paths in Windows-1252, and refuses to
# start from a folder whose name it cannot hold: the build would fail only
# at its first tool that writes below it, or stage a program that cannot
# start. The clone's folder and the link's are judged alike: the build and
# the program it stages live below the link.
unrunnable() {
  case "$1" in
    *\\* | *"$nl"*)
      echo "holds a backslash or a line break, which the program cannot run below"
      return ;;
  esac
  printf '%s' "$1" | iconv -f UTF-8 -t WINDOWS-1252 >/dev/null 2>&1 ||
    echo "holds letters the program's texts (Windows-1252) cannot hold, or bytes that are no UTF-8, and the" \
         "program cannot run below it"
}
# The characters of $1 that CMake or ninja cannot take in a build's paths.
# CMake cannot take ", ; or # in a build folder (a quote breaks its compiler
# checks, # is refused in a build step's output). Ninja reads the compiler's
# dependency files split at every character outside the ones below (a blank
# and $ gcc writes escaped), so that below &, ', `, ^, <, *, ? and their like
# every object would be built again at every build. Bytes of letters
# outside ASCII are taken as they are.
unbuildable() {
  printf '%s' "$1" | LC_ALL=C tr -d 'A-Za-z0-9+,/_:.~(){}%=@[]! $\200-\377-'
}
case "$(unrunnable "$clone")" in
  "holds a backslash"*)
    refuse "the clone's folder $clone holds a backslash or a line break, which the program" \
           "cannot run below; move it, or clone again, into a folder whose name has neither" ;;
  ?*)
    refuse "the clone's folder $clone holds letters the program's texts (Windows-1252) cannot" \
           "hold, or bytes that are no UTF-8, and the program cannot run below it; move it, or clone again, into a" \
           "folder whose name has none" ;;
esac
# A clone that moved still has the build folders made for its old place,
# which CMake refuses in its own words, after it has made a folder at the
# old place's name.
given() {
  local cmakeCache was
  for cmakeCache in "$clone"/build/*/CMakeCache.txt; do
    [ -f "$cmakeCache" ] || continue
    was=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cmakeCache")
    [ -z "$was" ] || [ "$was" = "$1" ] ||
      refuse "the build folder $(dirname "$cmakeCache") was made for the clone as $was, and CMake is given it" \
             "now as $1 (the clone moved or was copied, or its name goes through a link now): remove the" \
             "folder (rm -r $(quoted "$(dirname "$cmakeCache")")) and run again"
  done
  printf '%s\n' "$1"
}
odd=$(unbuildable "$clone")
if [ -z "$odd" ]; then
  given "$clone"
  exit 0
fi
why="the clone's folder $clone holds ${odd:0:1}, which CMake or ninja cannot take in a build's paths, so CMake is given the clone through a link"

# The link must be a whole path: the callers change into the clone before
# CMake reads it. A relative XDG_CACHE_HOME is no folder under the XDG rules,
# and is passed over as the program passes it over; a HOME that names no
# whole path would put the links below the start folder, which is refused by
# name as the program refuses it.
cache=${XDG_CACHE_HOME:-}
case "$cache" in
  /*) ;;
  *)
    case "${HOME:-}" in
      /*) cache=$HOME/.cache ;;
      *) refuse "$why in the cache folder; but HOME is \"${HOME:-}\", no whole path of a folder (it does not" \
                "begin with \"/\"): set HOME or XDG_CACHE_HOME to one" ;;
    esac ;;
esac
# One spelling of it: "cache/", "cache//orvanta" or "x/../cache" would name
# the cache's own levels otherwise than the walk below judges them (and make
# x on the way), and give CMake another name for the same link at each
# spelling. Its links are left as they are: the walk judges each level. The
# root folder is "" here, so that its levels below read "/orvanta".
cache=$(realpath -ms -- "$cache")
cache=${cache%/}
remedy="set XDG_CACHE_HOME to a folder of your own that others cannot write, or move the clone into a folder whose name has none of these characters (CMake and ninja take letters, digits, blanks and + , . _ - ~ ( ) [ ] { } % = @ ! \$)"
plainCache="set XDG_CACHE_HOME to a folder of your own whose name has none of these characters, or move the clone into such a folder (CMake and ninja take letters, digits, blanks and + , . _ - ~ ( ) [ ] { } % = @ ! \$)"
# The link's own folder must be one the build and the program can take,
# or the link only moves the fault there.
if [ -n "$(unbuildable "$cache")" ]; then
  oddCache=$(unbuildable "$cache")
  refuse "$why in $cache/orvanta/clones; but that folder's name holds ${oddCache:0:1} as well: $plainCache"
elif unfit=$(unrunnable "$cache") && [ -n "$unfit" ]; then
  refuse "$why in $cache/orvanta/clones; but that folder's name $unfit: $plainCache"
fi
uid=$(id -u)
gid=$(id -g)
# As the program judges its cache: whoever may replace a folder on the way
# may replace the link below it, and with it what the build runs (the
# clone's scripts/deps.sh among it). A folder is another's to replace when
# someone else owns it (root aside), or others may write into it: all users
# without the sticky bit, or a group the user is not alone in.
replaceable() {
  local owner mode group
  read -r owner mode group < <(stat -L -c '%u %a %g' -- "$1")
  [ "$owner" = 0 ] || [ "$owner" = "$uid" ] || return 0
  mode=$((8#$mode))
  (( mode & 01000 )) && return 1
  (( mode & 02 )) && return 0
  (( mode & 020 )) || return 1
  [ "$group" = "$gid" ] || return 0
  # The user's own primary group, trusted while nobody else is in it.
  [ -z "$(getent group "$group" | cut -d : -f 4)" ] || return 0
  [ -z "$(getent passwd | awk -F : -v g="$group" -v u="$uid" '$4 == g && $3 != u')" ] || return 0
  return 1
}
# The cache's levels are walked as the program walks its cache's: a link
# on the way is taken only when it is the user's or root's (the folder it
# stands in is judged before it), as another user may turn theirs to a
# folder of their choice at any moment, and its target is walked by the
# same rule, so that every folder the link's name goes through is judged.
# "at" is the folder reached, its links taken.
at=""
rest=${cache#/}
hops=0
while [ -n "$rest" ]; do
  level=${rest%%/*}
  case "$rest" in
    */*) rest=${rest#*/} ;;
    *) rest="" ;;
  esac
  case "$level" in
    "" | .) continue ;;
    ..) at=${at%/*}; continue ;;
  esac
  next="$at/$level"
  if [ -L "$next" ]; then
    if [ "$(stat -c '%u' -- "$next")" != 0 ] && [ "$(stat -c '%u' -- "$next")" != "$uid" ]; then
      refuse "$why in $cache/orvanta/clones; but the link $next on its way is another user's, who may turn it" \
             "to a folder of theirs: $remedy"
    fi
    hops=$((hops + 1))
    [ "$hops" -le 40 ] ||
      refuse "$why in $cache/orvanta/clones; but the links on its way from $next lead round in a circle: $remedy"
    target=$(readlink -- "$next")
    case "$target" in
      /*) at="" ;;
    esac
    rest=${target#/}${rest:+/$rest}
    continue
  fi
  if [ ! -e "$next" ]; then
    if ! err=$(mkdir -m 0700 -- "$next" 2>&1); then
      refuse "$why in $cache/orvanta/clones; but the folder $next cannot be made (${err##*: }): $remedy"
    fi
  elif [ ! -d "$next" ]; then
    refuse "$why in $cache/orvanta/clones; but $next is no folder: $remedy"
  fi
  if replaceable "$next"; then
    refuse "$why in $cache/orvanta/clones; but others may replace the folder $next on its way: $remedy"
  fi
  at=$next
done
# The cache's own levels are the user's alone.
for level in orvanta clones; do
  at="$at/$level"
  if [ ! -e "$at" ] && [ ! -L "$at" ]; then
    if ! err=$(mkdir -m 0700 -- "$at" 2>&1); then
      refuse "$why in $cache/orvanta/clones; but the folder $at cannot be made (${err##*: }): $remedy"
    fi
  elif [ ! -d "$at" ]; then
    refuse "$why in $cache/orvanta/clones; but $at is no folder: $remedy"
  fi
  read -r owner mode < <(stat -c '%u %a' -- "$at")
  if [ -L "$at" ] || [ "$owner" != "$uid" ] || (( 8#$mode & 022 )); then
    refuse "$why in $cache/orvanta/clones; but $at is another user's, a link, or others may write into it: $remedy"
  fi
  (( 8#$mode & 077 )) && chmod 0700 -- "$at"
done
# Named by a digest of the clone's path: two clones never share a name.
link="$cache/orvanta/clones/$(printf '%s' "$clone" | sha256sum | cut -d ' ' -f 1)"
if [ -L "$link" ]; then
  owner=$(stat -c '%u' -- "$link")
  target=$(readlink -- "$link")
  if [ "$owner" != "$uid" ]; then
    refuse "$why; but the link $link at its name is another user's, and is not followed: remove it" \
           "(rm $(quoted "$link")) and run again"
  elif [ "$target" != "$clone" ]; then
    refuse "$why; but the link $link at its name leads to $target, not to this clone: remove it" \
           "(rm $(quoted "$link")) if no clone of yours needs it, and run again"
  fi
elif [ -e "$link" ]; then
  # A home restored with its links followed leaves a copy of the clone at
  # the link's name; a build there would build that copy, not the clone.
  refuse "$why; but at its name $link stands a $(stat -c '%F' -- "$link"), not a link to this clone (a copy" \
         "left by a home restored with its links followed, or a build run through the link after it was" \
         "removed): remove it (rm -r $(quoted "$link")) and run again"
else
  ln -s -- "$clone" "$link"
fi
given "$link"
