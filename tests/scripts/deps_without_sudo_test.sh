#!/bin/sh
# scripts/deps.sh run by a user who is not root and has no sudo, with a
# package missing: it names the missing packages and the command that
# installs them, as root, and ends with 1, without running apt-get itself
# and without saying first that it installs them. Without the Lua source
# and a deb-src entry, the command it gives writes the entry and reads
# apt's lists with it, so that the next run can fetch the source.
# usage: deps_without_sudo_test.sh <scripts/deps.sh>
set -u
deps=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-deps-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
# A clone whose Lua source is already fetched, and a PATH of its own: a user
# id that is not root, a package list where nothing is installed, apt-get
# that notes its call, and no sudo.
mkdir -p "$work/clone/scripts" "$work/clone/.deps/lua5.3" "$work/bin"
cp "$deps" "$work/clone/scripts/deps.sh"
: >"$work/clone/.deps/lua5.3/lua5.3_5.3.6.orig.tar.gz"
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || exec /usr/bin/id "$@"\n' >"$work/bin/id"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho "apt-get $*" >>"%s/apt-calls"\n' "$work" >"$work/bin/apt-get"
chmod +x "$work/bin/"*
for tool in ls grep dirname mkdir cat sed awk head apt-config sh; do
  at=$(command -v "$tool") && ln -s "$at" "$work/bin/$tool"
done
bash=$(command -v bash)
PATH="$work/bin" "$bash" "$work/clone/scripts/deps.sh" >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 1 ] || { echo "deps.sh without sudo ended with $status"; fail=1; }
grep -q "sudo: command not found" "$work/err" && { echo "deps.sh called the missing sudo"; fail=1; }
grep -q "these packages are missing: .*cmake" "$work/err" || { echo "the missing packages are not named"; fail=1; }
grep -q "^ apt-get update && apt-get install -y --no-install-recommends .*build-essential" "$work/err" ||
  { echo "no command to install them is given"; fail=1; }
[ -e "$work/apt-calls" ] && { echo "deps.sh ran apt-get without root: $(cat "$work/apt-calls")"; fail=1; }
[ -s "$work/out" ] && { echo "deps.sh said on stdout before it refused: $(cat "$work/out")"; fail=1; }

# No Lua source yet, and apt's lists (where APT_CONFIG puts them) without
# a deb-src entry.
rm -f "$work/clone/.deps/lua5.3/"*
mkdir -p "$work/apt/sources.list.d"
echo "deb http://deb.debian.org/debian bookworm main" >"$work/apt/sources.list"
printf 'Dir::Etc::sourcelist "%s/apt/sources.list";\nDir::Etc::sourceparts "%s/apt/sources.list.d";\n' \
  "$work" "$work" >"$work/apt.conf"
APT_CONFIG="$work/apt.conf" PATH="$work/bin" "$bash" "$work/clone/scripts/deps.sh" >"$work/out" 2>>"$work/err"
status=$?
[ "$status" = 1 ] || { echo "deps.sh without sudo nor a deb-src entry ended with $status"; fail=1; }
[ -e "$work/apt-calls" ] && { echo "deps.sh ran apt-get without root: $(cat "$work/apt-calls")"; fail=1; }
# The command as root pastes it, into bash or into dash (Debian's sh): the
# entry it writes is apt's form, line by line, or apt refuses every command.
given=$(grep -A 1 "Lua 5.3 source.*As root, run:" "$work/err" | sed -n 2p)
entry="$work/apt/sources.list.d/orvanta-deb-src.sources"
for shell in bash dash; do
  at=$(command -v "$shell") || { echo "no $shell to paste the command into"; fail=1; continue; }
  rm -f "$entry" "$work/apt-calls"
  PATH="$work/bin" "$at" -c "$given" 2>>"$work/err"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$(. /etc/os-release && echo "$VERSION_CODENAME")" >"$work/entry.expected"
  cmp -s "$work/entry.expected" "$entry" ||
    { echo "the command given, in $shell, wrote no deb-src entry of apt's form where apt reads its lists: $given"
      cat "$entry" 2>/dev/null; fail=1; }
  grep -q "^apt-get update" "$work/apt-calls" 2>/dev/null ||
    { echo "the command given, in $shell, does not read apt's lists with the entry: $given"; fail=1; }
done
[ $fail = 0 ] || { echo "--- stderr"; cat "$work/err"; }
exit $fail
