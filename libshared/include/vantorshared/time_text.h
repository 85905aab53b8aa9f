#ifndef VANTORSHARED_TIME_TEXT_H
#define VANTORSHARED_TIME_TEXT_H

#include <time.h>

#include "export.h"
#include "vantorshared/time_abi.h"

/*
 * A caller must use the library's time_t width: on 32-bit targets, build with
 * -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 (or pkg-config's --cflags), unless
 * the library was built for 32-bit time.
 */
#if defined(__cplusplus)
static_assert(sizeof(time_t) * 8 == VANTORSHARED_TIME_BITS,
              "time_t width differs from libvantorshared's (see VANTORSHARED_TIME_BITS)");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(time_t) * 8 == VANTORSHARED_TIME_BITS,
               "time_t width differs from libvantorshared's (see VANTORSHARED_TIME_BITS)");
#else
typedef char vantorshared_time_t_width_differs_from_the_library[sizeof(time_t) * 8 == VANTORSHARED_TIME_BITS ? 1 : -1];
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

/* Seconds since boot. */
VANTOR_API long sys_uptime(void);
/* Sets TZ from the stored offset and daylight-saving rule; 1 when the store is unavailable. */
VANTOR_API int sys_set_timezone_offset(void);
/* 1 once the clock has been set (later than 2007-11-06 09:01:02 UTC). */
VANTOR_API int get_timesync_result(void);
/* Text forms of a time stamp in the process time zone; 32 bytes suffice for each. */
VANTOR_API int cal_time_to_string(time_t t, char* buf);
VANTOR_API int cal_time_to_string2(time_t t, char* buf);
VANTOR_API int cal_time_to_string3(time_t t, char* buf);

VANTOR_END_DECLS

#endif
