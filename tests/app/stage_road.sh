#!/bin/sh
# What ./run.sh gives a fresh clone: in an empty build folder, configured as
# run.sh configures and built for the targets run.sh builds, the stage holds
# every file the installation holds, and the road runs from it: the staged
# server, a hidden start without a project (which says how to open one), and
# the staged road script, every answer of which is 0 with no failure on stderr.
# As a script user meets it, too: the script in a folder whose name is not
# ASCII, a missing script (one line, status 1, by itself), a second hidden
# start after the road (the road's copy is no start project), and the road
# through a server the program starts itself on the environment's port,
# which says nothing on the road's output and is gone after it, from the
# stage and from installations below folders of the names users give them.
# The clone is built below a folder whose name holds blanks, a quote, a comma and a
# letter outside ASCII, as a desktop's folders are named, and below one with
# what shells, globs, XML, the linker's map and batch files take for their own
# (& [ ] % $ `): every custom command, glob and tool of the build takes its
# paths as they stand. run.sh works
# through a link to it, gives CMake a folder whose name holds a double quote
# (which CMake takes for its syntax) through a link of a plain name, and
# refuses by name a folder with a backslash or a letter outside Windows-1252,
# which the program cannot run below. The tests that preload a library of
# the build run there too.
# usage: stage_road.sh <source folder> [<ccache folder> [<preset>]]
# The clone's build folder has the same name below it as the source folder's
# own (build/<preset>), so that its compiles are the cache's hits of the same
# compiles there. A preset given
# configures it instead of run.sh's (the sanitizer build walks the road with
# a program built as it is).
set -u
src=$1
[ $# -ge 2 ] && [ -n "$2" ] && export CCACHE_DIR="$2"
preset=
[ $# -ge 3 ] && preset=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-stage-XXXXXX")
clone="$work/Área de Trabalho/it's My Apps, 2027/Tom & Jerry [50%] \$HOME \`id\`/orvanta"
server=
started=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  # The number the presence file named, while it is still the server's: one
  # that ended has left it to whatever process came next.
  [ -n "$started" ] && tr '\0' ' ' <"/proc/$started/cmdline" 2>/dev/null | grep -q "orv-commserver" &&
    kill "$started" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
say() { echo "$*"; fail=1; }

# The lines of run.sh that configure and build, taken as they stand.
configure=$(sed -n 's/^ *cmake --preset \([A-Za-z0-9_-]*\) .*/\1/p' "$src/run.sh" | head -n 1)
targets=$(sed -n 's/^ *cmake --build --preset [A-Za-z0-9_-]* --target //p' "$src/run.sh" | head -n 1)
if [ -z "$configure" ] || [ -z "$targets" ]; then
  echo "run.sh no longer configures with a preset and builds named targets"
  exit 1
fi
[ -n "$preset" ] && configure=$preset
# The build folder of the same name below the clone as the source folder's
# own: the cache takes paths below the source folder as relative ones, and
# every generated header's folder and object's name is then the same, so
# the road's builds are the hits of the main build's compiles. Below another
# name (build/stagecheck) they missed, and the road compiled all twice.
build="$clone/build/$configure"
# What each compile of the builds below took from the cache, one record a
# compile (ccache's own log, apart from the counters of the cache it shares).
export CCACHE_STATSLOG="$work/ccache-stats.log"
# Says in one line how many compiles of the builds named $1 missed the cache
# since it last said so, and the first ones that did: the builds take most of
# this test's time, and compiled anew most of its limit.
say_cache() {
  [ -f "$CCACHE_STATSLOG" ] || return 0
  awk -v what="$1" '
    function count() {
      if (file == "") return
      n++
      if (!hit) { missed++; if (missed <= 5) names = names " " file }
    }
    /^# / { count(); file = substr($0, 3); hit = 0; next }
    /^(direct|preprocessed)_cache_hit$/ { hit = 1 }
    END {
      count()
      printf "%s: %d of %d compiles missed the cache%s\n", what, missed, n, missed ? " (" substr(names, 2) (missed > 5 ? " ..." : "") ")" : ""
    }' "$CCACHE_STATSLOG"
  mv "$CCACHE_STATSLOG" "$CCACHE_STATSLOG.said"
}

# run.sh as a user starts it, up to its first step (a stand-in deps.sh that
# says where it was run): through a link from another folder, from a folder
# named "My Apps" with its quotes, and from one with a backslash.
mkdir -p "$work/bin"
for at in "$work/linked" "$work/quoted/\"My Apps\"" "$work/back\\slash" "$work/日本語"; do
  mkdir -p "$at/scripts"
  cp "$src/run.sh" "$at/run.sh"
  cp "$src/scripts/cmake-folder.sh" "$src/scripts/environment.sh" "$at/scripts/"
  printf '#!/bin/sh\necho "deps.sh in $(pwd -P) as $(pwd)"\nexit 3\n' >"$at/scripts/deps.sh"
  chmod +x "$at/scripts/deps.sh"
done
ln -s "$work/linked/run.sh" "$work/bin/orvanta"
said=$(cd "$work/bin" && ./orvanta 2>&1)
[ "$said" = "deps.sh in $work/linked as $work/linked" ] || say "run.sh through a link did not find its clone: $said"
said=$("$work/quoted/\"My Apps\"/run.sh" 2>&1)
case "$said" in
  "deps.sh in $work/quoted/\"My Apps\" as "*\"*) say "run.sh gave CMake the double quote: $said" ;;
  "deps.sh in $work/quoted/\"My Apps\" as "*) ;;
  *) say "run.sh below a double quote did not work through a link: $said" ;;
