// SPDX-License-Identifier: MIT
// The analytics policy file against the values it sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "config/policy.h"
#include "daemon_fixture.h"
#include "syscfg.h"

namespace {

using telvar::Policy;

// The fixture writes the given JSON to policy.json in the test directory and loads it into p. Mode
// 1 is used for a first load and 0 for a reload, as the tests below show. stored reads a key back
// from the syscfg store and returns "<missing>" when the get fails.
class PolicyFile : public vt::DaemonFixture {
protected:
    Policy load(const std::string& json, int mode = 1) {
        vt::write_file(dir.file("policy.json"), json);
        telvar::policy_load_with(dir.file("policy.json").c_str(), mode, p);
        return p;
    }
    std::string stored(const char* key) {
        char buf[64];
        return syscfg_get(nullptr, key, buf, sizeof buf) == 0 ? buf : "<missing>";
    }
    // Every test starts from the reset policy, so defaults such as the 86400-second interval are
    // in place.
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        telvar::policy_reset_all(p);
    }
    Policy p;
};

// Intervals are strings of minutes turned into seconds, so "60" gives 3600. A JSON number is
// ignored and leaves the default 86400. Text after the digits is dropped ("15x" gives 900), a
// negative value is kept (-2 gives -120), and a value past int ends at 2147483647. Keys match
// without regard to case, and in the last case the key set alongside is read on its own.
TEST_F(PolicyFile, IntervalsAreStringMinutes) {
    struct Case {
        const char* json;
        int category;
        int interval;
    } cases[] = {
        {R"({"routerInfo":"60"})", telvar::kRouterInfo, 3600},
        {R"({"routerInfo":60})", telvar::kRouterInfo, 86400},  // a number is not a policy value
        {R"({"routerinfo":"5"})", telvar::kRouterInfo, 300},   // keys match without regard to case
        {R"({"ROUTERCONFIG":"1440"})", telvar::kRouterConfig, 86400},
        {R"({"mintel":"abc"})", telvar::kMintel, 0},  // no number reads as 0
        {R"({"connectedDevice":"15x"})", telvar::kConnectedDevice, 900},
        {R"({"connectedDeviceDetails":"-2"})", telvar::kConnectedDeviceDetails, -120},
        {R"({"updaterInternal":"99999999999"})", telvar::kUpdaterInternal, 2147483647},
        {R"({"parentalControl":"7","mediaDevice":"8"})", telvar::kMediaDevice, 480},
    };
    for (const auto& c : cases) {
        // Each case resets first so that one case's interval cannot carry into the next.
        telvar::policy_reset_all(p);
        load(c.json);
        EXPECT_EQ(c.interval, p.entries[c.category].interval) << c.json;
    }
}

// Each element of eventLogPolicy may set thresholds, and a later element overrides an earlier one,
// so the CPU threshold ends at 90. The numeric 85 is ignored, which leaves memory at 80. The final
// thresholds are also written to the store under the aws_ keys.
TEST_F(PolicyFile, ThresholdsDurationsAndTheStoreKeys) {
    load(R"({"eventLogPolicy":[{"cpuThresholdHigh":"70","cpuThresholdDuration":"5"},
                                {"memoryUtilizationsHigh":"80","memoryUtilizationsDuration":"30"},
                                {"cpuThresholdHigh":"90"}, {"memoryUtilizationsHigh":85}]})");
    EXPECT_EQ(90, p.cpu_threshold);
    EXPECT_EQ(10, p.cpu_duration);
    EXPECT_EQ(80, p.mem_threshold);
    EXPECT_EQ(30, p.mem_duration);
    EXPECT_EQ("90", stored("aws_high_cpu_percent"));
    EXPECT_EQ("80", stored("aws_high_memory_percent"));
}

