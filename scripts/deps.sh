#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need, when missing.
# apt-get runs as root, through sudo otherwise. Sourced by the other scripts.
set -euo pipefail

STAVREL_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libcli11-dev libcsv-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick python3 desktop-file-utils
  clang libclang-rt-dev
)

stavrel_install_deps() {
  local missing=()
  local pkg
  for pkg in "${STAVREL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
