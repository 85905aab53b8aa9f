// SPDX-License-Identifier: MIT
// Time texts and the process time zone taken from the configuration store.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <vantorshared.h>

#include "store_fixture.h"
#include "syscfg.h"
#include "test_support.h"

// The clock as the library reads it: this program's time() takes the place of
// the C library's (with a 64-bit time_t on 32-bit targets it is __time64, as
// in the library), so a test can put the router past 2038 or in 2100.
namespace {
time_t g_fake_now = 0;  // 0: the real clock
}

extern "C" time_t time(time_t* out) noexcept {
    time_t now = g_fake_now;
    if (now == 0) {
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (out != nullptr) *out = now;
    return now;
}

namespace {

constexpr time_t kClockSet = 1194339662;  // Tuesday, 2007-11-06 09:01:02 UTC
constexpr bool kTime64 = sizeof(time_t) == 8;

class TimeText : public ::testing::Test {
protected:
    void SetUp() override {
        vt::use_scratch_store(dir);
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    vt::TempDir dir;
};

TEST_F(TimeText, ThreeFixedForms) {
    char buf[64];
    std::memset(buf, 0xFF, sizeof buf);
    EXPECT_EQ(26, cal_time_to_string(kClockSet, buf));
    EXPECT_STREQ("Tuesday, 06 Nov 2007 09:01", buf);
    EXPECT_EQ(19, cal_time_to_string2(kClockSet, buf));
    EXPECT_STREQ("[09:01, 11/06/2007]", buf);
    EXPECT_EQ(29, cal_time_to_string3(kClockSet, buf));
    EXPECT_STREQ("Tuesday, 06 Nov 2007 09:01:02", buf);
}

TEST_F(TimeText, LongestTextFitsThirtyTwoBytes) {
    char buf[64];
    std::memset(buf, 0xFF, sizeof buf);
    EXPECT_EQ(31, cal_time_to_string3(kClockSet + 86400, buf));
    EXPECT_STREQ("Wednesday, 07 Nov 2007 09:01:02", buf);
    EXPECT_EQ(0xFF, static_cast<unsigned char>(buf[32]));
}

TEST_F(TimeText, YearsBeyondFourDigitsStayWithinThirtyTwoBytes) {
    char buf[64];
    std::memset(buf, 0xFF, sizeof buf);
    time_t far = static_cast<time_t>(sizeof(time_t) > 4 ? 253402300800LL * 40 : 0x7fffffff);
    cal_time_to_string3(far, buf);
    EXPECT_LT(std::strlen(buf), 32u);
    EXPECT_EQ(0xFF, static_cast<unsigned char>(buf[32]));
}

// Around the last second a signed 32-bit time_t can hold, and in 2100 (a
// year divisible by 100 that is no leap year).
TEST_F(TimeText, Year2038And2100) {
    if (!kTime64) GTEST_SKIP() << "built for a 32-bit time_t: no time past 2038-01-19 03:14:07";
    struct Case {
        long long t;
        const char* text;   // cal_time_to_string
        const char* text2;  // cal_time_to_string2
        const char* text3;  // cal_time_to_string3
        int feb_days;       // get_days_of_month for February of that year
    } cases[] = {
        {2147483646LL, "Tuesday, 19 Jan 2038 03:14", "[03:14, 01/19/2038]", "Tuesday, 19 Jan 2038 03:14:06", 28},
        {2147483647LL, "Tuesday, 19 Jan 2038 03:14", "[03:14, 01/19/2038]", "Tuesday, 19 Jan 2038 03:14:07", 28},
        {2147483648LL, "Tuesday, 19 Jan 2038 03:14", "[03:14, 01/19/2038]", "Tuesday, 19 Jan 2038 03:14:08", 28},
        {4102444800LL, "Friday, 01 Jan 2100 00:00", "[00:00, 01/01/2100]", "Friday, 01 Jan 2100 00:00:00", 28},
        {4107542399LL, "Sunday, 28 Feb 2100 23:59", "[23:59, 02/28/2100]", "Sunday, 28 Feb 2100 23:59:59", 28},
        {4107542400LL, "Monday, 01 Mar 2100 00:00", "[00:00, 03/01/2100]", "Monday, 01 Mar 2100 00:00:00", 28},
        {4107542400LL + 4 * 365 * 86400LL, "Friday, 29 Feb 2104 00:00", "[00:00, 02/29/2104]",
         "Friday, 29 Feb 2104 00:00:00", 29},  // the next leap day
    };
    for (const Case& c : cases) {
        time_t t = static_cast<time_t>(c.t);
        char buf[64];
        std::memset(buf, 0xFF, sizeof buf);
        EXPECT_EQ(static_cast<int>(std::strlen(c.text)), cal_time_to_string(t, buf)) << c.t;
        EXPECT_STREQ(c.text, buf);
        EXPECT_EQ(static_cast<int>(std::strlen(c.text2)), cal_time_to_string2(t, buf)) << c.t;
        EXPECT_STREQ(c.text2, buf);
        EXPECT_EQ(static_cast<int>(std::strlen(c.text3)), cal_time_to_string3(t, buf)) << c.t;
        EXPECT_STREQ(c.text3, buf);

        // The calendar of that moment, both ways of passing the year.
        struct tm tm {};
        ASSERT_NE(nullptr, gmtime_r(&t, &tm)) << c.t;
        tm.tm_mon = 1;
        EXPECT_EQ(c.feb_days, get_days_of_month(&tm)) << c.t << " (years since 1900)";
        tm.tm_year += 1900;
        EXPECT_EQ(c.feb_days, get_days_of_month(&tm)) << c.t << " (calendar year)";

        // The clock reads as set, not as a date before 2007.
        g_fake_now = t;
        EXPECT_EQ(1, get_timesync_result()) << c.t;
        g_fake_now = 0;
    }
}

// The same moment in a zone west of Greenwich, through the stored offset.
TEST_F(TimeText, Year2038InTheStoredZone) {
    if (!kTime64) GTEST_SKIP() << "built for a 32-bit time_t";
    syscfg_set(nullptr, "time_offset", "+05:00");
    syscfg_unset(nullptr, "timeAutoDST");
    ASSERT_EQ(0, sys_set_timezone_offset());
    char buf[64];
    cal_time_to_string3(static_cast<time_t>(2147483648LL + 5 * 3600), buf);
    EXPECT_STREQ("Tuesday, 19 Jan 2038 03:14:08", buf);
    cal_time_to_string3(static_cast<time_t>(2147483647LL), buf);
    EXPECT_STREQ("Monday, 18 Jan 2038 22:14:07", buf);
}

// The last years a 64-bit time_t reaches through localtime: the year no
// longer fits an int once 1900 is added to tm_year, and must not turn negative.
TEST_F(TimeText, YearsNearTheEndOfTheCalendarKeepTheirSign) {
    if (!kTime64) GTEST_SKIP() << "built for a 32-bit time_t";
    struct tm tm {};
    tm.tm_year = INT_MAX - 1899;  // the year 2147483648
    tm.tm_mday = 1;
    time_t first = timegm(&tm);
    ASSERT_NE(static_cast<time_t>(-1), first);
    char buf[64];
    EXPECT_EQ(25, cal_time_to_string2(first, buf));
    EXPECT_STREQ("[00:00, 01/01/2147483648]", buf);

    tm = {};
    tm.tm_year = INT_MAX;  // the year 2147485547, the last localtime can give
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    time_t last = timegm(&tm);
    ASSERT_NE(static_cast<time_t>(-1), last);
    EXPECT_STREQ("[23:59, 12/31/2147485547]", (cal_time_to_string2(last, buf), buf));
    cal_time_to_string3(last, buf);  // cut to 31 characters, but the year is whole
    EXPECT_STREQ("Wednesday, 31 Dec 2147485547 23", buf);

    // One second later the year does not fit at all: no text.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(0, cal_time_to_string(last + 1, buf));
    EXPECT_STREQ("", buf);
}

TEST_F(TimeText, ZoneTextFromTheStore) {
    struct Case {
        const char* offset;
        const char* auto_dst;
        const char* rule;
        const char* tz;
    } cases[] = {
        {"-08:00", "1", "M3.2.0/02:00:00,M11.1.0/02:00:00", "GMT-08:00DST,M3.2.0/02:00:00,M11.1.0/02:00:00"},
        {"-08:00", "1", "M3.2.0/02:00:00", "GMT-08:00"},  // a rule without a comma is no rule
        {"-08:00", "1", "a,b", "GMT-08:00"},              // too short to hold two rules
        {"-08:00", "0", "M3.2.0,M11.1.0", "GMT-08:00"},
        {"+05:30", "", "M3.2.0,M11.1.0", "GMT+05:30"},
        {nullptr, nullptr, nullptr, "GMT"},
    };
    for (const auto& c : cases) {
        syscfg_unset(nullptr, "time_offset");
        syscfg_unset(nullptr, "timeAutoDST");
        syscfg_unset(nullptr, "daylightsaving");
        if (c.offset) syscfg_set(nullptr, "time_offset", c.offset);
        if (c.auto_dst) syscfg_set(nullptr, "timeAutoDST", c.auto_dst);
        if (c.rule) syscfg_set(nullptr, "daylightsaving", c.rule);
        ASSERT_EQ(0, sys_set_timezone_offset());
        EXPECT_STREQ(c.tz, std::getenv("TZ")) << c.tz;
    }
}

TEST_F(TimeText, ZoneAppliesToLaterTimeTexts) {
    syscfg_set(nullptr, "time_offset", "+05:00");  // POSIX sign: five hours west
    syscfg_unset(nullptr, "timeAutoDST");
    ASSERT_EQ(0, sys_set_timezone_offset());
    char buf[64];
    cal_time_to_string(kClockSet, buf);
    EXPECT_STREQ("Tuesday, 06 Nov 2007 04:01", buf);
}

TEST_F(TimeText, UnavailableStoreLeavesTheZoneAlone) {
    setenv("SYSCFG_STORE", "/proc/version/cannot/be/made", 1);
    EXPECT_EQ(1, sys_set_timezone_offset());
    EXPECT_STREQ("UTC0", std::getenv("TZ"));
}

TEST(Clock, SetAndUptime) {
    EXPECT_EQ(1, get_timesync_result());  // this machine's clock is long past 2007
    long up = sys_uptime();
    EXPECT_GT(up, 0);
    double proc_up = std::atof(vt::read_file("/proc/uptime").c_str());
    EXPECT_NEAR(proc_up, static_cast<double>(up), 2.0);
}

}  // namespace
