// SPDX-License-Identifier: MIT
// Report documents: number printing, date texts, the interval test, the
// envelope, file-safe names and the identity parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/commands.h"
#include "base/json_doc.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/envelope.h"
#include "cycle/identity.h"
#include "cycle/report_stage.h"
#include "daemon_fixture.h"
#include "private_mounts.h"
#include "report_helpers.h"
#include "reports/date_text.h"
#include "store_fixture.h"
#include "syscfg.h"

using vt::printed;

namespace {

using telvar::JsonPtr;

// Whole numbers print bare, and any value with a fraction prints with exactly two decimals,
// rounded: 98.765 gives 98.77, 2.999 gives 3.00 and 1e-9 gives 0.00. Large whole values keep
// cJSON's own form, so 1e20 stays 1e+20, while 4294967296 prints in full.
TEST(ReportNumbers, FractionsGetTwoDecimalsEverythingElseAsCjson) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{0, "0"},
                 {42, "42"},
                 {-7, "-7"},
                 {98.765, "98.77"},
                 {0.5, "0.50"},
                 {-0.5, "-0.50"},
                 {1e-9, "0.00"},
                 {2.999, "3.00"},
                 {4294967296.0, "4294967296"},
                 {1e20, "1e+20"},
                 {123456789.25, "123456789.25"}};
    // Each value goes into a fresh one-member object, so the whole printed text can be compared
    // with {"n":...}. Streaming c.v names the case that fails.
    for (const auto& c : cases) {
        JsonPtr doc(cJSON_CreateObject());
        cJSON_AddNumberToObject(doc.get(), "n", c.v);
        EXPECT_EQ(std::string("{\"n\":") + c.text + "}", printed(doc.get())) << c.v;
    }
}

// The two-decimal rule also reaches numbers inside arrays and nested objects: 2.5 becomes 2.50 and
// 0.125 becomes 0.12. Members and elements keep their parsed order, and strings, booleans and null
// pass through unchanged.
TEST(ReportNumbers, NestedArraysAndObjectsKeepTheirOrder) {
    JsonPtr doc(cJSON_Parse(R"({"a":[1,2.5,{"b":0.125}],"s":"x","t":true,"z":null})"));
    EXPECT_EQ(R"({"a":[1,2.50,{"b":0.12}],"s":"x","t":true,"z":null})", printed(doc.get()));
}

// convertDateText rewrites a date-command string in place as year_month.day_hh:mm:ss. Missing
// seconds become :00 and a missing year becomes 0. A lowercase month name gives month 00, so names
// must match exactly, and a month word too long to read zeroes every field. Text that cannot be
// read still returns 0 with all fields zero; only empty input returns 1 and leaves the buffer
// empty.
TEST(DateText, DateCommandFormsBecomeCompact) {
    struct Case {
        const char* in;
        const char* out;
        int rc;
    } cases[] = {
        {"Mon Aug  1 16:19:47 2022", "2022_08.01_16:19:47", 0},
        {"Mon Aug 1 16:19 2022", "2022_08.01_16:19:00", 0},
        // Without a year neither form reads one; the seconds of the first stay.
        {"Mon Aug  1 16:19:47", "0_08.01_16:19:47", 0},
        {"Fri Jan 19 03:14:08 2038", "2038_01.19_03:14:08", 0},
        {"Tue Dec 12 05:09:07 2026", "2026_12.12_05:09:07", 0},
        {"Mon aug 1 16:19:47 2022", "2022_00.01_16:19:47", 0},
        {"garbage", "0_00.00_00:00:00", 0},
        {"", "", 1},
        {"Mon AVeryLongMonthWordThatGoesOnAndOn 1 16:19:47 2022", "0_00.00_00:00:00", 0},
    };
    for (const auto& c : cases) {
        // The conversion writes its result over the input, so the buffer gives it room beyond the
        // input's own length.
        char buf[128];
        std::strncpy(buf, c.in, sizeof buf - 1);
        // strncpy adds no terminator when the input fills the copied length, so the last byte is
        // set by hand.
        buf[127] = '\0';
        EXPECT_EQ(c.rc, telvar::convertDateText(buf)) << c.in;
        EXPECT_STREQ(c.out, buf) << c.in;
    }
}

