#!/usr/bin/env bash
# The environments a user's shell or a CI job gives ./run.sh and ./test.sh,
# one a row, and the ones of them the clone cannot be built in, refused here
# at the start by name with the remedy: the build would otherwise fail
# later in a tool's own words. Every row is run by
# tests/scripts/environments_test.sh (a configure and a slice of the suite);
# a row it has no way to make, or a refused row without a check here, fails.
# usage: environment.sh <clone folder> [<command the user ran>]
#        environment.sh --rows   (prints the rows: name, then builds or refused)
set -euo pipefail

# name             what the row's outcome is
ROWS='
no-locale          builds
c-locale           builds
user-limits        builds
foreign-checkout   refused
home-read-only     builds
home-unset         builds
home-relative      builds
no-tmpdir          builds
read-only-clone    refused
another-users-build refused
no-display         builds
no-mount-right     builds
'
if [ "${1:-}" = --rows ]; then
  printf '%s\n' "$ROWS" | awk 'NF == 2 { print $1, $2 }'
  exit 0
fi
clone=$1
me=${2:-$(basename "$0")}

# Quotes $1 for a shell in any locale (printf %q writes bytes outside ASCII
# as escapes in the POSIX one).
quoted() {
  local quote="'\\''"
  printf "'%s'" "${1//\'/$quote}"
}
# The folder the build writes into first: its own, or the clone's.
build_folder() {
  local at=$clone
  [ -d "$clone/build" ] && at=$clone/build
  [ -d "$clone/build/default" ] && at=$clone/build/default
  printf '%s\n' "$at"
}
# The build writes below the clone (build/, the fetched .deps/), and CMake
# fails on a read-only one with "Unable to (re)create the private
# pkgRedirects directory".
refused_read_only_clone() {
  local at
  at=$(build_folder)
  [ -w "$at" ] || [ -w "$clone" ] && return 0
  echo "$me: the folder $at cannot be written (a read-only clone or file system), and the build writes" \
       "below it: copy the clone to a folder you can write (cp -a $(quoted "$clone") ~/orvanta) and run there" >&2
  return 1
}
# A build folder another user made (a run as root or through sudo) fails
# the same way in a clone that can be written.
refused_another_users_build() {
  local at
  at=$(build_folder)
  [ -w "$at" ] || [ ! -w "$clone" ] && return 0
  echo "$me: the build folder $at cannot be written by this user (another user's, made by a run as" \
       "root or through sudo): remove it as its owner (rm -r $(quoted "$at")) and run again" >&2
  return 1
}

# The build's own tools (the images, the standard library) write as the
# program does, and refuse a folder on the way that another user may
# replace the contents of: one they own (root aside), or one all may write
# without the sticky bit. A checkout another user owns (root in a CI job's
# container, over the runner's workspace) failed at the first of them, in
# their words.
refused_foreign_checkout() {
  local at="" level rest owner mode uid
  uid=$(id -u)
  rest=$(cd "$clone" && pwd -P)
  rest=${rest#/}
  while [ -n "$rest" ]; do
    level=${rest%%/*}
    case "$rest" in
      */*) rest=${rest#*/} ;;
      *) rest="" ;;
    esac
    at="$at/$level"
    read -r owner mode < <(stat -c '%u %a' -- "$at")
    if [ "$owner" != 0 ] && [ "$owner" != "$uid" ]; then
      if [ -z "$rest" ]; then
        echo "$me: the clone's folder $at is another user's (uid $owner), who may replace what it holds, and the" \
             "build's tools refuse to write below it: run $me as that user, or give the clone to this one" \
             "(chown -R $(id -un) $(quoted "$clone")) and run again" >&2
      else
        echo "$me: the folder $at on the clone's way is another user's (uid $owner), who may replace what it" \
             "holds, and the build's tools refuse to write below it: copy the clone to a folder of yours" \
             "(cp -a $(quoted "$clone") ~/orvanta) and run there" >&2
      fi
      return 1
    fi
    if (( 8#$mode & 02 )) && ! (( 8#$mode & 01000 )); then
      echo "$me: every user may write into the folder $at on the clone's way, and so replace what it holds, and" \
           "the build's tools refuse to write below it: copy the clone to a folder of yours" \
           "(cp -a $(quoted "$clone") ~/orvanta) and run there" >&2
      return 1
    fi
  done
  return 0
}
# ./run.sh starts the program it builds, which keeps its settings and
# folders below HOME (unless ORVANTA_ROOT or XDG_CONFIG_HOME names another
# folder), making what is missing: a HOME it can neither write nor make
# (a uid without one, a read-only root, a relative name) failed only after
# the build, in the communication server's words at its registration.
# ./test.sh's tests give every program a home of its own.
refused_home_for_the_program() {
  [ "$me" = run.sh ] && [ -z "${ORVANTA_ROOT:-}" ] || return 0
  case "${XDG_CONFIG_HOME:-}" in
    /*) return 0 ;;
  esac
  local home=${HOME:-} why="" at made
  [ -n "$home" ] || home=$(getent passwd "$(id -u)" | cut -d : -f 6)
  # A uid the system has no entry for (a container's): the program falls
  # back on the temporary folder.
  [ -n "$home" ] || return 0
  case "$home" in
    /*)
      at=$home
      while [ ! -e "$at" ] && [ ! -L "$at" ]; do at=$(dirname -- "$at"); done
      if [ ! -d "$at" ]; then
        why="$at on its way is no folder"
      elif [ "$at" = "$home" ]; then
        [ -w "$at" ] || why="it cannot be written by this user"
      # Made as the program would make it: root's right to write passes
      # no check of a folder the system makes nothing in (/proc).
      elif made=$(mktemp -d -- "$at/.orvanta-home-XXXXXX" 2>/dev/null); then
        rmdir -- "$made"
      else
        why="it cannot be made in $at"
      fi ;;
    *) why="no whole path of a folder (it does not begin with \"/\")" ;;
  esac
  [ -n "$why" ] || return 0
  echo "$me: the program keeps its settings and folders below HOME, and HOME is \"$home\": $why; set HOME to a" \
       "folder of yours that can be written, or ORVANTA_ROOT to one for the program's settings and folders, and run" \
       "again" >&2
  return 1
}
refused_home_for_the_program || exit 1

while read -r name outcome; do
  [ "$outcome" = refused ] || continue
  check="refused_${name//-/_}"
  if [ "$(type -t "$check")" != function ]; then
    echo "$me: scripts/environment.sh has no check for its row $name" >&2
    exit 2
  fi
  "$check" || exit 1
done < <(printf '%s\n' "$ROWS" | awk 'NF == 2 { print $1, $2 }')
exit 0
