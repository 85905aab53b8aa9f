#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Another firmware program builds against the installed library. The build is
# installed into a staging root, the staged tree is moved elsewhere (as a
# router SDK is), and a small program from outside the project is compiled
# and linked against it twice, with pkg-config and with find_package, and run.
#   usage: outside_program_test.sh BUILD-DIR C-COMPILER TOOLCHAIN-FILE|- [PLATFORM-LIB-DIR...] [-- EMULATOR...]
# The platform library folders stand for the router SDK's own libraries,
# which the library needs at link and run time; an emulator runs the program
# of a cross build.
set -uo pipefail
build=$(readlink -f "${1:?}") cc=${2:?} toolchain=${3:?}
shift 3
platform_dirs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do platform_dirs+=("$(readlink -f "$1")"); shift; done
[ "${1-}" = -- ] && shift
emulator=("$@")
command -v pkg-config >/dev/null || { echo "skipped: needs pkg-config"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/outside-program.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR=$work/stage cmake --install "$build" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: install"; exit 1; }
pc=$(find "$work/stage" -name vantorshared.pc)
[ -n "$pc" ] || { echo "FAIL: no vantorshared.pc installed"; exit 1; }
# The prefix folder holds lib*/ and include/; move it away from where it was installed.
prefix_dir=$(dirname "$(find "$work/stage" -name vantorshared.h -path '*/include/*' | head -1)")
prefix_dir=$(dirname "$prefix_dir")
mkdir -p "$work/moved"
mv "$prefix_dir" "$work/moved/sdk"
sdk=$work/moved/sdk
pc=$(find "$sdk" -name vantorshared.pc)
libdir=$(dirname "$(find "$sdk" -name 'libvantorshared.so' | head -1)")

# The link needs the platform libraries the library was built against; the
# program finds them and the library at run time through its run path (an
# old-style one, which the library's own dependencies are looked up in too).
link_flags="-Wl,--disable-new-dtags -Wl,-rpath,$libdir"
for d in "${platform_dirs[@]}"; do link_flags+=" -Wl,-rpath-link,$d -Wl,-rpath,$d"; done
if [ "$toolchain" != - ]; then
  triplet=$("$cc" -dumpmachine)
  export PKG_CONFIG_LIBDIR=/usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig
fi

mkdir -p "$work/src"
cat >"$work/src/caller.c" <<'C'
#include <stdio.h>
#include <vantorshared.h>

int main(void) {
    char text[64];
    char mac[32] = "00:1A:2B:3C:4D:5E";
    cal_time_to_string3((time_t)2147483648LL, text);
    trimMacAddr(mac);
    printf("%s|%s|%d\n", text, mac, (int)(sizeof(time_t) * 8));
    return 0;
}
C
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(outside_caller C)
find_package(vantorshared 1 REQUIRED)
add_executable(caller caller.c)
target_link_libraries(caller PRIVATE vantorshared::vantorshared)
CMAKE
want="Tuesday, 19 Jan 2038 03:14:08|001A2B3C4D5E|64"
runs() {  # runs WHAT PROGRAM: the program prints what it should
  local got
  got=$(TZ=UTC0 "${emulator[@]}" "$2" 2>&1)
  if [ "$got" == "$want" ]; then ok "$1 runs"; else fail "$1 printed [$got], wanted [$want]"; fi
}

# pkg-config: found through the moved .pc file alone.
cflags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags vantorshared) &&
  libs=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --libs vantorshared)
if [ $? -ne 0 ]; then
  fail "pkg-config does not find vantorshared"
else
  case " $cflags " in *" -I$sdk/"*) ok "pkg-config paths follow the moved tree" ;;
    *) fail "pkg-config paths do not follow the moved tree: $cflags" ;; esac
  # shellcheck disable=SC2086
  if "$cc" $cflags -o "$work/caller-pc" "$work/src/caller.c" $libs $link_flags >"$work/pc.log" 2>&1; then
    ok "built with pkg-config"
    runs "the pkg-config build" "$work/caller-pc"
  else
    fail "build with pkg-config: $(cat "$work/pc.log")"
  fi
fi

# find_package: the CMake package of the moved tree.
cmake_args=(-S "$work/src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$sdk" -DCMAKE_C_COMPILER="$cc"
  -DCMAKE_EXE_LINKER_FLAGS="$link_flags")
command -v ninja >/dev/null && cmake_args+=(-G Ninja)
[ "$toolchain" != - ] && cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
if cmake "${cmake_args[@]}" >"$work/cmake.log" 2>&1 && cmake --build "$work/cmake-build" >>"$work/cmake.log" 2>&1; then
  ok "built with find_package"
  runs "the find_package build" "$work/cmake-build/caller"
else
  fail "build with find_package: $(tail -30 "$work/cmake.log")"
fi

[ "$failures" -eq 0 ] && echo "all checks passed" && exit 0
echo "$failures checks failed"
exit 1