// The first case is due at now 100 although 100 is not past the delay, because last 0 means never
// reported. With pending 1 the gap must exceed the delay: 5101-100=5001 is over 5000, but 5000 is
// not. With pending 0 it must exceed the interval: 86501-100=86401 is over 86400.
TEST(IntervalTest, FirstReportsWaitForTheDelayThenTheInterval) {
    struct Case {
        unsigned now, last;
        int interval, pending;
        unsigned delay;
        bool due;
    } cases[] = {
        {100, 0, 86400, 1, 5000, true},      // never reported
        {5000, 100, 86400, 1, 5000, false},  // first report pending: waits for the delay
        {5101, 100, 86400, 1, 5000, true},   {5100, 100, 86400, 1, 5000, false},  // strictly greater
        {86500, 100, 86400, 0, 5000, false}, {86501, 100, 86400, 0, 5000, true},
        {50, 100, 3600, 0, 0, true},    // uptime went back: unsigned difference is huge
        {200, 100, 3600, 2, 0, false},  // only 0 and 1 mean anything
    };
    // Times are unsigned, so now below last wraps to a huge difference and the category counts as
    // due rather than waiting.
    for (const auto& c : cases)
        EXPECT_EQ(c.due, telvar::category_due(c.now, c.last, c.interval, c.pending, c.delay))
            << c.now << " " << c.last << " " << c.pending;
}

// Gives every envelope a fixed device: model, firmware, MAC and serial are filled in, and the
// policy is reset with the stage set to "qa". The expected texts below can therefore be written
// out in full.
class Envelope : public vt::DaemonFixture {
protected:
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        // Zeroing first leaves every field that is not copied in afterwards as empty text.
        std::memset(&info, 0, sizeof info);
        std::strcpy(info.dev_model, "CGR1000");
        std::strcpy(info.fw_version, "1.2.3");
        std::strcpy(info.dev_mac, "001122AABBCC");
        std::strcpy(info.dev_serial, "SN1");
        // The reset gives each test the same policy, and the stage set right after is the one the
        // expected envelopes carry.
        telvar::policy_reset_all(telvar::g_policy);
        std::strcpy(telvar::g_policy.stage, "qa");
    }
    // Each call starts a new pass before building, as every rebuild in this file does. The call
    // returns "<null>" when no envelope is built. It checks that timeStamp holds three date and
    // three time parts, then swaps the stamp for "T" so that the printed text can be compared.
    std::string envelope(int group) {
        telvar::envelope_new_pass();
        JsonPtr env(telvar::build_envelope(&info, group));
        if (!env) return "<null>";
        // The time stamp changes by the second: blank it out.
        cJSON* ts = cJSON_GetObjectItem(env.get(), "timeStamp");
        EXPECT_EQ(3, cJSON_GetArraySize(cJSON_GetObjectItem(ts, "date")));
        EXPECT_EQ(3, cJSON_GetArraySize(cJSON_GetObjectItem(ts, "time")));
        cJSON_ReplaceItemInObject(env.get(), "timeStamp", cJSON_CreateString("T"));
        return printed(env.get());
    }
    telvar::dev_info info;
};

// Pins the member order and the value types. RA_enable=1 lets the real MAC and serial through and
// gives routerAnalyticsOption 1, ver_check_enable=1 gives autoUpdateOption 1, and eventType
// repeats the group passed in.
TEST_F(Envelope, MembersInOrderWithTypes) {
    syscfg_set(nullptr, "RA_enable", "1");
    syscfg_set(nullptr, "ver_check_enable", "1");
    EXPECT_EQ(R"({"productFamily":"cable","modelName":"CGR1000","hwRevision":"","stage":"qa",)"
              R"("deviceInfo":{"macAddress":"001122AABBCC","serialNumber":"SN1"},"eventType":1,"timeStamp":"T",)"
              R"("firmware":{"fwVersion":"1.2.3"},"tncVersion":"V2.0","autoUpdateOption":1,)"
              R"("routerAnalyticsOption":1})",
              envelope(1));
}

