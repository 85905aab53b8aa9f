// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_TIME_WIDTH_H
#define VANTORSHARED_TIME_WIDTH_H

/*
 * Every caller must be built with the library's widths of time_t and off_t:
 * time_t is passed by value (cal_time_to_string*) and inside struct timeval
 * (connectWithTimeout), off_t sets the layout of struct dirent (qx_scandir).
 * On 32-bit targets that means -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 (what
 * pkg-config --cflags vantorshared and the CMake target vantorshared::vantorshared
 * add), or only -D_FILE_OFFSET_BITS=64 when the library was built for 32-bit
 * time. A caller built otherwise does not compile, and a caller compiled
 * against a header of another build of the library does not link.
 */
#include <sys/types.h>
#include <time.h>

#include "vantorshared/api.h"
#include "vantorshared/time_abi.h"

#if defined(__cplusplus)
static_assert(sizeof(time_t) * 8 == VANTORSHARED_TIME_BITS,
              "time_t width differs from libvantorshared's (see VANTORSHARED_TIME_BITS)");
static_assert(sizeof(off_t) == 8, "off_t width differs from libvantorshared's: build with -D_FILE_OFFSET_BITS=64");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(time_t) * 8 == VANTORSHARED_TIME_BITS,
               "time_t width differs from libvantorshared's (see VANTORSHARED_TIME_BITS)");
_Static_assert(sizeof(off_t) == 8, "off_t width differs from libvantorshared's: build with -D_FILE_OFFSET_BITS=64");
#else
typedef char vantorshared_time_t_width_differs_from_the_library[sizeof(time_t) * 8 == VANTORSHARED_TIME_BITS ? 1 : -1];
typedef char vantorshared_off_t_width_differs_from_the_library[sizeof(off_t) == 8 ? 1 : -1];
#endif

#define VANTORSHARED_TIME_MARKER_(bits) vantorshared_time_bits_##bits
#define VANTORSHARED_TIME_MARKER(bits) VANTORSHARED_TIME_MARKER_(bits)

VANTOR_BEGIN_DECLS

/*
 * The library exports only the marker of its own width; every caller refers to
 * the one of the header it was compiled with, so a program built against a
 * header of the other width does not link (undefined vantorshared_time_bits_NN).
 */
VANTOR_API extern const int VANTORSHARED_TIME_MARKER(VANTORSHARED_TIME_BITS);
#ifndef VANTOR_BUILDING_LIBRARY
static const int* const vantorshared_time_bits_check __attribute__((used)) =
    &VANTORSHARED_TIME_MARKER(VANTORSHARED_TIME_BITS);
#endif

VANTOR_END_DECLS

#endif