esac
said=$("$work/back\\slash/run.sh" 2>&1)
status=$?
case "$said" in
  "run.sh: the clone's folder $work/back\\slash holds a backslash"*) [ $status -eq 1 ] || say "run.sh below a backslash ended with $status" ;;
  *) say "run.sh below a backslash did not refuse its folder by name: $said" ;;
esac
# Nor can it run below a letter its texts (Windows-1252) cannot hold: refused
# before the build, which would fail at its first tool writing below it.
said=$("$work/日本語/run.sh" 2>&1)
status=$?
case "$said" in
  "run.sh: the clone's folder $work/日本語 holds letters the program's texts (Windows-1252) cannot hold"*)
    [ $status -eq 1 ] || say "run.sh below 日本語 ended with $status" ;;
  *) say "run.sh below 日本語 did not refuse its folder by name: $said" ;;
esac
# The link below a double quote is a whole path whatever the cache folder's
# variables say: a relative XDG_CACHE_HOME is passed over, and a relative or
# blank HOME is refused by name; no folder is made where run.sh was started.
mkdir -p "$work/start"
for env in "XDG_CACHE_HOME=cache" "HOME=home" "HOME= " "HOME="; do
  said=$(cd "$work/start" && env -u XDG_CACHE_HOME "$env" "$work/quoted/\"My Apps\"/run.sh" 2>&1)
  status=$?
  case "$env:$said" in
    XDG*:"deps.sh in $work/quoted/\"My Apps\" as $HOME/.cache/orvanta/clones/"*) ;;
    HOME*:"run.sh: the clone's folder $work/quoted/\"My Apps\" holds"*"but HOME is"*)
      [ $status -eq 1 ] || say "run.sh with $env ended with $status" ;;
    *) say "run.sh below a double quote with $env: $said" ;;
  esac
  [ -z "$(ls -A "$work/start")" ] || say "run.sh with $env made $(ls -A "$work/start") in its start folder"
done

