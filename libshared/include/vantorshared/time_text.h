// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_TIME_TEXT_H
#define VANTORSHARED_TIME_TEXT_H

#include <time.h>

#include "export.h"

VANTOR_BEGIN_DECLS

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