// trafficMeter minutes become whole hours: 120 gives 2 and 1440 gives 24, while 30 gives 1 and a
// numeric value leaves 24. reportMethod keeps at most 15 characters, and dailyUpdateMethod counts
// only when it is a string.
TEST_F(PolicyFile, TrafficPeriodReportAndUpdateMethods) {
    struct Case {
        const char* json;
        int traffic;
        const char* method;
        int daily;
    } cases[] = {
        {R"({"trafficMeter":"30"})", 1, "", 0},
        {R"({"trafficMeter":"1440","reportMethod":"IoT","dailyUpdateMethod":"1"})", 24, "IoT", 1},
        {R"({"trafficMeter":"120","reportMethod":"MCS"})", 2, "MCS", 0},
        {R"({"trafficMeter":120,"reportMethod":"AVeryLongMethodName","dailyUpdateMethod":1})", 24, "AVeryLongMethod",
         0},
    };
    for (const auto& c : cases) {
        telvar::policy_reset_all(p);
        load(c.json);
        EXPECT_EQ(c.traffic, p.traffic_period_hours) << c.json;
        EXPECT_STREQ(c.method, p.report_method) << c.json;
        EXPECT_EQ(c.daily, p.daily_update_method) << c.json;
    }
}

// RA_stage in the store picks the stage. Unset, empty or unknown values fall back to "prod" with
// option 1, and "qa" and "dev" give option 2. Matching ignores case, as "PROD" shows.
TEST_F(PolicyFile, StageFromTheStore) {
    struct Case {
        const char* stage;  // nullptr: key unset
        const char* stored;
        int option;
    } cases[] = {{nullptr, "prod", 1}, {"", "prod", 1},     {"prod", "prod", 1},   {"qa", "qa", 2},
                 {"dev", "dev", 2},    {"PROD", "prod", 1}, {"staging", "prod", 1}};
    for (const auto& c : cases) {
        if (c.stage) syscfg_set(nullptr, "RA_stage", c.stage);
        else syscfg_unset(nullptr, "RA_stage");
        load("{}");
        EXPECT_STREQ(c.stored, p.stage) << (c.stage ? c.stage : "unset");
        EXPECT_EQ(c.option, p.publisher_stage_option);
    }
}

// The version field holds at most 31 characters plus its terminator, so longer text is cut.
TEST_F(PolicyFile, VersionIsCutToThirtyOneCharacters) {
    load(R"({"zadPolicyVersion":"2026.12.01-abcdefghijklmnopqrstuvwxyz"})");
    EXPECT_STREQ("2026.12.01-abcdefghijklmnopqrst", p.version);
}

// Once a load sees wifiAnalytics "0", the off flag stays set through a later reload in mode 0,
// even though that reload takes the new interval of 3600.
TEST_F(PolicyFile, WifiAnalyticsOffStaysOffAfterReload) {
    load(R"({"wifiAnalytics":"0"})");
    EXPECT_EQ(1, p.wifi_analytics_off);
    EXPECT_EQ(0, p.entries[telvar::kWifiAnalytics].interval);
    load(R"({"wifiAnalytics":"60"})", 0);
    EXPECT_EQ(1, p.wifi_analytics_off);
    EXPECT_EQ(3600, p.entries[telvar::kWifiAnalytics].interval);
}

// A reload in mode 0 of a missing file puts the intervals back to 86400 but keeps the last_report
// times, the report method and the traffic period. A load in mode 1 clears the times.
TEST_F(PolicyFile, ReloadKeepsLastReportTimesAndTheMethodAfterTheFileIsGone) {
    load(R"({"routerInfo":"60","reportMethod":"IoT","trafficMeter":"120"})");
    p.entries[telvar::kRouterInfo].last_report = 5000;
    std::remove(dir.file("policy.json").c_str());
    telvar::policy_load_with(dir.file("policy.json").c_str(), 0, p);
    EXPECT_EQ(86400, p.entries[telvar::kRouterInfo].interval);
    EXPECT_EQ(5000u, p.entries[telvar::kRouterInfo].last_report);
    EXPECT_STREQ("IoT", p.report_method);
    EXPECT_EQ(2, p.traffic_period_hours);
    // A first load clears the times.
    telvar::policy_load_with(dir.file("policy.json").c_str(), 1, p);
    EXPECT_EQ(0u, p.entries[telvar::kRouterInfo].last_report);
}

