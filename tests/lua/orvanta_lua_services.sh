#!/bin/sh
# The script interface in the running program: `orvanta -g -S` runs a script
# that fires commands by name, converts an IEC time and opens, polls and
# closes a (hidden) user panel, then the shipped example script; SIGTERM must
# end the program with 0 within 5 s.
# usage: orvanta_lua_services.sh <path to orvanta> <example script>
set -u
exe=$1
example=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export ORVANTA_ROOT="$root"
unset ORVANTA_REGISTRY DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

stop() {  # stop <pid> <what>
  kill -TERM "$1"
  tries=0
  while kill -0 "$1" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then
      echo "$2: still running 5 s after SIGTERM"
      kill -KILL "$1"
      wait "$1"
      return 1
    fi
    sleep 0.05
  done
  wait "$1"
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "$2: exit code $rc after SIGTERM"
    return 1
  fi
  return 0
}

await() {  # await <file> <pid>
  tries=0
  while [ ! -s "$1" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ] || ! kill -0 "$2" 2>/dev/null; then return 1; fi
    sleep 0.05
  done
  return 0
}

# A first start lays out the data folders, as a user's first start does.
"$exe" -g >/dev/null 2>&1 &
pid=$!
tries=0
until logs=$(find "$root" -type d -name Logs 2>/dev/null | head -1) && [ -n "$logs" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ]; then echo "no data folder appeared"; kill -KILL $pid; exit 1; fi
  sleep 0.05
done
stop $pid "first start" || exit 1
# A script runs once the program's scripts folder exists beside its logs.
mkdir -p "$(dirname "$logs")/scripts"

out="$root/out.txt"
cat >"$root/s.lua" <<LUA
local low, high = orv.getIECSysTime("T#1s")
local opened = openUserPanel("EDIT>NAME=who,TEXT=me\nBUTTON>TEXT=OK")
local values, clicked = getUserPanelStatus()
local f = io.open("$out.tmp", "w")
f:write(orv.fireCommand("NoSuchCommand"), " ", low, " ", high, " ", opened, " ", values.who, " ", clicked, " ",
        closeUserPanel(), " ", closeUserPanel())
f:close()
os.rename("$out.tmp", "$out")
LUA
"$exe" -g -S "$root/s.lua" >/dev/null 2>&1 &
pid=$!
if ! await "$out" $pid; then echo "the script wrote nothing"; kill -KILL $pid; exit 1; fi
got=$(cat "$out")
stop $pid "services script" || exit 1
if [ "$got" != "35067 1000000 0 0 me 0 0 -1" ]; then echo "the script wrote: $got"; exit 1; fi

# The example prints; its last line is the greeting from the panel.
ORV_LUA_STDOUT=1 "$exe" -g -S "$example" >"$root/example.txt" 2>&1 &
pid=$!
tries=0
until grep -q "hello, world" "$root/example.txt" 2>/dev/null; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 $pid 2>/dev/null; then
    echo "the example did not greet:"
    cat "$root/example.txt"
    kill -KILL $pid 2>/dev/null
    exit 1
  fi
  sleep 0.05
done
stop $pid "example script" || exit 1
exit 0
