#!/usr/bin/env bash
# Every environment a user's shell or a CI job gives ./run.sh and ./test.sh
# (the rows scripts/environment.sh lists), with the clone below a folder
# whose name holds letters outside ASCII: each row either builds (the start
# lets it through, a fresh configure, a build and a slice of the suite
# pass) or is refused at the start by name, with the remedy, as ./test.sh
# and ./run.sh themselves start. A row this test has no way to make fails
# it, and so does a way to make a row the list no longer has.
# Rows that need a right this process lacks (root, a mount) are left out
# with the reason.
# usage: environments_test.sh <source folder> [<ccache folder>]
set -u
src=$1
shared_cache=${2:-}
fail=0
say() { echo "$*"; fail=1; }
skip() { echo "row $1 left out: $2"; }
# usage: refused_at_start ROW FOLDER COMMAND WHAT MESSAGE REMEDY [RUNNER...]
# FOLDER's COMMAND, started through RUNNER, ends with 1 at its start, its
# words naming the fault (MESSAGE) and the way out of it (REMEDY).
refused_at_start() {
  local row=$1 folder=$2 command=$3 what=$4 message=$5 remedy=$6 status
  local out="$work/$row.${command//\//_}"
  shift 6
  "$@" bash "$folder/$command" >"$out" 2>&1
  status=$?
  [ "$status" = 1 ] || say "$row: $command ended with $status: $(cat "$out")"
  grep -q -F "$message" "$out" && grep -q -F "$remedy" "$out" ||
    say "$row: $command did not refuse $what by name at its start: $(cat "$out")"
}
root=false
[ "$(id -u)" = 0 ] && root=true

# Another uid walks the clone, so its folders are made where every user may
# pass: below /tmp for root, the test's own TMPDIR otherwise.
base=${TMPDIR:-/tmp}
$root && base=/tmp
work=$(mktemp -d "$base/orv-env-XXXXXX") || exit 1
chmod 0755 "$work"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
clone="$work/Área de Trabalho/été [v2] \$x (co)/orvanta"
if ! sh "$src/tests/support/copy_tree.sh" "$src" "$clone"; then
  exit 1
fi
chmod -R a+rX "$work"
home="$work/home"
mkdir -p "$home"
cache=$shared_cache
[ -n "$cache" ] || cache="$work/ccache"
# What the build's slice runs: its own runner and the script tests that need
# nothing but it.
slice='^(layers[.]check_script|scripts[.](check_os_paths|ctest_failures))$'
# The environment every row starts from, as a bare shell gives it: no
# locale, no display, a home of the row's own, the shared compiler cache.
bare=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" CCACHE_DIR="$cache"
      TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run")
mkdir -p "$work/tmp" "$work/run"
chmod 0700 "$work/run"

# Walks the start, a fresh configure, the build of the slice and the slice
# itself, each through the command prefix given; $1 names the row. A
# configure's notice (a cache passed over) is left in $work/$1.configure.
walk() {
  local row=$1
  shift
  local out="$work/$row"
  rm -rf "$clone/build"
  if ! "$@" bash "$clone/scripts/environment.sh" "$clone" test.sh >"$out.start" 2>&1; then
    say "$row: refused at the start: $(cat "$out.start")"
    return 1
  fi
  if ! (cd "$clone" && "$@" cmake --preset default -S "$clone" >"$out.configure" 2>&1); then
    say "$row: the configure failed: $(tail -n 15 "$out.configure")"
    return 1
  fi
  if ! (cd "$clone" && "$@" cmake --build --preset default --target orv-isolated-run >"$out.build" 2>&1); then
    say "$row: the build failed: $(tail -n 15 "$out.build")"
    return 1
  fi
  if ! (cd "$clone" && "$@" ctest --preset default -R "$slice" --no-tests=error >"$out.ctest" 2>&1); then
    say "$row: the slice failed: $(tail -n 30 "$out.ctest")"
    return 1
  fi
}

