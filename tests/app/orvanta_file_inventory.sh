#!/bin/sh
# Every file and folder the programs open, make, remove or run on the roads a
# user takes has its row in the inventory of docs/security.md: the README's
# road (the server, a build, a download) and the roads through a project's
# folder others may write into (open, save, Save As, build, tree dump, a
# panel's export, unpack, pack) run under strace, and each path a program
# reached (a file or folder opened, made, renamed, linked, removed or run),
# written with the folders the inventory names ($PROJECT, $TMPDIR,
# $INSTALL, ...), must match an entry of a row that names that program. A
# file the program starts to open, or a program that starts to open one,
# fails the test until the row says who may change its folder, how it is
# reached, whose it must be, its mode and its bound.
# usage: orvanta_file_inventory.sh <path to orvanta> <example packed project> <docs/security.md>
set -u
exe=$1
example=$2
doc=$3
command -v strace >/dev/null 2>&1 || { echo "strace is missing (scripts/deps.sh installs it)"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd -P)
install=$(cd "$(dirname "$exe")" && pwd -P)
exe="$install/$(basename "$exe")"
example=$(cd "$(dirname "$example")" && pwd -P)/$(basename "$example")
doc=$(cd "$(dirname "$doc")" && pwd -P)/$(basename "$doc")
root=$(mktemp -d "${TMPDIR:-/tmp}/orv-inventory-XXXXXX")
root=$(cd "$root" && pwd -P)
server=
# The server runs below its tracer: it is ended by its own id, and the
# tracer then ends with it.
stop_server() {
  [ -n "$server" ] || return 0
  for child in $(ps -o pid= --ppid "$server" 2>/dev/null); do kill "$child" 2>/dev/null; done
  wait "$server" 2>/dev/null
  server=
}
cleanup() {
  stop_server
  rm -rf "$root"
}
trap cleanup EXIT
# The folder the programs are started in, which relative names are taken from.
start="$root/start"
mkdir -p "$start"
cd "$start" || exit 1
fail=0
say() {
  echo "$*"
  fail=1
}

# The folders the inventory names, each the test's own.
export HOME="$root/home" TMPDIR="$root/tmp" ORVANTA_ROOT="$root/orvanta"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$root/run"
unset ORVANTA_REGISTRY ORVANTA_APPDATA ORVANTA_LOCAL_APPDATA ORVANTA_COMMON_APPDATA ORVANTA_DOCUMENTS DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
# Shared as a team's folders are: others may write into them.
shared="$root/team/shared"
other="$root/team/other"
mkdir -p "$shared" "$other"
chmod 0777 "$shared" "$other"
cp "$example" "$shared/Plant.dpk"
# What the user names on the command line or to a command: the scripts,
# the server's device list.
named="$root/named"
mkdir -p "$named"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# traced <name> <program> <args...>: under strace, its output in <name>.out and .err.
traced() {
  name=$1
  shift
  strace -f -y -qq -s 4096 -e trace=%file,%desc,%process -o "$root/$name.trace" "$@" >"$root/$name.out" 2>"$root/$name.err"
}

# The environment laid out by a first start, as a user's first run does;
# the port of the server is the environment's from then on.
traced first timeout 120 "$exe" -g -X MaCloseApp || { cat "$root/first.err"; say "the first start failed"; }

printf '[device]\naddress=255\n' >"$root/devices"
strace -f -y -qq -s 4096 -e trace=%file,%desc,%process -o "$root/server.trace" \
  "$install/orv-commserver" --port 0 --udp-port 0 --device-file "$root/devices" --log >"$root/server.log" 2>&1 &
server=$!
port=
i=0
while [ $i -lt 600 ] && [ -z "$port" ] && kill -0 "$server" 2>/dev/null; do
  port=$(sed -n 's/^tcp-port \([0-9]*\)$/\1/p' "$root/server.log")
  [ -n "$port" ] || sleep 0.1
  i=$((i + 1))
done
[ -n "$port" ] || { cat "$root/server.log"; echo "the server named no port"; exit 1; }

# The README's road.
traced road timeout 300 "$exe" -g -p "$port" -S "$install/examples/road.lua"
grep -q "^road done\$" "$root/road.out" || { cat "$root/road.out" "$root/road.err"; say "the README's road did not finish"; }

# The roads through shared folders.
export ORV_ROAD_SHARED="$shared" ORV_ROAD_OTHER="$other"
cp "$here/shared_folder_road.lua" "$named/files.lua"
traced files timeout 300 "$exe" -g -p "$port" -S "$named/files.lua"
for step in MaLoadProject MaSaveProject MaCompileApp MaDumpTree MaMDBMonNew MaMDBMonExport MaSaveAsProject \
  MaCloseProject MaUnpackProject MaPackProject; do
  grep -q "^$step 0\$" "$root/files.out" || { cat "$root/files.out" "$root/files.err"; say "$step did not answer 0"; }
