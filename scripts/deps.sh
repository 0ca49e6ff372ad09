#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quiet and quick
# when everything is already there. Every outside program a test or script
# runs comes from one of these packages or from Debian's essential set
# (sh, coreutils' timeout and sleep, grep, sed, awk, find, cmp); the tests
# start none of their own beyond gcc, binutils' nm, the ARM cross tools,
# strace (the folder trace), Xvfb (the display that goes away under a
# window run), xdotool (the keys and clicks a window there gets) and
# localedef (a locale of another encoding, from locales' definitions, with
# the C library's Portuguese texts of libc-l10n), and util-linux's unshare
# with mount (a small full disk in a mount namespace of the test's own).
# usage: scripts/deps.sh [screenshot] [fuzz]
#   screenshot  also xauth, which xvfb-run needs for the screen tools/screenshot.sh draws on
#   fuzz        also clang and its run-time libraries (libFuzzer, ASan, UBSan),
#               which clang only recommends, for fuzz/run.sh
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core
  breeze-icon-theme adwaita-icon-theme
  libxml2-dev zlib1g-dev libboost-regex-dev libsodium-dev libmimalloc-dev
  bison flex
  gcc-arm-none-eabi binutils-arm-none-eabi libdynarmic-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  strace xvfb xdotool util-linux mount
  locales libc-l10n
  python3  # tests/compiler/peers: the peer cases' converter; scripts/ctest-slowest.sh
  git      # the tests that copy the tree and read the seeded files' history
)
for group in "$@"; do
  case "$group" in
    screenshot) PACKAGES+=(xauth) ;;
    fuzz) PACKAGES+=(clang libclang-rt-dev) ;;
    *) echo "scripts/deps.sh: unknown group $group (screenshot, fuzz)" >&2; exit 2 ;;
  esac
done

# The words of a command, quoted for any POSIX shell: root may paste it
# into dash (Debian's sh, and root's shell in many containers), which reads
# bash's $'...' of printf %q as a dollar and a string of its own.
sh_words() {
  local word quote="'\\''"
  for word in "$@"; do
    case "$word" in
      '' | *[!A-Za-z0-9_./:=@%+,-]*) printf " '%s'" "${word//\'/$quote}" ;;
      *) printf ' %s' "$word" ;;
    esac
  done
}
# A command as root: itself for root, through sudo for another user. Without
# sudo it says what it needed root for and the command that does it, to be
# run by whoever can, and the script stops there.
as_root() {
  local why=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then "$@"; return; fi
  if command -v sudo >/dev/null 2>&1; then sudo "$@"; return; fi
  {
    echo "scripts/deps.sh: $why needs root, and this user has no sudo. As root, run:"
    sh_words "$@"
    echo
    echo "then run scripts/deps.sh again."
  } >&2
  exit 1
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Lua 5.3 is built from Debian's source package in its 32-bit form
# (cmake/Lua53.cmake); the .orig tarball is kept in .deps/lua5.3/ and fetched
# only when missing.
fetch_lua_source() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/.deps/lua5.3"
  ls "$dir"/lua5.3_*.orig.tar.gz >/dev/null 2>&1 && return 0
  # Only the files apt itself reads, where its configuration (APT_CONFIG
  # among it) puts them: a folder may hold switched-off lists (".disabled",
  # ".save") of other archives.
  local sourcelist=/etc/apt/sources.list sourceparts=/etc/apt/sources.list.d
  eval "$(apt-config shell sourcelist Dir::Etc::sourcelist/f sourceparts Dir::Etc::sourceparts/d 2>/dev/null)"
  sourceparts=${sourceparts%/}
  local lists=()
  [ -f "$sourcelist" ] && lists+=("$sourcelist")
  for f in "$sourceparts"/*.list "$sourceparts"/*.sources; do
    [ -f "$f" ] && lists+=("$f")
  done
  if [ ${#lists[@]} -eq 0 ] || ! grep -qsE '^(deb-src|Types:.*deb-src)' "${lists[@]}"; then
    # The same Debian archive and suite as the machine's own deb entries.
    local uri="" suite
    if [ ${#lists[@]} -gt 0 ]; then
      uri=$(grep -hsE '^(URIs:|deb )' "${lists[@]}" \
            | sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' | awk '{print $1}' \
            | grep -E '/debian/?$' | head -1 || true)
    fi
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # Written by a command that holds the entry itself, so that the one given
    # to paste without sudo writes it too (a bare tee would wait for input),
    # and reads apt's lists with it: pasted alone, the entry left apt
    # without the source lists, and the next run failed in apt's words.
    # The entry's lines are made by the printf inside, so that the command
    # given is one line of plain words whichever shell it is pasted into.
    as_root "fetching the Lua 5.3 source (a deb-src entry for apt, and apt's lists)" \
      sh -c 'printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n" "$1" "$2" "$3" > "$4/orvanta-deb-src.sources" && apt-get update -qq' \
      sh "${uri:-http://deb.debian.org/debian}" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg "$sourceparts"
  fi
  mkdir -p "$dir"
  (cd "$dir" && apt-get source --download-only -qq lua5.3 >/dev/null)
}
fetch_lua_source

[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
  {
    echo "scripts/deps.sh: these packages are missing: ${missing[*]}"
    echo "This user has no sudo to install them. As root, run:"
    printf ' apt-get update && apt-get install -y --no-install-recommends'
    sh_words "${missing[@]}"
    echo
    echo "then run scripts/deps.sh again."
  } >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
as_root "installing packages" apt-get update -qq
as_root "installing packages" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
