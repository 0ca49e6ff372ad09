#!/bin/sh
# Copies the working tree in folder $1 as it stands (what is not committed
# yet too) into folder $2, with the Lua source deps.sh fetched; what git
# ignores (build folders) stays behind. The tree is the one the build was
# given: git is not asked anew whether it trusts its owner (root over
# another user's checkout, trusted by a safe.directory of the job's HOME,
# which a test's private HOME hides). Says why and ends 1 when it cannot.
# usage: copy_tree.sh <source folder> <destination folder>
src=$1
dest=$2
list=$(mktemp "${TMPDIR:-/tmp}/orv-tree-XXXXXX") || exit 1
trap 'rm -f "$list" "$list.err"' EXIT
real=$(cd "$src" && pwd -P)
if ! (cd "$src" && git -c safe.directory="$src" -c safe.directory="$real" \
        ls-files -z --cached --others --exclude-standard --deduplicate >"$list" 2>"$list.err") ||
   [ ! -s "$list" ]; then
  echo "the source folder $src could not be listed by git: $(cat "$list.err")"
  exit 1
fi
mkdir -p "$dest"
if ! (cd "$src" && tar --null --ignore-failed-read -T "$list" -cf - 2>/dev/null) | (cd "$dest" && tar -xf -); then
  echo "the source folder $src could not be copied into $dest"
  exit 1
fi
[ ! -d "$src/.deps" ] || cp -a "$src/.deps" "$dest/"
