// SPDX-License-Identifier: MIT
// Time texts, uptime and the process time zone.
#include "vantorshared/time_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/sysinfo.h>

#include "bounded_copy.h"
#include "syscfg.h"

namespace {

// The clock counts as set once it is past this moment (2007-11-06 09:01:02 UTC).
constexpr time_t kClockSetThreshold = 1194339662;

// Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January); local_time checks both ranges before
// any text indexes these tables.
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static_assert(sizeof kWeekdays / sizeof kWeekdays[0] == 7, "seven weekdays");
static_assert(sizeof kMonths / sizeof kMonths[0] == 12, "twelve months");

// The caller's buffer has no stated size; 32 bytes hold the longest text of a
// four-digit year, so the texts are bounded to that.
constexpr std::size_t kTimeTextSize = 32;

// Converts t to local time in the zone that TZ sets for the process. It returns false when
// localtime_r fails or yields a weekday or month outside the tables, so the formatters never index
// past them.
bool local_time(time_t t, struct tm& tm) {
    if (localtime_r(&t, &tm) == nullptr) return false;
    return tm.tm_wday >= 0 && tm.tm_wday < 7 && tm.tm_mon >= 0 && tm.tm_mon < 12;
}

// tm_year + 1900 overflows int for the last 1900 years a 64-bit time_t can
// reach; the year is computed wide.
long long year_of(const struct tm& tm) { return static_cast<long long>(tm.tm_year) + 1900; }

// Turns an snprintf return into the length actually left in the buffer. An error gives 0, and a
// text cut at the buffer end reports 31: a 40-character result returns 31.
int written(int n) {
    return n < 0 ? 0 : (n >= static_cast<int>(kTimeTextSize) ? static_cast<int>(kTimeTextSize) - 1 : n);
}

}  // namespace

extern "C" {

VANTOR_API extern const int VANTORSHARED_TIME_MARKER(VANTORSHARED_TIME_BITS) = VANTORSHARED_TIME_BITS;

// Seconds since boot, taken from sysinfo; 0 when the call fails.
VANTOR_API long sys_uptime(void) {
    struct sysinfo info;
    if (sysinfo(&info) != 0) return 0;
    return info.uptime;
}

// Builds a POSIX TZ value from syscfg's time_offset, for example "GMT+5". The daylightsaving rule
// is appended after "DST," only when timeAutoDST is exactly "1" and the rule holds a comma and
// more than four characters. Returns 1 only when syscfg_init fails, otherwise 0.
VANTOR_API int sys_set_timezone_offset(void) {
    if (syscfg_init() != 0) return 1;
    char offset[24] = "";
    char auto_dst[64] = "";
    syscfg_get(nullptr, "time_offset", offset, sizeof offset);
    syscfg_get(nullptr, "timeAutoDST", auto_dst, sizeof auto_dst);

    char zone[100];
    char rule[128] = "";
    if (std::strcmp(auto_dst, "1") == 0 && syscfg_get(nullptr, "daylightsaving", rule, sizeof rule) == 0 &&
        std::strchr(rule, ',') != nullptr && std::strlen(rule) > 4)
        vs::format_text(zone, sizeof zone, "GMT%sDST,%s", offset, rule);
    else vs::format_text(zone, sizeof zone, "GMT%s", offset);
    // setenv replaces any earlier TZ, and tzset makes later localtime_r calls in the formatters
    // below use the new zone.
    setenv("TZ", zone, 1);
    tzset();
    return 0;
}

// Returns 1 once the system clock is past kClockSetThreshold, else 0; a clock still near its reset
// value reads as not yet set.
VANTOR_API int get_timesync_result(void) { return std::time(nullptr) > kClockSetThreshold ? 1 : 0; }

// buf must hold kTimeTextSize bytes. The text is weekday name, two-digit day, month abbreviation,
// four-digit year, then hours and minutes. Returns the length written; on a failed conversion buf
// is emptied and 0 returned.
VANTOR_API int cal_time_to_string(time_t t, char* buf) {
    struct tm tm;
    if (buf == nullptr) return 0;
    if (!local_time(t, tm)) {
        buf[0] = '\0';
        return 0;
    }
    return written(std::snprintf(buf, kTimeTextSize, "%s, %02d %s %04lld %02d:%02d", kWeekdays[tm.tm_wday], tm.tm_mday,
                                 kMonths[tm.tm_mon], year_of(tm), tm.tm_hour, tm.tm_min));
}

// Time first, then date, in brackets; the month is tm_mon + 1, so January prints as 01.
VANTOR_API int cal_time_to_string2(time_t t, char* buf) {
    struct tm tm;
    if (buf == nullptr) return 0;
    if (!local_time(t, tm)) {
        buf[0] = '\0';
        return 0;
    }
    return written(std::snprintf(buf, kTimeTextSize, "[%02d:%02d, %02d/%02d/%04lld]", tm.tm_hour, tm.tm_min,
                                 tm.tm_mon + 1, tm.tm_mday, year_of(tm)));
}

// The layout of cal_time_to_string with seconds appended.
VANTOR_API int cal_time_to_string3(time_t t, char* buf) {
    struct tm tm;
    if (buf == nullptr) return 0;
    if (!local_time(t, tm)) {
        buf[0] = '\0';
        return 0;
    }
    return written(std::snprintf(buf, kTimeTextSize, "%s, %02d %s %04lld %02d:%02d:%02d", kWeekdays[tm.tm_wday],
                                 tm.tm_mday, kMonths[tm.tm_mon], year_of(tm), tm.tm_hour, tm.tm_min, tm.tm_sec));
}

}  // extern "C"