done
stop_server

# The inventory's entries, each a pattern of the folders it names and the
# programs of its row, in one line each: "<programs>\t<pattern>".
awk '
  /^## / { inside = ($0 ~ /^## The files the programs reach/) }
  inside && /^\| `/ {
    n = split($0, cell, "|")
    programs = cell[3]
    gsub(/[` ]/, "", programs)
    entries = cell[2]
    while (match(entries, /`[^`]+`/)) {
      print programs "\t" substr(entries, RSTART + 1, RLENGTH - 2)
      entries = substr(entries, RSTART + RLENGTH)
    }
  }' "$doc" >"$root/inventory.txt"
[ -s "$root/inventory.txt" ] || { say "no inventory in $doc"; exit 1; }

# What the traces show, as "<program>\t<path>": every file or folder a call
# named (both names of a rename or a link), that succeeded, but the levels
# a walk only passes through (O_PATH) and what was only looked at.
for trace in first server road files; do
  awk -v cwd="$start" '
    # strace writes the bytes of a name outside printable ASCII as octal
    # escapes, and a double quote or a backslash escaped: the name as the
    # folder holds it, so that an installation whose folder has such a
    # letter in its name is found below the folder the inventory names.
    function unescaped(s,    out, i, c, n, d) {
      out = ""
      while ((i = index(s, "\\")) > 0) {
        out = out substr(s, 1, i - 1)
        c = substr(s, i + 1, 1)
        if (c ~ /[0-7]/) {
          n = 0
          for (d = 0; d < 3 && substr(s, i + 1 + d, 1) ~ /[0-7]/; d++) n = n * 8 + substr(s, i + 1 + d, 1)
          out = out sprintf("%c", n)
          s = substr(s, i + 1 + d)
        } else {
          out = out (c == "\"" || c == "\\" ? c : "\\" c)
          s = substr(s, i + 2)
        }
      }
      return out s
    }
    {
      line = $0
      pid = line
      sub(/ .*/, "", pid)
      sub(/^[0-9]+ +/, "", line)
      if (line ~ /<unfinished \.\.\.>$/) { pending[pid] = substr(line, 1, length(line) - 17); next }
      if (line ~ /^<\.\.\. [a-z0-9_]+ resumed>/) { sub(/^<\.\.\. [a-z0-9_]+ resumed>/, "", line); line = pending[pid] line }
      call = line
      sub(/\(.*/, "", call)
      # A thread or a child has the program of its maker until it runs its own.
      # On a loaded machine the child may have run its own before the trace
      # gives the return of its maker: what it runs then stays.
      if (call ~ /^(clone|clone3|fork|vfork)$/ && match(line, / = [0-9]+$/)) {
        child = substr(line, RSTART + 3)
        if ((pid in program) && !(child in program)) program[child] = program[pid]
        if (pid in ours) ours[child] = 1
      }
      if (call == "execve" && line ~ / = 0$/) {
        # The program run is the first string, whose own quotes are escaped.
        p = substr(line, 8)
        if (match(p, /^"([^"\\]|\\.)*"/)) p = unescaped(substr(p, 2, RLENGTH - 2))
        program[pid] = p
        sub(/.*\//, "", program[pid])
        # Ours, and what they run (the tools): the rest (timeout) is not.
        if (program[pid] ~ /^(orvanta|orv-commserver|orvcmd|orv-symmap)$/) ours[pid] = 1
      }
      if (!(pid in ours)) next
      if (line !~ /^(open|openat|openat2|creat|execve|rename|renameat|renameat2|unlink|unlinkat|mkdir|mkdirat|rmdir|link|linkat|symlink|symlinkat|chmod|fchmodat)\(/) next
      if (line ~ /= -1 /) next
      if (line ~ /O_PATH/) next
      who = (pid in program) ? program[pid] : "?"
      args = substr(line, length(call) + 2)
      cut = index(args, ") = ")
      if (cut > 0) args = substr(args, 1, cut - 1)
      dir = cwd
      rest = args
      while (length(rest) > 0) {
        if (match(rest, /^(AT_FDCWD|[0-9]+)<[^>]*>/)) {
          dir = substr(rest, 1, RLENGTH)
          sub(/^[^<]*</, "", dir)
          sub(/>$/, "", dir)
          dir = unescaped(dir)
          rest = substr(rest, RLENGTH + 1)
        } else if (match(rest, /^"([^"\\]|\\.)*"/)) {
          s = unescaped(substr(rest, 2, RLENGTH - 2))
          rest = substr(rest, RLENGTH + 1)
          # A symbolic link made names its target by the first string: the
          # link is the name that follows.
          if (call ~ /^symlink/ && !done[NR]++) continue
          path = s ~ /^\// ? s : (s == "" ? dir : dir "/" s)
          # A folder named with a trailing "/" or "." is the folder.
          while (path ~ /.\/\.?$/) sub(/\/\.?$/, "", path)
          print who "\t" path
          dir = cwd
          # A program run is named by its first string; the rest are its arguments.
          if (call == "execve") break
        } else {
          rest = substr(rest, 2)
        }
      }
    }' "$root/$trace.trace"
done | sort -u >"$root/reached.txt"
[ -s "$root/reached.txt" ] || { say "the traces show nothing reached"; exit 1; }

# Each path as the inventory writes it, matched against the entries of the
# rows that name its program. A tab parts the fields: a path may hold blanks.
awk -F '\t' -v root="$root" -v start="$start" -v install="$install" -v shared="$shared" -v other="$other" \
    -v home="$HOME" -v tmp="$TMPDIR" -v orv="$ORVANTA_ROOT" -v run="$XDG_RUNTIME_DIR" \
    -v config="$XDG_CONFIG_HOME" -v cache="$XDG_CACHE_HOME" -v state="$XDG_STATE_HOME" -v data="$XDG_DATA_HOME" '
  function glob(p,    r, i, c) {
    r = ""
    for (i = 1; i <= length(p); i++) {
      c = substr(p, i, 1)
      if (c == "*" && substr(p, i + 1, 1) == "*") { r = r ".*"; i++ }
      else if (c == "*") r = r "[^/]*"
      else if (c == "?") r = r "[^/]"
      else if (index("\\^$.[]|()+{}", c)) r = r "\\" c
      else r = r c
    }
    return "^" r "$"
  }
  function named(p, folder, as) {
    if (p == folder) return as
    if (index(p, folder "/") == 1) return as substr(p, length(folder) + 1)
    return ""
  }
  function written(p,    w) {
    # The deepest folder first: each named folder below another.
    appdata = orv "/CommonAppData/Pendrel/Orvanta_Pack/19.0/DEV_INSTALL/Orvanta"
    userdata = orv "/CommonDocuments/Pendrel/Orvanta_Pack/19.0/DEV_INSTALL/Orvanta"
    if ((w = named(p, appdata, "$APPDATA")) != "") return w
    if ((w = named(p, userdata, "$USERDATA")) != "") return w
    if ((w = named(p, orv "/registry", "$REGISTRY")) != "") return w
    if ((w = named(p, orv, "$ORVANTA_ROOT")) != "") return w
    if ((w = named(p, shared, "$PROJECT")) != "") return w
    if ((w = named(p, other, "$PROJECT")) != "") return w
    if (match(p, "^" tmp "/orvanta-road-[^/]*") && (w = named(p, substr(p, 1, RLENGTH), "$PROJECT")) != "") return w
    if (match(p, "^" tmp "/TAD[0-9A-F]+") && (w = named(p, substr(p, 1, RLENGTH), "$WORK")) != "") return w
    if (match(p, "^" tmp "/BCL[0-9A-F]+") && (w = named(p, substr(p, 1, RLENGTH), "$SCRATCH")) != "") return w
    if ((w = named(p, tmp, "$TMPDIR")) != "") return w
    if ((w = named(p, run, "$XDG_RUNTIME_DIR")) != "") return w
    if ((w = named(p, config, "$XDG_CONFIG_HOME")) != "") return w
    if ((w = named(p, cache, "$XDG_CACHE_HOME")) != "") return w
    if ((w = named(p, state, "$XDG_STATE_HOME")) != "") return w
    if ((w = named(p, data, "$XDG_DATA_HOME")) != "") return w
    if ((w = named(p, home, "$HOME")) != "") return w
    if ((w = named(p, install, "$INSTALL")) != "") return w
    if ((w = named(p, root "/named", "$NAMED")) != "") return w
    if ((w = named(p, start, "$START")) != "") return w
    if (p == root "/devices") return "$DEVICE_FILE"
    if (p == root) return "$ABOVE"
    return p
  }
  FILENAME ~ /inventory.txt$/ { programs[++rows] = "," $1 ","; pattern[rows] = glob($2); next }
  {
    who = $1
    w = written($2)
    found = 0
    for (i = 1; i <= rows && !found; i++)
      found = w ~ pattern[i] && (index(programs[i], "," who ",") || (programs[i] ~ /,tools,/ && who !~ /^(orvanta|orv-commserver|orvcmd|orv-symmap)$/))
    if (!found) print who ": " w
  }' "$root/inventory.txt" "$root/reached.txt" | sort -u >"$root/unlisted.txt"
if [ -s "$root/unlisted.txt" ]; then
  cat "$root/unlisted.txt"
  say "the programs reached files the inventory of docs/security.md has no row for"
fi
exit $fail
