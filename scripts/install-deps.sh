#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing and benchmarking Korvane need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev libssl-dev openssl
  libgtest-dev libcpp-httplib-dev nlohmann-json3-dev
  libsqlite3-dev zlib1g-dev libgumbo-dev libdtl-dev libre2-dev libzstd-dev
  dpkg-dev desktop-file-utils appstream dbus
  clang-format git
  clang libclang-rt-dev ccache
  at-spi2-core python3-pyatspi python3-dbus python3-gi
  curl nginx-light xvfb openbox trayer xdotool x11-utils imagemagick python3
  fonts-dejavu-core locales
  chromium
)

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page benchmarks fetch their real-page corpus with npm (bench/corpus/fetch-real-pages.sh);
# no test needs it. A Node.js that brings its own npm is kept as it is.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends npm
fi
