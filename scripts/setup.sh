#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when all are there.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build clang libclang-rt-14-dev lld
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libfreetype-dev
  libgoogle-perftools-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  libturbojpeg0-dev libspng-dev libstb-dev libsquish-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
