#!/bin/sh
# Runs Lua scripts through `orvanta -g -S` in a private folder tree: a script
# that writes what the 32-bit Lua, DateTime, globals and Scripts give (texts in
# UTF-8), then a script that never ends; SIGTERM must end the program with 0 in
# 5 s each time. Then a script that closes the program from inside a command
# ends with it, and says so; last, a program killed outright leaves none of
# its script's programs running, in a session of their own or not.
# usage: orvanta_lua_script.sh <path to orvanta>
set -u
exe=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export ORVANTA_ROOT="$root"
unset ORVANTA_REGISTRY DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# Ends the program with SIGTERM and expects exit code 0 within 5 s.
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

# Waits up to 30 s for a file to appear.
await() {  # await <file> <pid>
  tries=0
  while [ ! -s "$1" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ] || ! kill -0 "$2" 2>/dev/null; then return 1; fi
    sleep 0.05
  done
  return 0
}

# A first start lays out the data folders; the scripts folder goes beside its logs.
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

out="$root/out.txt"
cat >"$root/t.lua" <<LUA
print("printed line")
local f = io.open("$out.tmp", "w")
local a, b = Scripts.Run("nope")
f:write(tostring(math.maxinteger), " ", tostring(1/3), " ", tostring(DateTime(1,2,2024):GetValue()), " ",
        tostring(globals.int32ToFloat(1065353216)), " ", tostring(a), " ", tostring(b), " ",
        tostring(b == "Script n\xC3\xA3o registrado"))
f:close()
os.rename("$out.tmp", "$out")
LUA
"$exe" -g -S "$root/t.lua" >"$root/t.stdout" 2>"$root/t.stderr" &
pid=$!
if ! await "$out" $pid; then echo "the script wrote nothing"; kill -KILL $pid; exit 1; fi
got=$(cat "$out")
# Scripts see the program's texts in UTF-8, equal to their own literals.
want=$(printf '2147483647 0.3333333 45323.0 1.0 nil Script n\303\243o registrado true')
if [ "$got" != "$want" ]; then
  echo "script wrote '$got', expected '$want'"
  kill -KILL $pid
  exit 1
fi
stop $pid "finished script" || exit 1
# A hidden run shows no Lua output page: its printed lines are its stdout's,
# once each, and no stderr line.
[ "$(grep -c "^printed line$" "$root/t.stdout")" = 1 ] || { echo "print did not reach stdout once"; cat "$root/t.stdout"; exit 1; }
if grep -q "printed line" "$root/t.stderr"; then echo "print reached stderr"; exit 1; fi

mark="$root/looping"
cat >"$root/loop.lua" <<LUA
print("looping now")
io.open("$mark", "w"):write("x"):close()
while true do end
LUA
ORV_LUA_STDOUT=1 "$exe" -g -S "$root/loop.lua" >"$root/loop.stdout" 2>&1 &
pid=$!
if ! await "$mark" $pid; then echo "the endless script did not start"; kill -KILL $pid; exit 1; fi
# The print ran before the mark was made, and stdout is flushed per line.
if ! grep -q "^looping now$" "$root/loop.stdout"; then echo "print did not reach stdout"; kill -KILL $pid; exit 1; fi
stop $pid "endless script" || exit 1

# A script that closes the program and would wait for that command's result:
# the program's end stops the script and waits for its thread, which reports
# the stop, before the program ends (its static objects go after main).
cat >"$root/close.lua" <<LUA
orv.fireCommand("MaCloseApp")
while true do end
LUA
"$exe" -g -S "$root/close.lua" >"$root/close.stdout" 2>&1 &
pid=$!
tries=0
while kill -0 $pid 2>/dev/null; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ]; then echo "the closing script kept the program 30 s"; kill -KILL $pid; exit 1; fi
  sleep 0.05
done
wait $pid
rc=$?
if [ $rc -ne 0 ]; then echo "closing script: exit code $rc"; cat "$root/close.stdout"; exit 1; fi
stopped=$(printf 'script interrompido: o programa est\303\241 terminando|script stopped: the program is ending')
if ! grep -qxE "$stopped" "$root/close.stdout"; then
  echo "the program ended before the script's thread did:"
  cat "$root/close.stdout"
  exit 1
fi
# A program killed outright (kill -9) ends no script's programs itself: they
# are ended for it, the shell and what it started, not left as orphans; so
# is one the shell put in a session of its own, which no group signal
# reaches.
child="$root/child"
alone="$root/alone"
cat >"$root/spawn.lua" <<LUA
os.execute("setsid sh -c 'echo \$\$ >\"$alone.tmp\"; mv \"$alone.tmp\" \"$alone\"; exec sleep 120' & echo \$\$ >'$child.tmp'; mv '$child.tmp' '$child'; sleep 120")
LUA
"$exe" -g -S "$root/spawn.lua" >"$root/spawn.stdout" 2>&1 &
pid=$!
if ! await "$child" $pid || ! await "$alone" $pid; then echo "the script's programs did not start"; kill -KILL $pid; exit 1; fi
group=$(cat "$child")
single=$(cat "$alone")
kill -KILL $pid
wait $pid
tries=0
# The processes of the group, and the one of its own session, still alive;
# an ended one waits as a zombie for whoever adopted it, and does not count.
living() {
  for stat in /proc/[0-9]*/stat; do
    fields=$(sed 's/.*) //' "$stat" 2>/dev/null) || continue
    set -- $fields
    p=${stat%/stat}
    p=${p#/proc/}
    if [ "$1" != Z ] && { [ "${3:-}" = "$group" ] || [ "$p" = "$single" ]; }; then echo "/proc/$p"; fi
  done
}
while [ -n "$(living)" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ]; then
    echo "the script's programs outlived the killed program by 5 s:"
    for p in $(living); do tr '\0' ' ' <"$p/cmdline"; echo; done
    kill -9 "-$group" "$single"
    exit 1
  fi
  sleep 0.05
done

# No run above left a thread of the program's running at its end.
if grep -h "threads did not end" "$root"/*.stdout; then exit 1; fi
echo ok
