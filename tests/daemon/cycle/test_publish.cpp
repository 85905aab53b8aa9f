// SPDX-License-Identifier: MIT
// Publisher command lines, the publisher log and the retry state machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cycle/publish.h"

namespace {

using telvar::GroupRetry;
using telvar::PublishOutcome;
using telvar::ReportMethod;

// Arguments are method, publisher directory, device id, model, group and stage. The IoT line runs
// awsiotpub with LD_LIBRARY_PATH set, names the document from model and group, takes -o from the
// stage argument, and sends output to /tmp/ra_pub_log.txt.
TEST(PublisherCommand, LinesForEachMethod) {
    char cmd[512];
    ASSERT_TRUE(telvar::publisher_command(ReportMethod::kIoT, "/tmp/media/nand/router-analytics", "001122AABBCC",
                                          "ABCDEFGHIJKLMNOPQ", 2, 1, cmd, sizeof cmd));
    EXPECT_STREQ(
        "LD_LIBRARY_PATH=/usr/share /tmp/media/nand/router-analytics/awsiotpub -i 001122AABBCC "
        "-f /tmp/telvar_dir/aws_ABCDEFGHIJKLMNOPQ_2.json -t \"analytics/\" -o 1 >/tmp/ra_pub_log.txt",
        cmd);
    // MCS passes only the group and the log path, and kNone just prints the document.
    ASSERT_TRUE(telvar::publisher_command(ReportMethod::kMcs, "/opt/pub", "id", "M", 6, 2, cmd, sizeof cmd));
    EXPECT_STREQ("/opt/pub/mcs_publish -g 6 -f /tmp/ra_pub_log.txt", cmd);
    ASSERT_TRUE(telvar::publisher_command(ReportMethod::kNone, "/opt/pub", "id", "M", 3, 2, cmd, sizeof cmd));
    EXPECT_STREQ("cat /tmp/telvar_dir/aws_M_3.json", cmd);
    // A directory holding a space or semicolon is single-quoted, so the shell reads it as one word
    // and never as a second command.
    ASSERT_TRUE(telvar::publisher_command(ReportMethod::kMcs, "/opt/a dir;x", "id", "M", 1, 1, cmd, sizeof cmd));
    EXPECT_STREQ("'/opt/a dir;x'/mcs_publish -g 1 -f /tmp/ra_pub_log.txt", cmd);
}

TEST(PublisherCommand, MethodNames) {
    // Names match exactly and with case: "iot" and the empty string both fall to kNone.
    EXPECT_EQ(ReportMethod::kIoT, telvar::report_method_of("IoT"));
    EXPECT_EQ(ReportMethod::kMcs, telvar::report_method_of("MCS"));
    EXPECT_EQ(ReportMethod::kNone, telvar::report_method_of("iot"));
    EXPECT_EQ(ReportMethod::kNone, telvar::report_method_of(""));
}

TEST(PublisherLog, LinesThatDecide) {
    struct Case {
        ReportMethod m;
        const char* line;
        PublishOutcome o;
    } cases[] = {
        {ReportMethod::kIoT, "Publish done\n", PublishOutcome::kSuccess},
        {ReportMethod::kIoT, "ERROR: publish failed\n", PublishOutcome::kFailure},
        {ReportMethod::kIoT, "Connecting...\n", PublishOutcome::kUnknown},
        {ReportMethod::kIoT, "Couldn't resolve host\n", PublishOutcome::kUnknown},
        {ReportMethod::kMcs, "curl: (6) Couldn't resolve host 'x'\n", PublishOutcome::kFailure},
        {ReportMethod::kMcs, "HTTP/1.1 500 X-Error: broken\n", PublishOutcome::kFailure},
        {ReportMethod::kMcs, "Publish done\n", PublishOutcome::kUnknown},
    };
    // Each case is one log line classified for its method. "Publish done" decides success only for
    // IoT, while the curl and X-Error lines decide failure only for MCS, and a resolve error means
    // nothing to IoT.
    for (const auto& c : cases) EXPECT_EQ(c.o, telvar::outcome_of_line(c.m, c.line)) << c.line;
}

// The state after each failure: fast, late, hold.
TEST(RetryStates, FourFailuresHoldThenTheLateStageGivesUp) {
    // Traced: fast goes to 1, 2 and 3, and the fourth failure clears fast and sets hold, with
    // nothing given up. With late set to 1, failures take late to 2 and then 3, and the next
    // clears late and hold and returns true.
    GroupRetry g{};
    struct Step {
        int fast, late, hold;
        bool given_up;
    } first_stage[] = {{1, 0, 0, false}, {2, 0, 0, false}, {3, 0, 0, false}, {0, 0, 1, false}};
    for (const auto& s : first_stage) {
        bool up = telvar::count_iot_failure(g);
        EXPECT_EQ(s.fast, g.fast_retry_count);
        EXPECT_EQ(s.late, g.late_retry_count);
        EXPECT_EQ(s.hold, g.hold);
        EXPECT_EQ(s.given_up, up);
    }
    g.late_retry_count = 1;  // the main cycle starts the late stage after the hold
    Step late_stage[] = {{0, 2, 1, false}, {0, 3, 1, false}, {0, 0, 0, true}};
    for (const auto& s : late_stage) {
        bool up = telvar::count_iot_failure(g);
        EXPECT_EQ(s.fast, g.fast_retry_count);
        EXPECT_EQ(s.late, g.late_retry_count);
        EXPECT_EQ(s.hold, g.hold);
        EXPECT_EQ(s.given_up, up);
    }
}

TEST(RetryStates, FailureDuringTheHoldCountsInTheLateStage) {
    // The fields in order are fast, late, hold and hold_wait_count. A failure while held with late
    // at 0 moves late to 1 and leaves fast at 0.
    GroupRetry g{0, 0, 1, 3};
    telvar::count_iot_failure(g);
    EXPECT_EQ(0, g.fast_retry_count);
    EXPECT_EQ(1, g.late_retry_count);
}

TEST(RetryStates, SuccessClearsEverythingButTheWaitCount) {
    // Only the two counters and hold are checked after clear_retry; hold_wait_count is not
    // asserted here.
    GroupRetry g{0, 2, 1, 4};
    telvar::clear_retry(g);
    EXPECT_EQ(0, g.fast_retry_count);
    EXPECT_EQ(0, g.late_retry_count);
    EXPECT_EQ(0, g.hold);
}

// MCS counts fast failures 1 to 3 and returns true on the fourth, clearing fast without ever
// setting hold.
TEST(RetryStates, McsGivesUpAfterFourWithoutHold) {
    GroupRetry g{};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(telvar::count_mcs_failure(g));
        EXPECT_EQ(i, g.fast_retry_count);
    }
    EXPECT_TRUE(telvar::count_mcs_failure(g));
    EXPECT_EQ(0, g.fast_retry_count);
    EXPECT_EQ(0, g.hold);
}

}  // namespace
