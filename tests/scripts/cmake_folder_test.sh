# The name scripts/cmake-folder.sh gives CMake for a clone: the clone itself
# below a plain name; below one CMake or ninja cannot take, a link of the
# user's own to this clone, which a second build finds with nothing to do;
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

# A small project whose objects depend on a header: built twice through the
# name given, the second build has nothing to do.
project() {
  mkdir -p "$1"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(p C)\nadd_executable(p main.c)\n' >"$1/CMakeLists.txt"
  printf '#include "a.h"\nint main(void) { return A; }\n' >"$1/main.c"
  printf '#define A 0\n' >"$1/a.h"
}
for c in '&' "'" '`' '"' ';' '#' '^' '<' '>' '*' '?' '|'; do
  clone="$work/odd/a${c}b"
  project "$clone"
  name=$(bash "$script" "$clone" 2>&1) || { say "$c: refused: $name"; continue; }
  [ "$name" = "$links/$(digest "$clone")" ] || { say "$c: given as $name, not a link in $links"; continue; }
  [ "$(readlink "$name")" = "$clone" ] || say "$c: the link leads to $(readlink "$name")"
  [ "$(bash "$script" "$clone" 2>&1)" = "$name" ] || say "$c: a second call gave another name"
  if ! (cd "$name" && cmake -G Ninja -S "$name" -B "$name/build/p" >"$work/configure.txt" 2>&1 &&
        cmake --build "$name/build/p" >"$work/build.txt" 2>&1); then
    say "$c: the project did not build through the link: $(cat "$work/configure.txt" "$work/build.txt")"
    continue
  fi
  left=$(ninja -n -C "$name/build/p" 2>&1 | grep -c '^\[')
  [ "$left" -eq 0 ] || say "$c: a second build would build $left step(s): $(ninja -n -C "$name/build/p" 2>&1)"
  touch "$clone/a.h"
  [ "$(ninja -n -C "$name/build/p" 2>&1 | grep -c '^\[')" -gt 0 ] || say "$c: a changed header builds nothing"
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
