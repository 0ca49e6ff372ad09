# The name scripts/cmake-folder.sh gives CMake for a clone: the clone itself
# below a plain name; below one CMake or ninja cannot take, a link of the
# user's own to this clone; below every name the README accepts, ./run.sh
# run twice builds nothing the second time;
# anything else at the link's name, a cache folder others may replace, a
# cache that cannot be made or whose own name the build cannot take either,
# and a clone moved away from its build folders
# refused by name, in the words of the command the user ran.
# usage: sh cmake_folder_test.sh <scripts/cmake-folder.sh>
script=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail=0
say() { echo "$*"; fail=1; }
cache=$work/cache
export XDG_CACHE_HOME="$cache"
links=$cache/orvanta/clones
digest() { printf '%s' "$1" | sha256sum | cut -d ' ' -f 1; }

# Plain names, blanks and $ among them, are CMake's as they stand.
for name in plain "with blank" "a,b+c=d@e" "Área de Trabalho" "[50%] (x) {y} ~z! \$HOME"; do
  mkdir -p "$work/plain/$name"
  said=$(bash "$script" "$work/plain/$name" 2>&1)
  [ "$said" = "$work/plain/$name" ] || say "$name: given as $said"
done
[ ! -e "$links" ] || say "a plain name made links: $(ls "$links")"

# A small clone walked by the real ./run.sh: the road's own scripts, the
# presets' build folder, a stage target that makes the program it starts,
# and objects that depend on a header. The set-up is the clone's to do and
# is left out here.
road=$(cd "$(dirname "$script")/.." && pwd)
clone_at() {
  mkdir -p "$1/scripts"
  cp "$road/run.sh" "$1/run.sh"
  cp "$script" "$1/scripts/cmake-folder.sh"
  cp "$road/scripts/environment.sh" "$1/scripts/environment.sh"
  printf '#!/bin/sh\nexit 0\n' >"$1/scripts/deps.sh"
  chmod +x "$1/run.sh" "$1/scripts/cmake-folder.sh" "$1/scripts/deps.sh"
  cat >"$1/CMakePresets.json" <<'PRESETS'
{"version": 6,
 "configurePresets": [{"name": "default", "generator": "Ninja", "binaryDir": "${sourceDir}/build/default"}],
 "buildPresets": [{"name": "default", "configurePreset": "default"}]}
PRESETS
  cat >"$1/CMakeLists.txt" <<'LISTS'
cmake_minimum_required(VERSION 3.25)
project(p C)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stage/Pendrel/Orvanta_Pack/19.0/DEV_INSTALL/Orvanta)
add_executable(orvanta main.c)
add_executable(orv-commserver main.c)
add_custom_target(stage)
add_dependencies(stage orvanta orv-commserver)
LISTS
  printf '#include "a.h"\nint main(void) { return A; }\n' >"$1/main.c"
  printf '#define A 0\n' >"$1/a.h"
}
# The steps a build's output says it ran; ninja's check of its globs and of
# CMake's own files, which runs every time, is "[0/n]".
steps() { grep -c '^\[[1-9]' "$1"; }
# Every folder name the README accepts, and the characters ninja would split
# a dependency file at: ./run.sh twice below each, the second builds nothing,
# a changed header is built again.
for name in "with blank" "it's" 'a"b' 'a;b' 'a#b' 'Tom & Jerry' 'a`id`b' '$HOME' '[50%]' "Área de Trabalho" \
            "Prüfung, 2027" "Tom & Jerry [50%] \$HOME \`id\`" '^' '<' '>' '*' '?' '|'; do
  clone="$work/road/$name/orvanta"
  clone_at "$clone"
  for run in 1 2; do
    (cd "$work" && "$clone/run.sh" -g -X MaCloseApp) >"$work/run$run.txt" 2>&1 ||
      { say "$name: run $run ended $?: $(cat "$work/run$run.txt")"; continue 2; }
  done
  [ "$(steps "$work/run1.txt")" -gt 0 ] || say "$name: the first run built nothing: $(cat "$work/run1.txt")"
  [ "$(steps "$work/run2.txt")" -eq 0 ] || say "$name: the second run built again: $(cat "$work/run2.txt")"
  # stdout is the program's alone (this one says nothing): the build's and
  # the set-up's lines went into what a script or a pipe read of it.
  if [ "$name" = "with blank" ]; then
    (cd "$work" && "$clone/run.sh" -g -X MaCloseApp 2>/dev/null) >"$work/stdout.txt"
    [ ! -s "$work/stdout.txt" ] || say "run.sh wrote on the program's stdout: $(cat "$work/stdout.txt")"
  fi
  touch "$clone/a.h"
  (cd "$work" && "$clone/run.sh" -g -X MaCloseApp) >"$work/run3.txt" 2>&1
  [ "$(steps "$work/run3.txt")" -gt 0 ] || say "$name: a changed header built nothing: $(cat "$work/run3.txt")"
  # Through a link exactly where CMake or ninja cannot take the name.
  given=$(bash "$script" "$clone" 2>&1)
  case "$name" in
    "with blank" | '$HOME' | '[50%]' | "Área de Trabalho" | "Prüfung, 2027") expected=$clone ;;
    *) expected=$links/$(digest "$clone") ;;
  esac
  [ "$given" = "$expected" ] || say "$name: given as $given, not $expected"
  [ "$given" = "$clone" ] || [ "$(readlink "$given")" = "$clone" ] || say "$name: the link leads to $(readlink "$given")"
  rm -rf "$work/road"