// Each malformed input must leave every interval at 86400 and the other fields at their reset
// values: text over 2 MiB, top levels that are not objects, broken syntax, empty text, a wrong
// type for each key, and bad array elements. Stdout is captured to keep the loader's messages out
// of the test output.
TEST_F(PolicyFile, BadFilesNeverCrashAndLeaveTheDefaults) {
    std::string huge = R"({"routerInfo":"60","pad":")" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    const std::string cases[] = {
        huge,
        "[1,2,3]",
        R"("just a string")",
        "{not json",
        "",
        R"({"routerInfo":{},"eventLogPolicy":"x","trafficMeter":5,"reportMethod":["IoT"],
            "zadPolicyVersion":null,"wifiAnalytics":false})",
        R"({"eventLogPolicy":[1,"a",null,[],{"cpuThresholdHigh":{}}]})",
        R"({"eventLogPolicy":{"cpuThresholdHigh":"50"}})",
    };
    for (const auto& json : cases) {
        telvar::policy_reset_all(p);
        testing::internal::CaptureStdout();
        load(json);
        testing::internal::GetCapturedStdout();
        // Only the first 60 characters of the input go into a failure message, so the huge case
        // cannot flood it.
        for (const auto& e : p.entries) EXPECT_EQ(86400, e.interval) << json.substr(0, 60);
        EXPECT_EQ(0, p.cpu_threshold);
        EXPECT_EQ(0, p.wifi_analytics_off);
        EXPECT_STREQ("", p.report_method);
    }
}

// A FIFO or a symlink at the path is refused like a missing file, with the same message, even
// though the link points to a valid policy.
TEST_F(PolicyFile, FifoOrLinkAtThePathLeavesTheDefaults) {
    std::string real = dir.file("real.json");
    vt::write_file(real, R"({"routerInfo":"60","reportMethod":"MCS"})");
    ASSERT_EQ(0, symlink(real.c_str(), dir.file("link.json").c_str()));
    ASSERT_EQ(0, mkfifo(dir.file("fifo.json").c_str(), 0666));
    // The alarm ends the process after 10 seconds if the open blocks on the FIFO; alarm(0) below
    // cancels it.
    alarm(10);  // a FIFO would block a plain open for good
    for (const char* name : {"fifo.json", "link.json"}) {
        telvar::policy_reset_all(p);
        testing::internal::CaptureStdout();
        telvar::policy_load_with(dir.file(name).c_str(), 1, p);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, said.find("Failed to open " + dir.file(name) + "! Use default!")) << said;
        EXPECT_EQ(86400, p.entries[telvar::kRouterInfo].interval) << name;
        EXPECT_STREQ("", p.report_method) << name;
    }
    alarm(0);
}

// A first load prints its messages and the summary to stdout and also writes them to ra_init_log.
// Once the load ends, init_log_enabled turns false. The empty eventLogPolicy array produces the
// array message.
TEST_F(PolicyFile, MessagesAndSummaryGoToTheInitLogUntilTheFirstLoadEnds) {
    testing::internal::CaptureStdout();
    load(R"({"routerInfo":"60","zadPolicyVersion":"v7","eventLogPolicy":[]})");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("array invaild"));
    EXPECT_NE(std::string::npos, out.find("policyVersion: v7\n"));
    EXPECT_NE(std::string::npos, out.find("routerInfo:   last_update: 0, interval: 3600\n"));
    std::string init = vt::read_file(dir.file("ra_init_log"));
    EXPECT_NE(std::string::npos, init.find("ZAD Library Version: V1.5.0.16\n"));
    EXPECT_NE(std::string::npos, init.find("memoryUsage: threshold: 0, duration: 0\n"));
    EXPECT_FALSE(telvar::init_log_enabled());

    // Later loads print but no longer write the init log.
    testing::internal::CaptureStdout();
    // A reload still prints the summary but leaves ra_init_log exactly as it was.
    load(R"({"eventLogPolicy":[]})", 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("DRI update interval:   interval: 86400\n"));
    EXPECT_EQ(init, vt::read_file(dir.file("ra_init_log")));

    testing::internal::CaptureStdout();
    // On a reload, a missing file only prints the open failure.
    telvar::policy_load_with(dir.file("absent.json").c_str(), 0, p);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Failed to open " + dir.file("absent.json") + "! Use default!\n"));
}

}  // namespace