// Every RA_enable value other than exactly "1" blanks the MAC and the serial, including "1x". The
// option itself still carries a numeric value: "2" gives 2, and an unset switch gives 0.
TEST_F(Envelope, DeviceInfoIsEmptyUnlessAnalyticsAreOn) {
    for (const char* v : {"0", "2", "", "1x"}) {
        syscfg_set(nullptr, "RA_enable", v);
        std::string e = envelope(4);
        EXPECT_NE(std::string::npos, e.find(R"("deviceInfo":{"macAddress":"","serialNumber":""})")) << v;
        EXPECT_NE(std::string::npos, e.find(R"("eventType":4)"));
    }
    syscfg_set(nullptr, "RA_enable", "2");
    EXPECT_NE(std::string::npos, envelope(4).find(R"("routerAnalyticsOption":2})"));
    syscfg_unset(nullptr, "RA_enable");
    EXPECT_NE(std::string::npos, envelope(4).find(R"("routerAnalyticsOption":0})"));
}

// The upgrade time comes out in the compact date form, while an empty check time stays empty text
// rather than turning into zeros.
TEST_F(Envelope, FirmwareDatesAndBackupTime) {
    syscfg_set(nullptr, "aws_fw_last_upgrade_time", "Mon Aug  1 16:19:47 2022");
    syscfg_set(nullptr, "aws_fw_last_check_time", "");
    std::string e = envelope(2);
    EXPECT_NE(std::string::npos,
              e.find(R"("firmware":{"fwVersion":"1.2.3","fwLastUpdate":"2022_08.01_16:19:47","fwLastChecked":""})"))
        << e;
    // "%04d%02d%02d-%02d%02d%02d"
    const char* bt = telvar::envelope_backup_time();
    // The backup time has 15 characters: 8 date digits, the '-' at index 8, then 6 time digits.
    ASSERT_EQ(15u, std::strlen(bt));
    EXPECT_EQ('-', bt[8]);
}

// Leading digits decide the value and trailing text is ignored, so "1abc" gives 1. Zero maps to 2,
// and "0x" also gives 2. Empty text, a leading space, a word and "2" itself all count as absent;
// the value is compared only when the option is present.
TEST(AutoUpdateOption, FromTheVersionCheckSwitch) {
    struct Case {
        const char* v;
        bool present;
        int value;
    } cases[] = {{"1", true, 1}, {"0", true, 2},  {"10", true, 10}, {"1abc", true, 1}, {"0x", true, 2},
                 {"", false, 0}, {"2", false, 0}, {" 1", false, 0}, {"yes", false, 0}};
    for (const auto& c : cases) {
        int v = -99;
        EXPECT_EQ(c.present, telvar::auto_update_option(c.v, &v)) << c.v;
        if (c.present) {
            EXPECT_EQ(c.value, v) << c.v;
        }
    }
}

// Letters, digits, '-', '_' and inner dots stay, and every other character, '/' included, becomes
// '_'. A leading dot also becomes '_', so ".." turns into "_." and can never name a parent.
// Tracing "../../etc/passwd" gives "_._.._etc_passwd". The 17-character name fits whole in the
// 32-byte buffer.
TEST(ModelNames, OrdinaryNamesStayAndOthersCannotLeaveTheDirectory) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"CGR1000", "CGR1000"},
        {"CGR-1000_v2.1", "CGR-1000_v2.1"},
        {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},  // 17 characters are kept whole
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"..", "_."},
        {"a b;c$(d)`e`'f\"g|h&i>j", "a_b_c__d__e__f_g_h_i_j"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char out[32];
        telvar::file_safe_name(c.in, out, sizeof out);
        EXPECT_STREQ(c.out, out) << c.in;
        // No result holds a '/', so a name joined to a directory stays inside it.
        EXPECT_EQ(nullptr, std::strchr(out, '/'));
    }
}

// A plain path comes back bare. Anything holding a space or shell characters is wrapped in single
// quotes, an inner quote is written as '\'', and empty text becomes ''.
TEST(ShellWords, PlainPathsStayQuotedOtherwise) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/tmp/media/nand/router-analytics", "/tmp/media/nand/router-analytics"},
                 {"/opt/my dir", "'/opt/my dir'"},
                 {"/x;rm -rf /", "'/x;rm -rf /'"},
                 {"it's", "'it'\\''s'"},
                 {"", "''"}};
    for (const auto& c : cases) {
        char out[64];
        ASSERT_TRUE(telvar::shell_word(c.in, out, sizeof out));
        EXPECT_STREQ(c.out, out);
    }
    char tiny[4];
    // Quoted, "/a b c" needs 8 characters plus a terminator, which is more than 4 bytes, so the
    // call reports failure instead of cutting the word short.
    EXPECT_FALSE(telvar::shell_word("/a b c", tiny, sizeof tiny));
}

