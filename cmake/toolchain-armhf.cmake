# SPDX-License-Identifier: MIT
# Cross build for the router: 32-bit ARM Linux, hard-float ABI.
#
# Without a sysroot it uses Debian's cross compiler and the armhf multiarch
# development packages (scripts/install-cross-deps.sh installs both), and
# runs the test programs under qemu-arm.
#
# For the router's own SDK pass -DCMAKE_SYSROOT=/path/to/sysroot: every
# library and header (cJSON, OpenSSL, D-Bus and the platform's syscfg,
# ccspbus and sysevent) is then looked up there only.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(VANTOR_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${VANTOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VANTOR_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTOR_CROSS_TRIPLET})

# Programs (code generators, pkg-config) come from the build machine;
# libraries, headers and CMake packages only from the target's tree.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CMAKE_SYSROOT)
  set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
  set(ENV{PKG_CONFIG_LIBDIR}
    "${CMAKE_SYSROOT}/usr/lib/${VANTOR_CROSS_TRIPLET}/pkgconfig:${CMAKE_SYSROOT}/usr/lib/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
else()
  # Debian multiarch: armhf libraries live in /usr/lib/arm-linux-gnueabihf,
  # which CMAKE_LIBRARY_ARCHITECTURE puts first in every library search.
  set(CMAKE_FIND_ROOT_PATH /)
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VANTOR_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
endif()
# The build machine's own .pc files must never leak into a cross build.
set(ENV{PKG_CONFIG_PATH} "")

# ctest (and test discovery) run the test programs through the emulator;
# -L makes the cross C and C++ runtimes the target's root libraries.
find_program(VANTOR_QEMU_ARM qemu-arm)
if(VANTOR_QEMU_ARM)
  # The loader's search path must name the cross runtime too: libraries the
  # C library loads at run time (libgcc_s for thread cancellation) are only there.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOR_QEMU_ARM} -L /usr/${VANTOR_CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${VANTOR_CROSS_TRIPLET}/lib)
endif()