# One way to make each row.
row_no_locale() { walk "$1" "${bare[@]}"; }
row_c_locale() { walk "$1" "${bare[@]}" LC_ALL=C LANG=C; }
# An ordinary user after "su -": its own uid and home, the open files a
# login gives (1024).
row_user_limits() {
  local limit=(bash -c 'ulimit -n 1024 && exec "$@"' limit)
  if ! $root; then
    walk "$1" "${bare[@]}" "${limit[@]}"
    return
  fi
  local user="$work/user"
  mkdir -p "$user/home" "$user/tmp" "$user/run"
  chmod 0700 "$user/run"
  chown -R 65534:65534 "$clone" "$user"
  walk "$1" setpriv --reuid 65534 --regid 65534 --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$user/home" TMPDIR="$user/tmp" XDG_RUNTIME_DIR="$user/run" \
    "${limit[@]}"
  chown -R 0:0 "$clone"
}
# Root over a checkout another user owns, which the job's git trusts by a
# safe.directory in its HOME: the build's tools refuse to write below a
# folder that user may replace, so both commands refuse it at their start,
# naming it and what to do, before anything is built; a copy of the tree by
# git, as the tests make one, is made all the same.
row_foreign_checkout() {
  if ! $root; then
    skip "$1" "only root walks another user's checkout"
    return
  fi
  local gitconf="$home/.gitconfig" command
  rm -rf "$clone/build"
  (cd "$clone" && git init -q . && git add -A) || { say "$1: the clone could not be made a checkout"; return; }
  chown -R 65534:65534 "$clone"
  git config --file "$gitconf" --add safe.directory "$clone"
  # A CI job runs .ci/run: its refusal bids the job run that again.
  for command in test.sh run.sh .ci/run; do
    refused_at_start "$1" "$clone" "$command" "the checkout" \
      "$command: the clone's folder $clone is another user's (uid 65534)" \
      "run $command as that user, or give the clone to this one (chown -R root '${clone//\'/\'\\\'\'}'" "${bare[@]}"
  done
  [ ! -e "$clone/build" ] || say "$1: something was built in another user's checkout"
  { "${bare[@]}" sh "$clone/tests/support/copy_tree.sh" "$clone" "$work/copied" >"$work/$1.copy" 2>&1 &&
    [ -f "$work/copied/CMakePresets.json" ]; } || say "$1: the tree was not copied: $(cat "$work/$1.copy")"
  rm -rf "$clone/.git" "$work/copied" "$gitconf"
  chown -R 0:0 "$clone"
}
# A home the build cannot write (a uid without one, a read-only root),
# where the compiler cache would live: here a home below a file, which no
# right makes a folder of. The build goes without the cache, saying so once.
row_home_read_only() {
  : >"$work/not-a-folder"
  if walk "$1" "${bare[@]}" env -u CCACHE_DIR HOME="$work/not-a-folder/home"; then
    [ "$(grep -c "Compiling without ccache" "$work/$1.configure")" = 1 ] ||
      say "$1: the configure did not say once that the cache is passed over: $(cat "$work/$1.configure")"
  fi
}
row_home_unset() { walk "$1" "${bare[@]}" env -u HOME; }
# A relative home names no folder: the cache is passed over, not made below
# the build's folder.
row_home_relative() {
  if walk "$1" "${bare[@]}" env -u CCACHE_DIR HOME=home; then
    grep -q "Compiling without ccache" "$work/$1.configure" ||
      say "$1: the configure did not say that the cache is passed over: $(cat "$work/$1.configure")"
    [ -z "$(find "$clone" -name .cache -o -name ccache | head -n 1)" ] ||
      say "$1: a cache was made below the clone: $(find "$clone" -name .cache -o -name ccache)"
  fi
}
row_no_tmpdir() { walk "$1" "${bare[@]}" env -u TMPDIR -u XDG_RUNTIME_DIR; }
row_no_display() { walk "$1" "${bare[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM; }
# Root in a container without CAP_SYS_ADMIN: the tests that need a mount
# leave their rows out.
row_no_mount_right() {
  if $root; then
    walk "$1" setpriv --bounding-set=-sys_admin --inh-caps=-sys_admin "${bare[@]}"
  else
    walk "$1" "${bare[@]}"
  fi
}
# A clone on a read-only file system: both commands refuse it at their start,
# before anything is fetched or built, naming the folder and a remedy.
row_read_only_clone() {
  local how=()
  rm -rf "$clone/build"
  # And one below a name CMake is given through a link: the refusal names
  # the clone itself, whose copy is the tree, not the link's.
  local linked="$clone/it's/orvanta"
  mkdir -p "$linked/scripts"
  cp "$clone/test.sh" "$clone/run.sh" "$linked/"
  cp "$clone/scripts/cmake-folder.sh" "$clone/scripts/environment.sh" "$linked/scripts/"
  if $root; then
    if ! unshare -m true 2>/dev/null; then
      skip "$1" "root makes a read-only clone with a mount namespace, which cannot be made here"
      return
    fi
    how=(unshare -m sh -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' "$clone")
  else
    chmod -R a-w "$clone"
  fi
  local command at
  for at in "$clone" "$linked"; do
    for command in test.sh run.sh; do
      refused_at_start "$1" "$at" "$command" "the clone" "$command: the folder $at cannot be written" \
        "cp -a '${at//\'/\'\\\'\'}' " "${how[@]}" "${bare[@]}"
    done
  done
  [ ! -e "$clone/build" ] && [ ! -e "$linked/build" ] || say "$1: something was made in the read-only clone"
  $root || chmod -R u+w "$clone"
  rm -rf "$clone/it's"
}

# A build folder root made (a run through sudo) in an ordinary user's clone:
# both commands refuse it at their start, naming it and how to remove it.
row_another_users_build() {
  if ! $root; then
    skip "$1" "only root makes a build folder another user cannot write"
    return
  fi
  rm -rf "$clone/build"
  mkdir -p "$clone/build/default"
  local user="$work/builder"
  mkdir -p "$user"
  chown 65534:65534 "$clone" "$user"
  local command
  for command in test.sh run.sh; do
    refused_at_start "$1" "$clone" "$command" "the build folder" \
      "$command: the build folder $clone/build/default cannot be written by this user" \
      "rm -r '$clone/build/default'" \
      setpriv --reuid 65534 --regid 65534 --clear-groups env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$user"
  done
  chown 0:0 "$clone"
  rm -rf "$clone/build"
}

# An archive that unpacks to no Lua source fails the configure naming it,
# and leaves no folder marked unpacked for the next configure to trust.
bad_lua() {
  local bad="$work/bad lua"
  mkdir -p "$bad"
  : >"$bad/lua5.3_5.3.6.orig.tar.gz"
  rm -rf "$clone/build"
  (cd "$clone" && "${bare[@]}" cmake --preset default -S "$clone" -DORV_LUA_TARBALL_DIR="$bad" >"$work/bad-lua.txt" 2>&1) &&
    say "a Lua archive without the source configured"
  tr -s ' \n' ' ' <"$work/bad-lua.txt" | grep -q -F "Lua 5.3 source $bad/lua5.3_5.3.6.orig.tar.gz into" ||
    say "the configure did not name the archive that gave no source: $(tail -n 12 "$work/bad-lua.txt")"
  [ ! -e "$clone/build/default/lua5.3/.unpacked" ] || say "an unpacking that gave nothing was marked unpacked"
  rm -rf "$clone/build" "$bad"
}
bad_lua

# ./run.sh starts the program, which keeps its settings and folders below
# HOME: a HOME it can neither write nor make is refused at the start, before
# anything is fetched or built, naming it and what to set; ./test.sh, whose
# tests give every program a home of their own, and a run given the
# program's own folder (ORVANTA_ROOT) start.
home_for_the_program() {
  rm -rf "$clone/build"
  : >"$work/not-a-folder"
  local home status
  for home in "$work/not-a-folder/home" home; do
    "${bare[@]}" env HOME="$home" bash "$clone/run.sh" -g -X MaCloseApp >"$work/home-run.txt" 2>&1
    status=$?
    [ "$status" = 1 ] || say "run.sh with HOME $home ended with $status: $(cat "$work/home-run.txt")"
    grep -q -F "run.sh: the program keeps its settings and folders below HOME, and HOME is \"$home\"" \
      "$work/home-run.txt" && grep -q -F "ORVANTA_ROOT" "$work/home-run.txt" ||
      say "run.sh did not refuse HOME $home by name at its start: $(cat "$work/home-run.txt")"
    [ ! -e "$clone/build" ] || say "run.sh with HOME $home built before it refused"
    "${bare[@]}" env HOME="$home" ORVANTA_ROOT="$work/orvanta-root" \
      bash "$clone/scripts/environment.sh" "$clone" run.sh >"$work/home-start.txt" 2>&1 ||
      say "run.sh's start refused HOME $home beside ORVANTA_ROOT: $(cat "$work/home-start.txt")"
    "${bare[@]}" env HOME="$home" bash "$clone/scripts/environment.sh" "$clone" test.sh >"$work/home-start.txt" 2>&1 ||
      say "test.sh's start refused HOME $home: $(cat "$work/home-start.txt")"
  done
  rm -rf "$work/orvanta-root"
}
home_for_the_program

rows=$(bash "$clone/scripts/environment.sh" --rows) || { say "the rows cannot be listed"; exit 1; }
[ -n "$rows" ] || say "there are no rows"
while read -r name outcome; do
  made="row_${name//-/_}"
  if [ "$(type -t "$made")" != function ]; then
    say "row $name ($outcome): this test has no way to make it"
    continue
  fi
  start=$(date +%s)
  "$made" "$name" </dev/null
  echo "row $name ($outcome): $(($(date +%s) - start)) s"
done <<<"$rows"
# Every way to make a row is one of the list's.
for made in $(declare -F | awk '$3 ~ /^row_/ { print $3 }'); do
  name=${made#row_}
  grep -q "^${name//_/-} " <<<"$rows" || say "$made makes a row the list does not have"
done
exit $fail
