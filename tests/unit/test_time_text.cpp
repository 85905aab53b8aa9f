// Time texts and the process time zone taken from the configuration store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <vantorshared.h>

#include "syscfg.h"
#include "store_fixture.h"
#include "test_support.h"

namespace {

constexpr time_t kClockSet = 1194339662;  // Tuesday, 2007-11-06 09:01:02 UTC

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