# The tests that preload a library of the build (run at the end): one of
# each library's, since every test of a program hands its library to the
# loader through the same entry (PreloadEntry); the kills at every moment
# of a save, an ending and a recovery, some minutes of program starts on
# two cores, run from the main build's folder already.
ui_preloading='SaveKilledRunTest.ASaveLandedAndThenReplacedByAnotherLeavesTheChangesOffered:HostileNeighbourServer.AnotherUsersServerOnThePortIsNeverTakenForTheUsers'
sys_preloading='SocketOwner.*'

# The working tree as it stands, with the Lua source deps.sh fetched.
sh "$(dirname "$0")/../support/copy_tree.sh" "$src" "$clone" || exit 1
# The two test programs the preloading tests below run are built for those
# tests alone: only their files are compiled, which miss the cache (the
# clone's paths are compiled into them) where the rest of the build hits.
if ! cmake --preset "$configure" -S "$clone" -B "$build" \
  "-DORV_BUILT_FOR_test_ui_main=$ui_preloading" "-DORV_BUILT_FOR_test_sys=$sys_preloading" >"$work/configure.txt" 2>&1; then
  cat "$work/configure.txt"
  exit 1
fi
# shellcheck disable=SC2086
if ! cmake --build "$build" -j4 --target $targets >"$work/build.txt" 2>&1; then
  tail -n 40 "$work/build.txt"
  exit 1
fi
# The test tree's own custom steps too, which test.sh builds there.
if ! cmake --build "$build" -j4 --target orv_test_transport_library >"$work/build-tests.txt" 2>&1; then
  tail -n 20 "$work/build-tests.txt"
  say "the test tree's custom steps do not build below $clone"
fi

say_cache "the stage build"

# The installation is the list of what the program and its tools open: each
# of its files must have been built and staged.
if ! cmake --install "$build" --prefix "$work/installed" >"$work/install.txt" 2>&1; then
  tail -n 20 "$work/install.txt"
  say "the installation needs files the stage build did not make"
fi
stage="$build/stage"
missing=$(cd "$work/installed" 2>/dev/null && find . \( -type f -o -type l \) | while read -r f; do
  [ -e "$stage/$f" ] || [ -L "$stage/$f" ] || echo "$f"
done)
[ -z "$missing" ] || say "installed but not staged: $missing"

program=$(find "$stage" -name orvanta -type f -perm -u+x | head -n 1)
if [ -z "$program" ]; then
  echo "no program in the stage"
  exit 1
fi
folder=$(dirname "$program")

