#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the build, the tests and the router simulator need on Debian 12.
# Only packages that are missing are installed; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libcjson-dev libssl-dev libdbus-1-dev
  googletest libgtest-dev libgmock-dev
  dbus-daemon openssl
  busybox sysstat psmisc iputils-ping iproute2 procps util-linux binutils
  mosquitto mosquitto-clients python3 python3-jsonschema curl
  systemd groff-base
  clang libclang-rt-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "installing packages needs root: run this as root (there is no sudo here)" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
. "$(dirname "$0")/apt-lock.sh"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