done

# Whatever else stands at the link's name is refused by name, with what to do.
clone="$work/taken/it's"
mkdir -p "$clone"
link=$links/$(digest "$clone")
expect() {  # <case> <said> <status> <text the refusal holds>...
  local what=$1 said=$2 status=$3
  shift 3
  [ "$status" -eq 1 ] || say "$what: ended with $status: $said"
  case "$said" in
    "test.sh: "*) ;;
    *) say "$what: not said as test.sh's: $said" ;;
  esac
  for text in "$@"; do
    case "$said" in
      *"$text"*) ;;
      *) say "$what: \"$text\" not said: $said" ;;
    esac
  done
}
mkdir -p "$link/scripts"
said=$(bash "$script" "$clone" test.sh 2>&1)
expect "a folder at the name" "$said" $? "$link" "folder" "rm -r '$link'"
rm -rf "$link"
ln -s "$work/taken/another" "$link"
said=$(bash "$script" "$clone" test.sh 2>&1)
expect "another clone's link" "$said" $? "$link" "$work/taken/another" "rm '$link'"
[ "$(readlink "$link")" = "$work/taken/another" ] || say "another clone's link was taken over"
rm "$link"
if [ "$(id -u)" -eq 0 ] && ln -s "$clone" "$link" && chown -h 65534:65534 "$link" 2>/dev/null; then
  said=$(bash "$script" "$clone" test.sh 2>&1)
  expect "another user's link" "$said" $? "$link" "another user's"
  rm "$link"
  # Another user's folder planted where the links are made.
  mv "$cache/orvanta" "$work/mine"
  mkdir -m 0700 "$cache/orvanta" && chown 65534:65534 "$cache/orvanta"
  said=$(bash "$script" "$clone" test.sh 2>&1)
  expect "another user's cache folder" "$said" $? "$cache/orvanta" "another user's" "XDG_CACHE_HOME"
  rm -rf "$cache/orvanta"
  mv "$work/mine" "$cache/orvanta"
else
  echo "another user's link and folder: not tried, only root can give them to another user"
