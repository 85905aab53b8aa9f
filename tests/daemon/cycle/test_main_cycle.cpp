// SPDX-License-Identifier: MIT
// The wait at the end of a pass and the retry pacing it drives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cycle/main_cycle.h"
#include "cycle/report_stage.h"
#include "daemon_fixture.h"

namespace {

// Wait derives from DaemonFixture and adds only a helper that reads what plan_wait returns and
// prints.
class Wait : public vt::DaemonFixture {
protected:
    // Stdout is captured around plan_wait so that each test can check both the seconds returned
    // and the banner printed; said receives the captured text, which is empty when nothing was
    // printed.
    unsigned wait(std::string& said) {
        testing::internal::CaptureStdout();
        unsigned w = telvar::plan_wait();
        said = testing::internal::GetCapturedStdout();
        return w;
    }
};

TEST_F(Wait, TenMinutesWhenNothingIsPending) {
    std::string said;
    EXPECT_EQ(600u, wait(said));
    EXPECT_EQ("\n[ZAD]*** Wait 10 min  ***\n", said);
}

// Each pass clears every group, puts group i in fast retry and holds its neighbour; the modulo
// wraps the last index round to 0. Any retry gives 20 seconds with no banner, and the held
// neighbour's hold_wait_count is not advanced meanwhile.
TEST_F(Wait, TwentySecondsWhileAnyGroupRetries) {
    for (int i = 0; i < telvar::kReportGroupCount; ++i) {
        std::memset(telvar::g_group_retry, 0, sizeof telvar::g_group_retry);
        telvar::g_group_retry[i].fast_retry_count = 2;
        telvar::g_group_retry[(i + 1) % telvar::kReportGroupCount].hold = 1;
        std::string said;
        EXPECT_EQ(20u, wait(said));
        EXPECT_EQ("", said);
        EXPECT_EQ(0, telvar::g_group_retry[(i + 1) % telvar::kReportGroupCount].hold_wait_count);
    }
    std::memset(telvar::g_group_retry, 0, sizeof telvar::g_group_retry);
    telvar::g_group_retry[5].late_retry_count = 1;
    std::string said;
    EXPECT_EQ(20u, wait(said));
}

// Waits one to five each advance hold_wait_count to 1..5 and print the retry banner at 600
// seconds. The sixth still waits 600 but resets the count to 0 and sets late_retry_count to 1, so
// the next wait drops to 20.
TEST_F(Wait, AHeldGroupStartsItsLateStageOnTheSixthWait) {
    telvar::GroupRetry& g = telvar::g_group_retry[telvar::kGroupDaily];
    g.hold = 1;
    for (int n = 1; n <= 5; ++n) {
        std::string said;
        EXPECT_EQ(600u, wait(said));
        EXPECT_EQ("\n[ZAD]*** Wait 10 min for retry again  ***\n", said);
        EXPECT_EQ(n, g.hold_wait_count);
        EXPECT_EQ(0, g.late_retry_count);
    }
    std::string said;
    EXPECT_EQ(600u, wait(said));
    EXPECT_EQ(1, g.late_retry_count);
    EXPECT_EQ(0, g.hold_wait_count);
    EXPECT_EQ(20u, wait(said));  // the late stage retries at the quick pace
}

// The table lists codes 0, 1, 2, 3, 4 and 6 in that order, and report_group maps a code to the
// entry whose index is its position; code 5 has no entry, so code 6 sits at index 5.
TEST(ReportGroups, OrderAndIndexes) {
    const int want[] = {0, 1, 2, 3, 4, 6};
    for (int i = 0; i < telvar::kReportGroupCount; ++i) {
        EXPECT_EQ(want[i], telvar::kReportGroups[i].code);
        ASSERT_NE(nullptr, telvar::report_group(want[i]));
        EXPECT_EQ(i, telvar::report_group(want[i])->index);
    }
    EXPECT_EQ(nullptr, telvar::report_group(5));
}

}  // namespace