// When the second text is non-empty its first line wins, even a bare newline, which gives "".
// Otherwise the first line of the first text is used. Trailing newlines are dropped, and a
// 40-character line is cut to 31 so that it fits the 32-byte buffer with its terminator.
TEST(Identity, FirmwareVersionLineAndMacText) {
    struct Case {
        const char* first;
        const char* second;
        const char* want;
    } cases[] = {{"1.2.3\n", "", "1.2.3"},
                 {"header\n", "CGR1000_1.2.3_20261101\n", "CGR1000_1.2.3_20261101"},
                 {"", "", ""},
                 {"0123456789012345678901234567890123456789", "", "0123456789012345678901234567890"},
                 {"v1\n", "\n", ""}};
    for (const auto& c : cases) {
        char out[32];
        // Filling with 0xFF first means a result left without a terminator, or not written at all,
        // would fail the string comparison.
        std::memset(out, 0xFF, sizeof out);
        telvar::firmware_version_from(c.first, c.second, out, sizeof out);
        EXPECT_STREQ(c.want, out);
    }
    const unsigned char mac[6] = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc};
    char text[32];
    // The six bytes come out as twelve uppercase hex digits with no separators.
    telvar::format_mac(mac, text, sizeof text);
    EXPECT_STREQ("001122AABBCC", text);
}

// Of several marked lines the last one wins. Only the newline is stripped, so a CRLF line keeps
// its '\r'. A marker with nothing after it still counts as found, with an empty value, and the
// "Next Check Time" marker is not matched.
TEST(FirmwareCheckTime, TheLastMarkedLineWins) {
    struct Case {
        std::string text;
        bool found;
        const char* value;
    } cases[] = {
        {"Last Check Time = Mon Aug  1 16:19:47 2022\n", true, "Mon Aug  1 16:19:47 2022"},
        {"x\nLast Check Time = one\nLast Check Time = two\r\nother\n", true, "two\r"},
        {"Next Check Time = later\n", false, ""},
        {"", false, ""},
        {"Last Check Time = ", true, ""},
        // Lines are taken in pieces of 255 characters: a marker beyond that is a line of its own.
        {std::string(300, 'x') + "Last Check Time = far\n", true, "far"},
    };
    for (const auto& c : cases) {
        // Starting empty lets the not-found cases expect "" whether or not the function writes to
        // the buffer.
        char out[256] = "";
        EXPECT_EQ(c.found, telvar::last_check_time(c.text.c_str(), out, sizeof out)) << c.text;
        EXPECT_STREQ(c.value, out) << c.text;
    }
}

// Runs the body in a private /tmp and expects it to report nothing wrong.
void expect_in_private_tmp(const std::function<std::string()>& body) {
    std::string out;
    // GTEST_SKIP returns only from this helper, and the callers do nothing after calling it, so
    // the whole test ends as skipped. An empty returned text means the body found nothing wrong.
    if (!vt::run_in_private_mounts(vt::kPrivateTmp, body, out)) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("", out);
}

