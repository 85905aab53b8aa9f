// SPDX-License-Identifier: MIT
// The run log and the init log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "base/log.h"
#include "daemon_fixture.h"

namespace {

class Logs : public vt::DaemonFixture {
protected:
    // Returns -1 when stat fails, so a missing file compares below any real size.
    long size_of(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
    std::string run_log_path() { return dir.file("ra_run_log"); }
};

TEST_F(Logs, RunLogLinesCarryTheTimeAndEchoWithZad) {
    // Fixing the zone in TZ leaves the date text to the clock alone. Only its shape is checked: a
    // prefix under 32 bytes ending in ": ", and a comma.
    setenv("TZ", "UTC0", 1);
    testing::internal::CaptureStdout();
    telvar::run_log("RA_enable = %s\r\n", "1");
    telvar::run_log("second\n");
    std::string out = testing::internal::GetCapturedStdout();
    // On the console, each line gets a newline and "[ZAD]" in front. The caller's own line end is
    // kept as given, "\r\n" included.
    EXPECT_EQ("\n[ZAD]RA_enable = 1\r\n\n[ZAD]second\n", out);
    std::string log = vt::read_file(run_log_path());
    // "Saturday, 12 Dec 2026 05:16: RA_enable = 1\r\n"
    std::size_t sep = log.find(": RA_enable = 1\r\n");
    ASSERT_NE(std::string::npos, sep) << log;
    EXPECT_NE(std::string::npos, log.find(", ")) << log;
    EXPECT_LT(sep, 32u);
    EXPECT_NE(std::string::npos, log.find(": second\n"));
}

// Lines around the in-place size and the attached-device table's 128 KiB
// arrive whole, line end included, in the log and on the console.
TEST_F(Logs, LongLinesArriveWholeWithTheirLineEnd) {
    for (std::size_t len : {4094u, 4095u, 4096u, 131072u + 40u}) {
        std::remove(run_log_path().c_str());
        std::string body(len, 'x');
        // A '|' in the middle shows that the body arrives in order, not just at the right length.
        body[len / 2] = '|';
        testing::internal::CaptureStdout();
        telvar::run_log("AttachedDevicesTable pBuf=%s\n", body.c_str());
        telvar::trace("%s\n", body.c_str());
        std::string out = testing::internal::GetCapturedStdout();
        std::string line = "AttachedDevicesTable pBuf=" + body + "\n";
        EXPECT_EQ("\n[ZAD]" + line + "[telvar]" + body + "\n", out) << len;
        std::string log = vt::read_file(run_log_path());
        ASSERT_GE(log.size(), line.size()) << len;
        EXPECT_EQ(line, log.substr(log.size() - line.size())) << len;
        EXPECT_EQ(log.size() - 1, log.find('\n')) << len;  // one line: nothing split off
    }
}

// A log of exactly 2097152 bytes still grows. One byte more, and the next line starts the file
// over, leaving it under 100 bytes.
TEST_F(Logs, RunLogIsCappedAtTwoMebibytes) {
    struct Case {
        long size;
        bool kept;
    } cases[] = {{2097152, true}, {2097153, false}};
    for (const auto& c : cases) {
        vt::write_file(run_log_path(), std::string(static_cast<std::size_t>(c.size), 'x'));
        testing::internal::CaptureStdout();
        telvar::run_log("next\n");
        testing::internal::GetCapturedStdout();
        long after = size_of(run_log_path());
        if (c.kept) EXPECT_GT(after, c.size);
        else EXPECT_LT(after, 100);
    }
}

TEST_F(Logs, MissingLogDirectoryStillEchoes) {
    telvar::log_set_dir(dir.file("no/such/dir").c_str());
    testing::internal::CaptureStdout();
    telvar::run_log("x=%d\n", 5);
    telvar::init_log("y\n");
    // Without the directory, no file is written, but both lines still reach the console.
    // init_log's line has no prefix.
    EXPECT_EQ("\n[ZAD]x=5\ny\n", testing::internal::GetCapturedStdout());
}

TEST_F(Logs, InitLogOnlyWhileSwitchedOn) {
    testing::internal::CaptureStdout();
    telvar::init_log("Randomized init time is %d secs\n", 7);
    telvar::set_init_log_enabled(false);
    // Switching off stops only the file write: "later" still reaches the console but not
    // ra_init_log.
    telvar::init_log("later\n");
    EXPECT_EQ("Randomized init time is 7 secs\nlater\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ("Randomized init time is 7 secs\n", vt::read_file(dir.file("ra_init_log")));
}

}  // namespace