fi
# A cache folder others may write into (no sticky bit): anyone could put
# their own folder at the link's name.
mkdir -m 0777 "$work/shared" && chmod 0777 "$work/shared"
said=$(XDG_CACHE_HOME="$work/shared/cache" bash "$script" "$clone" test.sh 2>&1)
expect "a cache below a folder all may write" "$said" $? "$work/shared" "XDG_CACHE_HOME"
[ ! -e "$work/shared/cache" ] || say "a cache below a folder all may write was made"
# A link on the cache's way is taken only as the user's or root's, and
# what it leads to is judged as the rest of the way: another user may turn
# theirs elsewhere at any moment, and a folder others may replace is no
# safer behind a link.
mkdir -m 0700 "$work/own"
ln -s "$work/own" "$work/own link"
said=$(XDG_CACHE_HOME="$work/own link" bash "$script" "$clone" test.sh 2>&1)
[ "$said" = "$work/own link/orvanta/clones/$(digest "$clone")" ] || say "a cache behind a link of the user's: $said"
ln -s "$work/shared/inner" "$work/link to shared"
mkdir -m 0700 "$work/shared/inner"
said=$(XDG_CACHE_HOME="$work/link to shared" bash "$script" "$clone" test.sh 2>&1)
expect "a link into a folder all may write" "$said" $? "$work/shared" "XDG_CACHE_HOME"
[ ! -e "$work/shared/inner/orvanta" ] || say "a cache behind a link into a folder all may write was made"
if [ "$(id -u)" -eq 0 ] && ln -s "$work/own" "$work/their link" && chown -h 65534:65534 "$work/their link" 2>/dev/null; then
  said=$(XDG_CACHE_HOME="$work/their link" bash "$script" "$clone" test.sh 2>&1)
  expect "another user's link on the way" "$said" $? "$work/their link" "another user's" "XDG_CACHE_HOME"
else
  echo "another user's link on the cache's way: not tried, only root can give a link to another user"
fi
# A HOME whose cache cannot be made names the folder and what to set.
said=$(env -u XDG_CACHE_HOME HOME=/dev/null/home bash "$script" "$clone" test.sh 2>&1)
expect "a home that cannot hold a cache" "$said" $? "/dev/null/home" "XDG_CACHE_HOME"
# A cache whose own name the build or the program cannot take would only
# move the fault to the link: refused naming it and what to set, nothing made.
for odd in "a&b" "a;b" "a\\b" "日本"; do
  said=$(XDG_CACHE_HOME="$work/odd cache/$odd" bash "$script" "$clone" test.sh 2>&1)
  expect "a cache below $odd" "$said" $? "$work/odd cache/$odd/orvanta/clones" "XDG_CACHE_HOME"
  [ ! -e "$work/odd cache" ] || say "a cache below $odd was made"
done
# A clone moved away from its build folder: said before CMake says it.
ln -s "$clone" "$link"
mkdir -p "$clone/build/default"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$work/old/place" >"$clone/build/default/CMakeCache.txt"
said=$(bash "$script" "$clone" test.sh 2>&1)
expect "a moved clone" "$said" $? "$work/old/place" "$clone/build/default" "rm -r"
# The remedy is pasted into a shell: it removes the build folder and
# nothing else, whatever quotes the clone's name holds.
remedy=$(printf '%s' "$said" | tr '\n' ' ' | sed -n 's/.*remove the folder (\(rm -r .*\)) and run again.*/\1/p')
words=$(sh -c 'eval "set -- $1" && printf "%s\n" "$@"' sh "$remedy" 2>&1)
[ "$words" = "rm
-r
$clone/build/default" ] || say "the moved clone's remedy $remedy reads as: $words"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$link" >"$clone/build/default/CMakeCache.txt"
[ "$(bash "$script" "$clone" test.sh 2>&1)" = "$link" ] || say "a clone's own build folder was refused"
# Every spelling of the cache names the one link, which the build folder knows.
for spelled in "$cache/" "$work//cache" "$work/nowhere/../cache"; do
  said=$(XDG_CACHE_HOME="$spelled" bash "$script" "$clone" test.sh 2>&1)
  [ "$said" = "$link" ] || say "the cache spelled $spelled: $said"
done
[ ! -e "$work/nowhere" ] || say "a cache spelled through $work/nowhere made that folder"

# The name the refusals begin with is the command's the user ran.
said=$(bash "$script" "$work/back\\slash" run.sh 2>&1)
case "$said" in
  "run.sh: the clone's folder $work/back\\slash holds a backslash"*) ;;
  *) say "a backslash not refused as run.sh's: $said" ;;
esac
exit $fail