// The updater's file at its fixed path: a FIFO there, or a huge sparse file
// full of marked lines, costs the envelope nothing beyond the size cap.
TEST(FirmwareCheckTime, FifosAndHugeFilesAtTheFixedPath) {
    // alarm(20) ends the process if a read blocks on the FIFO, so the test fails instead of
    // hanging. Stdout is captured to keep the build output quiet.
    expect_in_private_tmp([]() -> std::string {
        vt::TempDir store;
        vt::use_scratch_store(store);
        telvar::dev_info info{};
        std::string r;
        alarm(20);
        mkfifo("/tmp/next_fwcheck", 0666);
        testing::internal::CaptureStdout();
        JsonPtr env(telvar::build_envelope(&info, 2));
        if (!env) r += "no envelope with a FIFO; ";
        // The FIFO is removed before fopen, so "w" creates a regular file rather than blocking on
        // a FIFO that has no reader.
        unlink("/tmp/next_fwcheck");
        FILE* f = fopen("/tmp/next_fwcheck", "w");
        for (int i = 0; i < 20000; ++i) fputs("Last Check Time = Mon Aug  1 16:19:47 2022\n", f);
        // 20 << 30 seeks to 21474836480 bytes. The last marked line lies past the size cap, so the
        // expected check time is the earlier Aug 1 value, not Aug 2.
        fseeko(f, static_cast<off_t>(20) << 30, SEEK_SET);  // 20 GB, sparse
        fputs("\nLast Check Time = Tue Aug  2 00:00:00 2022\n", f);
        fclose(f);
        telvar::envelope_new_pass();
        env.reset(telvar::build_envelope(&info, 2));
        testing::internal::GetCapturedStdout();
        alarm(0);
        cJSON* fw = cJSON_GetObjectItem(env.get(), "firmware");
        const cJSON* checked = cJSON_GetObjectItem(fw, "fwLastChecked");
        if (!cJSON_IsString(checked) || std::string(checked->valuestring) != "2022_08.01_16:19:47")
            r += "checked: " + printed(fw);
        return r;
    });
}

// The updater's check time reaches the store once; a pass that finds the
// same time again writes and commits nothing, and every envelope still
// carries it.
TEST(FirmwareCheckTime, StoredAndCommittedOnlyWhenItChanges) {
    // The committed store file is deleted after the first pass. A second pass that finds the same
    // time must not recreate it, and a new time must write it back holding the new value.
    expect_in_private_tmp([]() -> std::string {
        vt::TempDir store;
        vt::use_scratch_store(store);
        const std::string committed = store.file("nvram/syscfg.db");
        telvar::dev_info info{};
        auto checked = [&]() -> std::string {
            telvar::envelope_new_pass();
            JsonPtr env(telvar::build_envelope(&info, 2));
            const cJSON* c = cJSON_GetObjectItem(cJSON_GetObjectItem(env.get(), "firmware"), "fwLastChecked");
            return cJSON_IsString(c) ? c->valuestring : "<none>";
        };
        std::string r;
        vt::write_file("/tmp/next_fwcheck", "Last Check Time = Mon Aug  1 16:19:47 2022\n");
        if (checked() != "2022_08.01_16:19:47") r += "first pass; ";
        if (vt::read_file(committed).find("aws_fw_last_check_time=Mon Aug  1 16:19:47 2022") == std::string::npos)
            r += "not committed; ";
        // Once the file is gone, any commit during the next pass shows up as the file existing
        // again.
        unlink(committed.c_str());
        if (checked() != "2022_08.01_16:19:47") r += "second pass; ";
        if (vt::file_exists(committed)) r += "committed again without a change; ";
        vt::write_file("/tmp/next_fwcheck", "Last Check Time = Tue Aug  2 00:00:00 2022\n");
        if (checked() != "2022_08.02_00:00:00") r += "third pass; ";
        if (vt::read_file(committed).find("aws_fw_last_check_time=Tue Aug  2 00:00:00 2022") == std::string::npos)
            r += "change not committed; ";
        return r;
    });
}

// A document opens with the envelope, built for it after its categories,
// and goes to the report files and the console.
TEST(ReportStage, TheEnvelopeOpensTheDocument) {
    // A group-6 stage with one event file must write a document that opens with routerHardware
    // holding the envelope. The document carries eventType 6 and ends with the event's members. It
    // must go to both the numbered and the latest file with the same text, and be printed to
    // stdout.
    expect_in_private_tmp([]() -> std::string {
        vt::TempDir store;
        vt::use_scratch_store(store);
        vt::reset_daemon_state();
        // The work directory is marked as usable; a later test shows that a directory not marked
        // this way gets no files.
        telvar::g_settings.work_dir_ok = true;
        mkdir("/tmp/telvar_dir", 0755);
        mkdir("/tmp/telvar_dal_dir", 0755);
        vt::write_file("/tmp/telvar_dal_dir/dal_event.json", R"({"id":1,"portScanEvent":{"count":3}})");
        telvar::dev_info info{};
        std::strcpy(info.dev_model, "CGR1000");
        testing::internal::CaptureStdout();
        telvar::report_stage(&info, 100, 6);
        std::string said = testing::internal::GetCapturedStdout();
        std::string doc = vt::read_file("/tmp/telvar_dir/aws_CGR1000_6.json");
        std::string r;
        // rfind with a start position of 0 can only match at the beginning, so this is a
        // starts-with check.
        if (doc.rfind(R"({"routerHardware":{"productFamily":"cable","modelName":"CGR1000",)", 0) != 0)
            r += "opens with [" + doc.substr(0, 60) + "]; ";
        if (doc.find(R"("eventType":6,)") == std::string::npos) r += "event type; ";
        const std::string event = R"(,"portScanEvent":{"count":3}})";
        // The size check comes first because compare throws out_of_range when its start position
        // is past the end of the string.
        if (doc.size() < event.size() || doc.compare(doc.size() - event.size(), event.size(), event) != 0)
            r += "ends with [" + doc.substr(doc.size() > 40 ? doc.size() - 40 : 0) + "]; ";
        if (vt::read_file("/tmp/telvar_dir/aws_CGR1000.json") != doc) r += "latest document; ";
        if (said.find(doc) == std::string::npos) r += "console; ";
        return r;
    });
}

