#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the armhf cross build and its emulated tests need on Debian 12:
# the cross compiler, the armhf development packages of every dependency
# (multiarch), qemu-arm for the test programs and qemu-arm-static for the ARM
# daemon in the router simulator. Only what is missing is installed; safe to
# run again.
#
# Emulated programs use the multiarch loader and C library together
# (/lib/ld-linux-armhf.so.3 with /lib/arm-linux-gnueabihf) or the cross
# toolchain's pair together (/usr/arm-linux-gnueabihf/lib), never one with the
# other: the two glibc builds differ in the loader's private data, and a
# program that forks then crashes in the child.
# libstdc++6:armhf puts the C++ runtime beside the multiarch C library.
set -euo pipefail

arch=armhf
packages=(
  crossbuild-essential-armhf cmake ninja-build pkg-config qemu-user qemu-user-static
  "libstdc++6:$arch"
  "libcjson-dev:$arch" "libssl-dev:$arch" "libdbus-1-dev:$arch"
  "libgtest-dev:$arch" "libgmock-dev:$arch"
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "installing packages needs root: run this as root (there is no sudo here)" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
. "$(dirname "$0")/apt-lock.sh"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

updated=0
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  apt_wait
  $SUDO dpkg --add-architecture "$arch"
  updated=1
fi
# A freshly added architecture has no package lists yet.
if [ $updated -eq 1 ] || ! ls /var/lib/apt/lists/*_binary-${arch}_Packages* >/dev/null 2>&1; then
  apt_get update -qq
fi

echo "installing: ${missing[*]}"
if ! apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  # Stale package lists are the usual cause; refresh once and retry.
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