# The staged server on a port of the system's choosing, which it names.
printf '[device]\naddress=255\n' >"$work/devices"
"$folder/orv-commserver" --port 0 --udp-port 0 --device-file "$work/devices" --log >"$work/server.log" 2>&1 &
server=$!
port=
i=0
while [ $i -lt 600 ] && { [ -z "$port" ] || [ -z "$udp" ]; } && kill -0 "$server" 2>/dev/null; do
  port=$(sed -n 's/^tcp-port \([0-9]*\)$/\1/p' "$work/server.log")
  udp=$(sed -n 's/^udp-port \([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && [ -n "$udp" ] || sleep 0.1
  i=$((i + 1))
done
if [ -z "$port" ]; then
  cat "$work/server.log"
  echo "the staged server named no port"
  exit 1
fi

# A hidden start without arguments, named $1, until it says that no project
# is open (bounded), then ended.
start_without_project() {
  "$program" -g >"$work/$1.out" 2>"$work/$1.err" &
  hidden=$!
  i=0
  while [ $i -lt 1200 ] && ! grep -q "No project is open" "$work/$1.err" && kill -0 "$hidden" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
  kill "$hidden" 2>/dev/null
  wait "$hidden" 2>/dev/null
}

# A hidden start without a project lays out the environment and says in one
# line that no project is open and how to open one.
start_without_project first
lines=$(grep -c "No project is open" "$work/first.err")
[ "$lines" = 1 ] || { cat "$work/first.err"; say "a hidden start without a project said $lines times that none is open"; }
grep "No project is open" "$work/first.err" | grep -q -- "-S" ||
  say "the hidden start does not say how to open a project"

# A missing script: one line saying so and status 1, without anybody ending
# the program (the bound is only there for a program that waits for ever).
missing="$work/nada.lua"
timeout 60 "$program" -g -S "$missing" >"$work/missing.out" 2>"$work/missing.err"
rc=$?
[ "$rc" = 1 ] || say "a hidden start with a missing script exited with $rc"
grep -q "^Script file $missing not found\$" "$work/missing.err" || { cat "$work/missing.err"; say "a missing script was not named in one line"; }

# Checks a road's answers and output; $1 names the run, $2 the port.
check_road() {
  for command in MaLoadProject MaEnvCommAlways MaCompileApp MaConnect MaLoadApp MaActiveCtrl MaDeviceSetClock; do
    grep -q "^$command 0\$" "$work/$1.out" || say "$1: $command did not answer 0"
  done
  grep -q "^road done\$" "$work/$1.out" || say "$1: the road did not finish"
  grep -q "communication server [a-z0-9.]*:$2\$" "$work/$1.out" || say "$1: the road did not use the server at port $2"
  if grep -i -E "falha|fail|erro|n.o espec.fic|unspecified" "$work/$1.err"; then
    say "$1: the road's stderr holds failure text"
  fi
}

# The road, with the port given on the command line, its script in a folder
# whose name holds letters outside ASCII.
mkdir "$work/estação"
cp "$folder/examples/road.lua" "$work/estação/road ação.lua"
timeout 300 "$program" -g -p "$port" -S "$work/estação/road ação.lua" >"$work/road.out" 2>"$work/road.err"
rc=$?
[ "$rc" = 0 ] || say "the road's program exited with $rc"
check_road road "$port"
grep -q "device 255: application started" "$work/server.log" || say "the device never started the application"

# After the road the environment has no start project: its working copy is
# the script's, not the user's.
start_without_project second
grep -q "No project is open" "$work/second.err" || { cat "$work/second.err"; say "a second hidden start after the road did not say that no project is open"; }
if grep -q "orvanta-road-" "$work/second.err"; then
  say "a second hidden start after the road opened the road's working copy"
fi

# The road through a server the program starts itself: registered as run.sh
# registers it, on the port the environment was given and the search port
# the program looks at (the hand-started server's, now free).
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
server=
installation=$(sed -n 's/^ORV_INSTALLATION:STRING=//p' "$build/CMakeCache.txt")
installation=${installation:-DEV_INSTALL}
presence="$ORVANTA_ROOT/run/TZEL_RTW.presence"
# Whether process $1 runs: an ended one may stay a zombie until this test's
# runner, which adopts orphans, reaps it.
running() {
  [ -r "/proc/$1/stat" ] && ! sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | grep -q '^Z'
}
# The road from the program in folder $2, through the server registered from
# there; $1 names the run.
road_through_registered() {
  "$2/orv-commserver" --register "$installation" >/dev/null || say "$1: the server did not register"
  ORVANTA_SEARCH_TARGET="127.0.0.1:$udp" timeout 300 "$2/orvanta" -g -p "$port" -S "$2/examples/road.lua" \
    >"$work/$1.out" 2>"$work/$1.err"
  rc=$?
  [ "$rc" = 0 ] || say "$1: the road through the program's own server exited with $rc"
  check_road "$1" "$port"
  if grep -q -E "^(tcp|udp)-port" "$work/$1.out"; then
    say "$1: the server the program started wrote on the road's output"
  fi
  started=$(cat "$presence" 2>/dev/null)
  if [ -z "$started" ]; then
    say "$1: the program started no server"
  else
    i=0
    while [ $i -lt 600 ] && running "$started"; do
      sleep 0.1
      i=$((i + 1))
    done
    if running "$started"; then say "$1: the server the program started outlived it"; else started=; fi
  fi
}
road_through_registered own "$folder"
runs="road own"

# The same road from an installation below folders of the names users give
# them: their desktop folder in Portuguese, a quote, the euro sign (a byte of
# Windows-1252 outside Latin-1). A name the program's texts cannot hold is
# refused by name, by the program and by the server's registration alike,
# and nothing is registered under another name; so is a name with a line
# break, which the build's command files cannot carry. Each is a copy of
# the stage (links where the file system allows them).
n=0
broken="line
break"
for name in "Área de Trabalho" "Prüfung's" "Büro € 5" "Рабочий стол" "$broken"; do
  n=$((n + 1))
  mkdir -p "$work/at$n/$name"
  cp -al "$stage" "$work/at$n/$name/orvanta" 2>/dev/null || cp -a "$stage" "$work/at$n/$name/orvanta"
  there="$work/at$n/$name/orvanta/${folder#"$stage/"}"
  if [ "$name" != "Рабочий стол" ] && [ "$name" != "$broken" ]; then
    road_through_registered "at$n" "$there"
    runs="$runs at$n"
    continue
  fi
  # The refusals show the line break as \x0a, the lines staying one line each.
  shown=$(printf '%s' "$there" | sed -n '1h;1!H;${g;s/\n/\\x0a/g;p}')
  why="holds characters"
  [ "$name" = "$broken" ] && why="holds a line break"
  "$there/orv-commserver" --register "$installation" >"$work/at$n.out" 2>"$work/at$n.err"
  rc=$?
  [ "$rc" = 2 ] || say "at$n: a server in a folder the program cannot name registered ($rc)"
  grep -q -F "orv-commserver: its own file $shown/orv-commserver $why" "$work/at$n.err" ||
    { cat "$work/at$n.err"; say "at$n: the server's refusal does not name its folder"; }
  grep -q -F -e "Рабочий" -e "??" "$ORVANTA_ROOT/registry/HKEY_LOCAL_MACHINE.reg" &&
    say "at$n: the refused folder reached the registry"
  timeout 60 "$there/orvanta" -g -S "$there/examples/road.lua" >"$work/at$n.out" 2>"$work/at$n.err"
  rc=$?
  [ "$rc" = 1 ] || say "at$n: the program in a folder it cannot name exited with $rc"
  grep -q -F "The program's folder $shown/ $why" "$work/at$n.err" ||
    { cat "$work/at$n.err"; say "at$n: the program's refusal does not name its folder"; }
done

# The tests that hand the build's own paths to a list the loader splits at
# blanks and colons (LD_PRELOAD), run from the clone below its blanks: each
# gives its path in a form that cannot split. The sanitizer build has no
# window tests and preloads nothing.
if [ -z "$preset" ]; then
  cmake --build "$build" -j4 --target orv-isolated-run test_sys orv_test_no_tcp_diag test_ui_main >"$work/build-split.txt" 2>&1
  built=$?
  say_cache "the preloading tests' build"
  if [ $built = 0 ]; then
    ctest --test-dir "$build" -R '^sys[.]socket_owner_without_tcp_diag$' --no-tests=error >"$work/split-sys.txt" 2>&1 ||
      { tail -n 30 "$work/split-sys.txt"; say "the preloading entry of test_sys fails below $clone"; }
    QT_QPA_PLATFORM=offscreen "$build/tests/test_ui_main" \
      "--gtest_filter=$ui_preloading" \
      >"$work/split-ui.txt" 2>&1 ||
      { grep -A 8 -e '^\[  FAILED' -e ': Failure' "$work/split-ui.txt" | head -n 60; say "the preloading window tests fail below $clone"; }
  else
    tail -n 20 "$work/build-split.txt"
    say "the preloading tests do not build below $clone"
  fi
fi

if [ $fail != 0 ]; then
  for run in $runs; do
    echo "--- $run stdout"; cat "$work/$run.out"
    echo "--- $run stderr"; cat "$work/$run.err"
  done
  echo "--- server log"; tail -n 30 "$work/server.log"
fi
exit $fail
