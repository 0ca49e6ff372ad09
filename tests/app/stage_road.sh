#!/bin/sh
# What ./run.sh gives a fresh clone: in an empty build folder, configured as
# run.sh configures and built for the targets run.sh builds, the stage holds
# every file the installation holds, and the road runs from it: the staged
# server, a hidden start without a project (which says how to open one), and
# the staged road script, every answer of which is 0 with no failure on stderr.
# usage: stage_road.sh <source folder> <build folder> [<ccache folder> [<preset>]]
# The build folder lies beside the test's own, at the same depth, so that its
# compiles are the cache's hits of the same compiles there. A preset given
# configures it instead of run.sh's (the sanitizer build walks the road with
# a program built as it is).
set -u
src=$1
build=$2
[ $# -ge 3 ] && [ -n "$3" ] && export CCACHE_DIR="$3"
preset=
[ $# -ge 4 ] && preset=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-stage-XXXXXX")
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work" "$build"
}
trap cleanup EXIT
fail=0
say() { echo "$*"; fail=1; }

# The lines of run.sh that configure and build, taken as they stand.
configure=$(sed -n 's/^cmake --preset \([A-Za-z0-9_-]*\) .*/\1/p' "$src/run.sh" | head -n 1)
targets=$(sed -n 's/^cmake --build --preset [A-Za-z0-9_-]* --target //p' "$src/run.sh" | head -n 1)
if [ -z "$configure" ] || [ -z "$targets" ]; then
  echo "run.sh no longer configures with a preset and builds named targets"
  exit 1
fi
[ -n "$preset" ] && configure=$preset
rm -rf "$build"
if ! cmake --preset "$configure" -S "$src" -B "$build" >"$work/configure.txt" 2>&1; then
  cat "$work/configure.txt"
  exit 1
fi
# shellcheck disable=SC2086
if ! cmake --build "$build" -j4 --target $targets >"$work/build.txt" 2>&1; then
  tail -n 40 "$work/build.txt"
  exit 1
fi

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
while [ $i -lt 600 ] && [ -z "$port" ] && kill -0 "$server" 2>/dev/null; do
  port=$(sed -n 's/^tcp-port \([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] || sleep 0.1
  i=$((i + 1))
done
if [ -z "$port" ]; then
  cat "$work/server.log"
  echo "the staged server named no port"
  exit 1
fi

# A hidden start without a project lays out the environment and says in one
# line that no project is open and how to open one.
"$program" -g >"$work/first.out" 2>"$work/first.err" &
first=$!
i=0
while [ $i -lt 1200 ] && ! grep -q "No project is open" "$work/first.err" && kill -0 "$first" 2>/dev/null; do
  sleep 0.1
  i=$((i + 1))
done
kill "$first" 2>/dev/null
wait "$first" 2>/dev/null
lines=$(grep -c "No project is open" "$work/first.err")
[ "$lines" = 1 ] || { cat "$work/first.err"; say "a hidden start without a project said $lines times that none is open"; }
grep "No project is open" "$work/first.err" | grep -q -- "-S" ||
  say "the hidden start does not say how to open a project"

# The road, with the port given on the command line.
timeout 300 "$program" -g -p "$port" -S "$folder/examples/road.lua" >"$work/road.out" 2>"$work/road.err"
rc=$?
[ "$rc" = 0 ] || say "the road's program exited with $rc"
for command in MaLoadProject MaEnvCommAlways MaCompileApp MaConnect MaLoadApp MaActiveCtrl MaDeviceSetClock; do
  grep -q "^$command 0\$" "$work/road.out" || say "$command did not answer 0"
done
grep -q "^road done\$" "$work/road.out" || say "the road did not finish"
grep -q "communication server [a-z0-9.]*:$port\$" "$work/road.out" || say "the road did not use the server at port $port"
if grep -i -E "falha|fail|erro|n.o espec.fic|unspecified" "$work/road.err"; then
  say "the road's stderr holds failure text"
fi
grep -q "device 255: application started" "$work/server.log" || say "the device never started the application"
if [ $fail != 0 ]; then
  echo "--- road stdout"; cat "$work/road.out"
  echo "--- road stderr"; cat "$work/road.err"
  echo "--- server log"; tail -n 30 "$work/server.log"
fi
exit $fail
