#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: a plain build, then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer in a second build folder
# (the scenarios labelled sanitized-only run there alone),
# then the unit and install tests cross-built for the router (armhf) and run
# under qemu-arm, a simulated day across 2038-01-19 and the connectivity
# scenario with the ARM daemon in the router simulator, and a build of the
# library against the router platform's own libraries (here: the armhf
# stand-ins, staged like a router SDK).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/install-cross-deps.sh

jobs=$(nproc)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVANTOR_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
stage_start=$SECONDS
stage_done() { echo "== $1 took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

build build
# Line tables only: what the sanitizers' reports need, and a good deal less
# to build than full debug information.
build build-sanitize -DVANTOR_SANITIZE=ON -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
stage_done "native and sanitized builds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
echo "== tests (sanitized build)"
# The source checks (label lint) look at the sources, not a build: once is enough.
ctest --test-dir build-sanitize -LE lint --output-on-failure -j "$jobs" --timeout 300 || status=1
echo "== tests"
ctest --test-dir build -LE sanitized-only --output-on-failure -j "$jobs" --timeout 300 || status=1
stage_done "native and sanitized tests"

# Fuzz targets of the parsers of outside text, a few seconds each from their
# committed corpus (Clang's libFuzzer; a separate, instrumented build).
echo "== fuzz targets (libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVANTOR_WERROR=ON -DVANTOR_FUZZ=ON \
  -DVANTOR_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target fuzzers -j "$jobs"
scripts/run-fuzzers.sh build-fuzz "${FUZZ_SECONDS:-12}" || status=1
stage_done "fuzz build and runs"

# The platform tests need a dbus-daemon and the stand-in programs of the
# build machine, so only the unit and install tests run on the emulated router.
echo "== unit and install tests (armhf, under qemu-arm)"
build build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake -DVANTOR_BUILD_PLATFORM=ON
ctest --test-dir build-armhf -L 'unit|install' --output-on-failure -j "$jobs" --timeout 600 || status=1
# The device-state record has one layout on both targets: the maps the two
# builds' layout tests wrote must agree.
if ! diff build/dev_info_layout.txt build-armhf/dev_info_layout.txt; then
  echo "the device-state record differs between the router and the build machine"; status=1
fi
stage_done "armhf build and unit tests"

# The router's own daemon in the simulated router, under user-mode emulation,
# with the build machine's stand-ins around it.
for scenario in year2038 connectivity; do
  echo "== the $scenario scenario with the ARM daemon (router simulator)"
  arm_run=0
  tests/sim/${scenario}_test.sh build build-armhf/daemon/telvar || arm_run=$?
  case $arm_run in
    0) ;;
    77) echo "skipped: the simulator cannot emulate here" ;;
    *) status=1 ;;
  esac
done
stage_done "ARM daemon in the simulator"

echo "== router build (armhf, against the platform's own libraries)"
platform_root=build-armhf/router-platform
rm -rf "$platform_root" build-armhf-router
mkdir -p "$platform_root/usr/lib" "$platform_root/usr/include"
for lib in syscfg/libsyscfg ccsp/libccspbus sysevent/libsysevent devid/libdevid wlcsm/libwlcsm; do
  cp "build-armhf/platform/$lib.so" "$platform_root/usr/lib/"
done
cp platform/syscfg/syscfg.h platform/ccsp/ccsp_bus.h platform/sysevent/sysevent.h platform/devid/devid.h platform/wlcsm/wlcsm.h \
  "$platform_root/usr/include/"
build build-armhf-router -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake \
  -DVANTOR_BUILD_PLATFORM=OFF -DVANTOR_BUILD_TESTS=OFF -DVANTOR_PLATFORM_ROOT="$PWD/$platform_root" \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib
DESTDIR="$PWD/build-armhf-router/rootfs" cmake --install build-armhf-router >/dev/null
router_lib=build-armhf-router/rootfs/usr/lib/libvantorshared.so.1
if [ ! -e "$router_lib" ]; then
  echo "router build: $router_lib was not installed"; status=1
elif arm-linux-gnueabihf-readelf -d "$router_lib" | grep -E 'NEEDED|RPATH|RUNPATH' | grep -q '/'; then
  # The router resolves libraries by name only: no build-machine path may stay behind.
  echo "router build: $router_lib records a build-machine path"; status=1
elif [ ! -x build-armhf-router/rootfs/usr/sbin/telvar ] ||
     [ ! -f build-armhf-router/rootfs/usr/lib/systemd/system/telvar.service ]; then
  echo "router build: the daemon or its service unit was not installed"; status=1
else
  echo "router build: installed $(cd build-armhf-router/rootfs && find . -type f | wc -l) files"
fi
stage_done "router build"
exit $status
