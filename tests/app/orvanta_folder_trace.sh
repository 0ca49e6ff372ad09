#!/bin/sh
# Every file the program reaches in a project's folder that another user may
# write into goes from a folder it holds by descriptor, never by a path from
# the root: the real program, hidden, runs the roads that touch a project's
# folder (open, save, Save As into another shared folder and the save and
# build that go on there, build, tree dump, a panel's export, unpack, pack,
# close, and the recovery of a project a run left open with changes, then
# saved under another name) under strace, and any open, rename, unlink, link
# or mkdir in either shared folder by an absolute path,
# relative to the current folder, by a path of several levels, or an open
# there without O_NOFOLLOW, fails the test, naming the call. A writer nobody
# listed fails it by itself.
# usage: orvanta_folder_trace.sh <path to orvanta> <example packed project>
set -u
exe=$1
example=$2
command -v strace >/dev/null 2>&1 || { echo "strace is missing (scripts/deps.sh installs it)"; exit 1; }
root=$(mktemp -d "${TMPDIR:-/tmp}/orv-trace-XXXXXX")
trap 'rm -rf "$root"' EXIT
root=$(cd "$root" && pwd -P)
export ORVANTA_ROOT="$root"
unset ORVANTA_REGISTRY
fail=0
say() {
  echo "$*"
  fail=1
}

# The folder this test takes for shared: others may write into it, as in a
# team's folder; the folder above is the user's, so the folder is no one
# else's to replace.
shared="$root/team/shared"
other="$root/team/other"
mkdir -p "$shared" "$other"
chmod 0777 "$shared" "$other"
cp "$example" "$shared/Plant.dpk"

# LeakSanitizer cannot run under a tracer: in a sanitizer build, the traced
# programs (the build's tools among them) leave the leak check out.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# run <name> <args...>: the program hidden under strace, bounded.
run() {
  name=$1
  shift
  (cd "$root" && timeout 240 strace -f -y -s 4096 -e trace=%file -o "$root/$name.trace" "$exe" -g "$@" \
    >"$root/$name.out" 2>"$root/$name.err")
  echo $?
}

# The script of the roads beside this file, given the two folders.
export ORV_ROAD_SHARED="$shared" ORV_ROAD_OTHER="$other"
cp "$(dirname "$0")/shared_folder_road.lua" "$root/road.lua"
rc=$(run road -S "$root/road.lua")
[ "$rc" = 0 ] || { cat "$root/road.err"; say "the road exited with $rc"; }
for step in MaLoadProject MaSaveProject MaCompileApp MaDumpTree MaMDBMonNew MaMDBMonExport MaSaveAsProject \
  MaCloseProject MaUnpackProject MaPackProject; do
  grep -q "^$step 0\$" "$root/road.out" || { cat "$root/road.out" "$root/road.err"; say "$step did not answer 0"; }
done
[ "$(grep -c '^MaSaveAsProject 0$' "$root/road.out")" = 2 ] || say "a Save As did not answer 0"
[ -e "$other/Moved.dpk" ] || say "no Moved.dpk in the other shared folder"
ls "$other" | grep -q '\.dbc$' || say "the build after Save As left no code file in the folder it went on in"
# What the roads made is where they made it: the test saw them work.
for made in Copy.dpk orvanta_prj_tree.txt Panels.dmf Plant.lspUPK; do
  [ -e "$shared/$made" ] || say "no $made in the shared folder"
done
ls "$shared" | grep -q '\.dbc$' || say "the build left no code file in the shared folder"

