#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quiet and quick
# when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core
  breeze-icon-theme adwaita-icon-theme
  libxml2-dev zlib1g-dev libboost-regex-dev libsodium-dev
  bison flex
  gcc-arm-none-eabi binutils-arm-none-eabi libunicorn-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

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
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The same archive and suite as the machine's own deb entries.
    local uri suite
    uri=$(grep -rhsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/ | grep -v security | head -1 \
          | sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' | awk '{print $1}')
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "${uri:-http://deb.debian.org/debian}" "$suite" | $sudo tee /etc/apt/sources.list.d/orvanta-deb-src.sources >/dev/null
    $sudo apt-get update -qq
  fi
  mkdir -p "$dir"
  (cd "$dir" && apt-get source --download-only -qq lua5.3 >/dev/null)
}
fetch_lua_source

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