// An event file that holds no event leaves group 6 with nothing to say: no
// document is written or published, and the file is gone all the same.
TEST(ReportStage, AnEventFileWithoutAnEventPublishesNothing) {
    // Broken JSON, an array, an object with only an id, and an object whose extra member has a
    // 64-character name all count as holding no event.
    expect_in_private_tmp([]() -> std::string {
        vt::TempDir store;
        vt::use_scratch_store(store);
        vt::reset_daemon_state();
        telvar::g_settings.work_dir_ok = true;
        mkdir("/tmp/telvar_dir", 0755);
        mkdir("/tmp/telvar_dal_dir", 0755);
        telvar::dev_info info{};
        std::strcpy(info.dev_model, "CGR1000");
        std::string r;
        const std::string contents[] = {"{broken", "[1]", R"({"id":1})",
                                        R"({"id":1,")" + std::string(64, 'n') + R"(":1})"};
        for (const std::string& content : contents) {
            // The file is written again on each round, because the stage is expected to remove it
            // every time.
            vt::write_file("/tmp/telvar_dal_dir/dal_event.json", content);
            testing::internal::CaptureStdout();
            telvar::report_stage(&info, 100, 6);
            std::string said = testing::internal::GetCapturedStdout();
            if (vt::file_exists("/tmp/telvar_dir/aws_CGR1000_6.json") ||
                vt::file_exists("/tmp/telvar_dir/aws_CGR1000.json"))
                r += "document for " + content.substr(0, 12) + "; ";
            if (said.find("routerHardware") != std::string::npos) r += "printed for " + content.substr(0, 12) + "; ";
            if (vt::file_exists("/tmp/telvar_dal_dir/dal_event.json")) r += "file kept; ";
        }
        return r;
    });
}

// ravx is asked with its argument as it stands: a file named like the
// argument's glob in the working directory changes nothing.
TEST(Identity, RavxArgumentIsNotGlobbed) {
    // The fake ravx prints its second argument. The file in the working directory matches the glob
    // general[0].FwRevision, so if a shell expanded the argument, the version would come back as
    // the file's name instead of the literal text.
    expect_in_private_tmp([]() -> std::string {
        mkdir("/tmp/bin", 0755);
        vt::write_file("/tmp/bin/ravx", "#!/bin/sh\nprintf '%s\\n' \"$2\"\n");
        chmod("/tmp/bin/ravx", 0755);
        // Putting the fake's directory first on PATH makes it the ravx that gets run.
        setenv("PATH", ("/tmp/bin:" + std::string(getenv("PATH"))).c_str(), 1);
        mkdir("/tmp/cwd", 0755);
        vt::write_file("/tmp/cwd/general0.FwRevision", "");
        if (chdir("/tmp/cwd") != 0) return std::string("chdir");
        telvar::dev_info info{};
        testing::internal::CaptureStdout();
        int rc = telvar::probe_firmware(&info);
        testing::internal::GetCapturedStdout();
        std::string r;
        if (rc != 0 || std::string(info.fw_version) != "general[0].FwRevision")
            r = "version [" + std::string(info.fw_version) + "]";
        return r;
    });
}

}  // namespace