# Recovery: what a run that was ended leaves of a changed project (its
# marker and backup beside the project, its working copy with the note that
# the changes were kept), so that the next open takes the changes back and
# a save writes them.
# The working folder is the user's own and carries the program's mark, as the
# program makes it: nothing else is ever recovered from.
work="${TMPDIR:-/tmp}/TAD$(printf '%012X' $$)"
mkdir -p "$work"
chmod 0700 "$work"
printf 'Orvanta working folder\n%s\n' "$shared/Plant.dpk" >"$work/working-folder.mark"
cp "$shared/Copy.dpk" "$work/Plant.dpk"
printf '%s\n' "$shared/Plant.dpk" >"$work/kept-changes.note"
printf '%s/\r\n' "$work" >"$shared/Plant.tmp"
cp "$shared/Plant.dpk" "$shared/BKP_Plant.dpk"
cat >"$root/recover.lua" <<EOF
io.stdout:write("MaLoadProject ", tostring(orv.fireCommandString("MaLoadProject", "$shared/Plant.dpk")), "\n")
io.stdout:write("MaSaveProject ", tostring(orv.fireCommand("MaSaveProject")), "\n")
io.stdout:write("MaSaveAsProject ", tostring(orv.fireCommandString("MaSaveAsProject", "$other/Recovered.dpk")), "\n")
orv.fireCommand("MaCloseProject")
orv.fireCommand("MaCloseApp")
EOF
rc=$(run recover -S "$root/recover.lua")
[ "$rc" = 0 ] || { cat "$root/recover.err"; say "the recovery exited with $rc"; }
grep -q "^MaLoadProject 0\$" "$root/recover.out" || { cat "$root/recover.out" "$root/recover.err"; say "the recovery did not open"; }
# The changes come back unsaved (what they hold is the recovery table's
# business); here, the save that writes them is traced too.
grep -q "^MaSaveProject 0\$" "$root/recover.out" || { cat "$root/recover.out" "$root/recover.err"; say "the recovered project was not saved"; }
grep -q "^MaSaveAsProject 0\$" "$root/recover.out" || { cat "$root/recover.out" "$root/recover.err"; say "the recovered project was not saved under another name"; }
[ ! -e "$work" ] || say "the recovery left the working copy"

# The calls that name an entry of the shared folder, and how.
for trace in road recover; do
  awk -v shared="$shared" -v other="$other" -v cwd="$root" -v run="$trace" '
    function inside(p) { return p == shared || index(p, shared "/") == 1 || p == other || index(p, other "/") == 1 }
    {
      line = $0
      sub(/^(\[pid +[0-9]+\]|[0-9]+) +/, "", line)
      if (line !~ /^(open|openat|openat2|creat|rename|renameat|renameat2|unlink|unlinkat|mkdir|mkdirat|rmdir|link|linkat|symlink|symlinkat)\(/) next
      call = line
      sub(/\(.*/, "", call)
      args = substr(line, length(call) + 2)
      cut = index(args, ") = ")
      if (cut > 0) args = substr(args, 1, cut - 1)
      opens = call ~ /^(open|openat|openat2|creat)$/
      bad = ""
      dir = ""
      rest = args
      while (length(rest) > 0) {
        if (match(rest, /^(AT_FDCWD|[0-9]+)<[^>]*>/)) {
          tok = substr(rest, 1, RLENGTH)
          rest = substr(rest, RLENGTH + 1)
          fd = tok !~ /^AT_FDCWD/
          dir = tok
          sub(/^[^<]*</, "", dir)
          sub(/>$/, "", dir)
        } else if (match(rest, /^"([^"\\]|\\.)*"/)) {
          s = substr(rest, 2, RLENGTH - 2)
          rest = substr(rest, RLENGTH + 1)
          if (s ~ /^\//) {
            if (inside(s)) bad = "by a path from the root"
          } else if (dir != "" && inside(dir)) {
            if (!fd) bad = "relative to the current folder"
            else if (s ~ /\// || s == "..") bad = "by a path of several levels"
            else if (opens && args !~ /O_NOFOLLOW/) bad = "without O_NOFOLLOW"
          } else if (dir == "" && inside(cwd "/" s)) {
            bad = "relative to the current folder"
          }
          dir = ""
        } else {
          rest = substr(rest, 2)
        }
      }
      if (bad != "") print run ": " bad ": " $0
    }' "$root/$trace.trace" >>"$root/found.txt"
done
if [ -s "$root/found.txt" ]; then
  cat "$root/found.txt"
  say "calls reached the shared folder without its held descriptor"
fi
# The check sees the folder's calls at all.
grep -q "<$shared>, \"Plant.dpk\"" "$root/road.trace" || say "the trace shows no read of the packed file from the held folder"
grep -q "<$other>, \"Moved.dpk\"" "$root/road.trace" || say "the trace shows no read of the copy from the folder Save As held"
exit $fail
