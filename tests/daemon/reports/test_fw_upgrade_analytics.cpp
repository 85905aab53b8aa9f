// SPDX-License-Identifier: MIT
// firmwareUpgradeAnalytics: manual and automatic documents from the store and
// the firmware files, the check date, the version lines and the log's cut.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "fifo_watch.h"
#include "report_helpers.h"
#include "reports/fw_upgrade_analytics.h"
#include "syscfg.h"
#include "test_support.h"

using telvar::JsonPtr;
using vt::printed;

namespace {

// Each test gets a freshly initialised store and three paths in the fixture's directory. files_ is
// filled in the order version, image, log: version_ is read first for routerCurrentVersion, image_
// only when version_ does not open, and log_ feeds fwupgrade_Log.
class FwUpgradeAnalytics : public vt::DaemonFixture {
protected:
    void SetUp() override {
        // The base SetUp runs first so that dir exists before any path is taken from it. The
        // ASSERT stops the test if the store cannot be opened.
        vt::DaemonFixture::SetUp();
        ASSERT_EQ(0, syscfg_init());
        version_ = dir.file("version");
        image_ = dir.file("etc_version");
        log_ = dir.file("dal_fwlog.txt");
        files_ = {version_.c_str(), image_.c_str(), log_.c_str()};
    }
    // Passing kNow as the clock makes the default fwCheckedDate the same on every run. The object
    // comes back as compact text, so tests can compare whole documents.
    std::string build(bool manual) {
        JsonPtr obj(telvar::fw_upgrade_analytics_object(manual, files_, kNow));
        return printed(obj.get());
    }
    static void set(const char* key, const char* value) { syscfg_set(nullptr, key, value); }
    // 3 February 2025, 09:05:03 in the test's time zone.
    static time_t now_local() {
        struct tm tm = {};
        // tm_year counts from 1900 and tm_mon from 0, so 125 and 1 mean February 2025. tm_isdst =
        // -1 lets mktime choose daylight saving for the local zone.
        tm.tm_year = 125;
        tm.tm_mon = 1;
        tm.tm_mday = 3;
        tm.tm_hour = 9;
        tm.tm_min = 5;
        tm.tm_sec = 3;
        tm.tm_isdst = -1;
        return mktime(&tm);
    }
    // kNow is computed once for each test object, and its date prints as 2025_2.3_9:5:3.
    const time_t kNow = now_local();
    std::string version_, image_, log_;
    telvar::FwReportFiles files_{};
};

TEST_F(FwUpgradeAnalytics, ManualUpgradeCarriesItsFixedValuesOnly) {
    // The manual document ignores the store's event type, return URL and check result, and it has
    // no fwupgrade_Log member even when a log exists. Its eventType, fwCheckResult and
    // fwupgrade_Method are fixed.
    vt::write_file(version_, "CGR1000_1.2.3\n");
    set("ra_cfu_event_type", "Cloud check");
    set("dal_cfu_return_url", "https://fw.example/img");
    set("aws_fw_check_result", "timeout");
    vt::write_file(log_, "download started\n");
    EXPECT_EQ(R"({"eventType":"GUI upgrade","fwUpgradeTriggered":"Triggered","fwCheckedDate":"2025_2.3_9:5:3",)"
              R"("routerCurrentVersion":"CGR1000_1.2.3","routerNewVersion":"","fwCheckResult":"no error",)"
              R"("fwupgrade_Method":"MANUAL"})",
              build(true));
    set("ra_fw_config", "auto");
    EXPECT_NE(std::string::npos, build(true).find(R"("Triggered","firmwareConfigSetting":"auto","fwCheckedDate")"));
}

TEST_F(FwUpgradeAnalytics, AutomaticCheckWithoutStoreKeysTakesTheDefaults) {
    // With an empty store and none of the three files present, each member takes its default, and
    // the date comes from kNow.
    EXPECT_EQ(R"({"eventType":"Daily check","fwUpgradeTriggered":"Not trigger","fwCheckedDate":"2025_2.3_9:5:3",)"
              R"("routerCurrentVersion":"","routerNewVersion":"","fwCheckResult":"no error",)"
              R"("fwupgrade_Method":"HTTPS","fwupgrade_Log":""})",
              build(false));
    set("ra_cfu_event_type", "");  // empty counts as absent
    EXPECT_NE(std::string::npos, build(false).find(R"("eventType":"Daily check")"));
}

TEST_F(FwUpgradeAnalytics, AutomaticCheckFromTheStoreInOrder) {
    set("ra_cfu_event_type", "Cloud check");
    set("ra_fw_upgrade_triggered", "Triggered");
    set("dal_cfu_return_url", "https://fw.example/img.bin");
    set("dal_cfu_fw_url", "https://cloud.example/fw");
    set("ra_fw_config", "notify");
    set("dal_cfu_fw_checked_date", "2026_3.2_8:0:0");
    set("ra_fw_new_version", "CGR1000_1.2.4");
    set("aws_fw_check_result", "new firmware");
    vt::write_file(image_, "CGR1000_1.2.3\n");
    vt::write_file(log_, "line one\nline two\n");
    EXPECT_EQ(R"({"eventType":"Cloud check","fwUpgradeTriggered":"Triggered",)"
              R"("fwDownloadUrl":"https://fw.example/img.bin","fwDownloadUrlFromCloud":"https://cloud.example/fw",)"
              R"("firmwareConfigSetting":"notify","fwCheckedDate":"2026_3.2_8:0:0",)"
              R"("routerCurrentVersion":"CGR1000_1.2.3","routerNewVersion":"CGR1000_1.2.4",)"
              R"("fwCheckResult":"new firmware","fwupgrade_Method":"HTTPS","fwupgrade_Log":"line one\nline two\n"})",
              build(false));
}

TEST(FwCheckedDate, NoLeadingZeros) {
    struct tm tm = {};
    tm.tm_year = 125;
    tm.tm_mon = 1;
    tm.tm_mday = 3;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 3;
    char out[64];
    // Year 125 + 1900 = 2025 and month 1 + 1 = 2. Day, hour, minute and second print without
    // padding, so 9:05:03 becomes 9:5:3.
    telvar::format_fw_checked_date(tm, out, sizeof out);
    EXPECT_STREQ("2025_2.3_9:5:3", out);
    // The second case covers two-digit fields and December, where tm_mon 11 becomes 12.
    tm = {};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    telvar::format_fw_checked_date(tm, out, sizeof out);
    EXPECT_STREQ("2026_12.31_23:59:59", out);
}

TEST(FwVersion, SecondLineWinsFirstFileThatOpens) {
    vt::TempDir dir;
    struct Case {
        const char* primary;  // null: missing
        const char* fallback;
        const char* version;
    } cases[] = {
        {"V1\n", "IMG\n", "V1"}, {"V1\nV2\n", "IMG\n", "V2"}, {"V1\nV2\nV3\n", nullptr, "V2"}, {"V1", nullptr, "V1"},
        {"", "IMG\n", ""},       {nullptr, "IMG\n", "IMG"},   {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // Both files are removed first, so each case sees only the files it names; remove failing
        // on an absent file is ignored.
        std::remove(dir.file("a").c_str());
        std::remove(dir.file("b").c_str());
        if (c.primary != nullptr) vt::write_file(dir.file("a"), c.primary);
        if (c.fallback != nullptr) vt::write_file(dir.file("b"), c.fallback);
        char out[128];
        telvar::read_fw_version(dir.file("a").c_str(), dir.file("b").c_str(), out, sizeof out);
        EXPECT_STREQ(c.version, out) << (c.primary ? c.primary : "(none)");
    }
}

TEST(FwUpgradeLog, CutBeforeTheLineThatReachesTheLimit) {
    vt::TempDir dir;
    // Each line is 99 characters plus a newline, 100 in all, so 120 lines make 12000.
    std::string line(99, 'l');
    std::string log;
    for (int i = 0; i < 120; ++i) log += line + "\n";  // 12000 characters
    vt::write_file(dir.file("log"), log);
    std::string got = telvar::read_fw_upgrade_log(dir.file("log").c_str());
    // Whole lines are kept while the total stays under 10240: 102 lines give 10200, and a 103rd
    // would make 10300.
    EXPECT_EQ(10200u, got.size()) << "102 whole lines; the 103rd would reach 10300";
    EXPECT_EQ(log.substr(0, got.size()), got);

    // Exactly at the limit is too much: 10240 characters are cut to 10200.
    vt::write_file(dir.file("log"), log.substr(0, 10200) + std::string(39, 'x') + "\n");
    // 10200 + 39 + 1 = 10240 reaches the limit, so the last line is dropped. With 38 x's the total
    // is 10239, and everything is kept.
    EXPECT_EQ(10200u, telvar::read_fw_upgrade_log(dir.file("log").c_str()).size());
    vt::write_file(dir.file("log"), log.substr(0, 10200) + std::string(38, 'x') + "\n");
    EXPECT_EQ(10239u, telvar::read_fw_upgrade_log(dir.file("log").c_str()).size());
    EXPECT_EQ("", telvar::read_fw_upgrade_log(dir.file("missing").c_str()));
}

// Anyone may leave a FIFO at /tmp/version or /tmp/dal_fwlog.txt: the report
// reads neither, goes on with the image's version and no log, and never waits.
TEST_F(FwUpgradeAnalytics, FifosAtTheFilesAreNotRead) {
    vt::write_file(image_, "V9\n");
    ASSERT_TRUE(vt::plant_fifo(version_) && vt::plant_fifo(log_));
    std::string doc;
    // The build runs while no writer ever opens either FIFO; the check passes only if it comes
    // back.
    EXPECT_TRUE(vt::returns_without_writer({version_, log_}, [&] { doc = build(false); }));
    // The FIFO at version_ is treated like a missing file, so the image's V9 is used.
    EXPECT_NE(std::string::npos, doc.find(R"("routerCurrentVersion":"V9")")) << doc;
    EXPECT_NE(std::string::npos, doc.find(R"("fwupgrade_Log":"")")) << doc;
}

}  // namespace
