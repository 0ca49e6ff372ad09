#!/usr/bin/env bash
# Keeps the source folders in the order of <src>/LAYERS (bottom first): a
# folder includes headers of its own folder and of folders listed before it,
# never of one listed after it. Prints each include that reaches up (file and
# line), each source folder the order does not list, and each circle of
# folders that include one another; exits 1 when it printed anything.
# usage: check-layers.sh [src folder]   (default: the repository's src)
# Tests, benchmarks, fuzz targets and tools live outside src and may include
# any layer.
set -euo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
src=${src%/}
if [ ! -f "$src/LAYERS" ]; then
  echo "$src/LAYERS: no such file" >&2
  exit 2
fi

# Every file under src, so that includes resolve as the compiler resolves
# them: beside the including file first, then from src.
( cd "$src" && find . -type f | sed 's|^\./||' | LC_ALL=C sort ) |
LC_ALL=C awk -v src="$src" -v layers="$src/LAYERS" -v order="src/LAYERS" '
function dirof(p) { return p ~ /\// ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : "" }
function shown(d) { return d == "" ? "src" : d }
# Folds "." and ".." out of a path relative to src.
function tidy(p,   n, i, parts, out, k) {
  n = split(p, parts, "/"); k = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "." || parts[i] == "") continue
    if (parts[i] == "..") { if (k > 0) k--; continue }
    out[++k] = parts[i]
  }
  p = ""
  for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}
BEGIN {
  n = 0
  while ((getline line < layers) > 0) {
    sub(/#.*/, "", line); gsub(/^[ \t]+|[ \t]+$/, "", line)
    if (line == "") continue
    if (line in rank) { print order ": " line " is listed twice"; bad = 1; continue }
    rank[line] = ++n
  }
  close(layers)
}
{ exists[$0] = 1; files[++nfiles] = $0 }
END {
  nnodes = 0
  for (f = 1; f <= nfiles; f++) {
    file = files[f]
    if (file !~ /\.(h|hh|hpp|c|cc|cpp|S|y|l)$/) continue
    dir = dirof(file)
    if (!(dir in seen)) { seen[dir] = 1; node[++nnodes] = dir }
    if (!(dir in rank) && !(dir in unlisted)) {
      unlisted[dir] = 1
      print "src/" file ": folder " shown(dir) " is not in " order
      bad = 1
    }
    lineno = 0
    while ((getline line < (src "/" file)) > 0) {
      lineno++
      if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
      name = line; sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", name); sub(/".*/, "", name)
      target = tidy((dir == "" ? "" : dir "/") name)
      if (!(target in exists)) {
        target = tidy(name)
        # A generated header or a system one: not a folder of the tree.
        if (!(target in exists)) continue
      }
      to = dirof(target)
      if (to == dir) continue
      if (!((dir, to) in edge)) edge[dir, to] = "src/" file ":" lineno
      if (!(to in seen)) { seen[to] = 1; node[++nnodes] = to }
      if ((dir in rank) && (to in rank) && rank[to] > rank[dir]) {
        print "src/" file ":" lineno ": includes \"" name "\": " shown(to) " is a layer above " shown(dir)
        bad = 1
      }
    }
    close(src "/" file)
  }
  # Folders that are in no circle drop out one by one (nothing left to
  # reach, or nothing reaching them); what remains lies on circles.
  for (i = 1; i <= nnodes; i++) alive[node[i]] = 1
  do {
    changed = 0
    for (i = 1; i <= nnodes; i++) {
      a = node[i]
      if (!alive[a]) continue
      outs = 0; ins = 0
      for (j = 1; j <= nnodes; j++) {
        b = node[j]
        if (!alive[b] || b == a) continue
        if ((a, b) in edge) outs++
        if ((b, a) in edge) ins++
      }
      if (outs == 0 || ins == 0) { alive[a] = 0; changed = 1 }
    }
  } while (changed)
  # One circle through each folder still alive that no printed circle covers:
  # the shortest way from it back to itself.
  for (i = 1; i <= nnodes; i++) {
    s = node[i]
    if (!alive[s] || (s in covered)) continue
    delete prev; delete queued
    head = 1; tail = 0; queue[++tail] = s; queued[s] = 1; found = ""
    while (head <= tail && found == "") {
      a = queue[head++]
      for (j = 1; j <= nnodes; j++) {
        b = node[j]
        if (!alive[b] || !((a, b) in edge)) continue
        if (b == s) { found = a; break }
        if (!(b in queued)) { queued[b] = 1; prev[b] = a; queue[++tail] = b }
      }
    }
    if (found == "") continue
    k = 0; p = found
    while (p != s) { path[++k] = p; p = prev[p] }
    path[++k] = s
    text = ""; where = ""; from = s
    for (j = k - 1; j >= 1; j--) {
      text = text " -> " shown(path[j]); where = where " " edge[from, path[j]]; covered[path[j]] = 1; from = path[j]
    }
    text = text " -> " shown(s); where = where " " edge[from, s]; covered[s] = 1
    print "include circle: " shown(s) text " (" substr(where, 2) ")"
    bad = 1
  }
  exit bad ? 1 : 0
}'
