#!/bin/sh
# A script's own server client in the running program: `orvanta -g -S` runs a
# script that opens rtwServices to a communication server on a free port,
# creates a driver, reads the default device's identification and leaves the
# connection open; SIGTERM must end the program with 0 within 5 s, and the
# server must have seen the connection closed.
# usage: orvanta_lua_rtw.sh <path to orvanta> <path to orv-commserver>
set -u
exe=$1
server=$2
root=$(mktemp -d)
spid=
cleanup() {
  if [ -n "$spid" ]; then kill -TERM "$spid" 2>/dev/null; wait "$spid" 2>/dev/null; fi
  rm -rf "$root"
}
trap cleanup EXIT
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
mkdir -p "$(dirname "$logs")/scripts"

"$server" --port 0 --udp-port 0 --log >"$root/server.out" 2>"$root/server.log" &
spid=$!
tries=0
until port=$(sed -n 's/^tcp-port //p' "$root/server.out" 2>/dev/null) && [ -n "$port" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 1200 ] || ! kill -0 $spid 2>/dev/null; then echo "the server did not start"; exit 1; fi
  sleep 0.05
done

out="$root/out.txt"
cat >"$root/s.lua" <<LUA
local o = rtwServices.new()
local opened = o.open("127.0.0.1", $port, 15000, 10000)
local base = o.createDriverBase("mdb-tcp", "ethernet", "tcp", "127.0.0.1", $port)
o.createDriver(base)
o.registerDevice(255)
local ident = o.mdbReadVirtualMemory(255, "0:76")
local low, high = orv.getIECSysTime("T#1s")
local f = io.open("$out.tmp", "w")
f:write(ident and ident[29] + ident[30] * 256 or -1, " ", orv.fireCommand("NoSuchCommand"), " ", low, " ", high,
        " ", opened)
f:close()
os.rename("$out.tmp", "$out")
LUA
"$exe" -g -S "$root/s.lua" >/dev/null 2>&1 &
pid=$!
tries=0
while [ ! -s "$out" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 $pid 2>/dev/null; then echo "the script wrote nothing"; kill -KILL $pid; exit 1; fi
  sleep 0.05
done
got=$(cat "$out")
stop $pid "rtw script" || exit 1
if [ "$got" != "8193 35067 1000000 0 0" ]; then echo "the script wrote: $got"; exit 1; fi
tries=0
until grep -q "closed: closed by the client" "$root/server.log"; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ]; then echo "the server did not see the connection closed:"; cat "$root/server.log"; exit 1; fi
  sleep 0.05
done
exit 0
