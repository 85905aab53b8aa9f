// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_CALENDAR_H
#define VANTORSHARED_CALENDAR_H

#include <stdint.h>
#include <time.h>

#include "export.h"

VANTOR_BEGIN_DECLS

/*
 * Two-part counter: one high unit is 2^30 low units; a normalised counter
 * keeps low below 2^30. The high part wraps at 16 bits.
 */
#define TVC_LOW_UNIT 1073741824u

typedef struct tvc_t {
    uint16_t high;
    uint16_t reserved; /* cleared by tvc_init */
    uint32_t low;
} tvc_t;

/* UTC offsets of the router's zone menu, in menu order; -35, 55 and 95 stand for -3:30, +5:30, +9:30. */
VANTOR_API extern const float index_mapping_zone[45];
/* Days of each month of a common year. */
VANTOR_API extern const unsigned char daysofmon[12];

/* Writes the NTP client configuration /tmp/timesyncd.conf; 0, or the store's error. */
VANTOR_API int create_timesyncd_conf(void);
/*
 * Turns an offset in hours ("+5.5", "-8") into the router's zone index, in
 * place, and stores the index, hours, minutes and time_offset. 1 when the
 * stored index changed, else 0.
 */
VANTOR_API int set_timezone_to_nvram(char* offset);
/* 1 when the offset is one of index_mapping_zone. */
VANTOR_API int is_in_timezone_list(float offset);
/* Days of tm_mon (0-11) in tm_year, the year taken as stored; 0 for another month. */
VANTOR_API int get_days_of_month(const struct tm* t);

VANTOR_API void tvc_init(tvc_t* c);
VANTOR_API tvc_t* tvc_normalize(tvc_t* c);
VANTOR_API tvc_t* tvc_copy(tvc_t* dst, const tvc_t* src);
/* Normalises both in place; 1 when a > b, 0 when equal, -1 when a < b. */
VANTOR_API int tvc_compare(tvc_t* a, tvc_t* b);
/* result = a + b and result = a - b, normalised (operands normalised in place); return result. */
VANTOR_API tvc_t* tvc_add(tvc_t* result, tvc_t* a, tvc_t* b);
VANTOR_API tvc_t* tvc_sub(tvc_t* result, tvc_t* a, tvc_t* b);

VANTOR_END_DECLS

#endif
