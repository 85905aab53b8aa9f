// SPDX-License-Identifier: MIT
// Reboot reasons: the start-up check with its reason files and the crash
// partition's records, and the kernelReboot object that consumes them.
#include <gtest/gtest.h>

#include <string>

#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "fifo_watch.h"
#include "recorded_commands.h"
#include "report_helpers.h"
#include "reports/kernel_reboot.h"
#include "sampling/reboot_reason.h"
#include "test_support.h"

using telvar::JsonPtr;
using vt::printed;

namespace {

// A partition listing in the kernel's MTD table layout; the entry whose quoted name is exactly
// oops is number 3, which the tests expect to become strings /dev/mtdblock3 for reading and
// flash_erase /dev/mtd3 0 0 for erasing.
const char* const kMtdTable =
    "dev:    size   erasesize  name\n"
    "mtd0: 00100000 00020000 \"bootloader\"\n"
    "mtd1: 00800000 00020000 \"kernel\"\n"
    "mtd3: 00020000 00020000 \"oops\"\n";

// A crash record as the kernel's oops logger keeps it.
std::string crash_record(const char* when, const char* detail = "Unable to handle kernel NULL pointer") {
    // Each call adds exactly one record, because the parser counts records by their Boot time
    // lines; the detail line lets a test tell two records apart, as the first and second records
    // in the log-from-a-record tests do.
    return std::string("<0>Boot time ") + when + "\n" + "Internal error: Oops: 17 [#1] PREEMPT SMP ARM\n" + detail +
           "\nPC is at 0xc0123456\n";
}

// Whether text has the shape of a template in which '#' stands for a digit.
bool shaped_like(const std::string& text, const std::string& shape) {
    // Lengths are compared first so that every index below is in range for both strings; 2025-7-4
    // therefore never fits ####-##-##.
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A # in the shape accepts one ASCII digit and nothing else; every other shape character
        // must equal the text's character at the same place.
        if (shape[i] == '#' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

class RebootReason : public vt::DaemonFixture {
protected:
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        // The seven names follow the order of the enum below, and paths_ is filled in the same
        // order, so kReason and the others index names_ and the aggregate's members alike.
        for (const char* name : {"reason", "timestamp", "copy", "crash_log", "last_crash", "crash_ts", "mtd"})
            names_.push_back(dir.file(name));
        // paths_ keeps c_str pointers into the strings of names_, so names_ must not be changed or
        // grown after this point or those pointers may dangle.
        paths_ = {names_[0].c_str(), names_[1].c_str(), names_[2].c_str(), names_[3].c_str(),
                  names_[4].c_str(), names_[5].c_str(), names_[6].c_str()};
    }
    std::string file(int i) const { return vt::read_file(names_[i]); }
    bool has(int i) const { return vt::file_exists(names_[i]); }
    void put(int i, const std::string& text) { vt::write_file(names_[i], text); }
    std::string report() {
        // Building the object is what consumes the files: as the tests below show, the reason and
        // stamp files, and a crash log, are gone after a report but not after a check.
        JsonPtr obj(telvar::kernel_reboot_object(paths_));
        return printed(obj.get());
    }
    enum { kReason, kStamp, kCopy, kCrashLog, kLastCrash, kCrashStamp, kMtd };
    std::vector<std::string> names_;
    telvar::RebootPaths paths_{};
    // Records each strings and flash_erase command line; set_output chooses what strings prints,
    // and lines() returns the commands in call order.
    vt::RecordedCommands tools{"strings", "flash_erase"};
};

// The stamp has no copy yet, so the check counts this as a new boot, returns 1 and copies the
// stamp; the report turns 2025-07-14 into 2025/07/14 and GUI_REBOOT into 5.
TEST_F(RebootReason, FreshBootWithAReasonIsReportedOnceAndConsumed) {
    put(kReason, "GUI_REBOOT\n");
    put(kStamp, "2025-07-14 09:03:21\n");
    EXPECT_EQ(1, telvar::check_reboot_reason_at(paths_));
    EXPECT_EQ("2025-07-14 09:03:21\n", file(kCopy));
    EXPECT_EQ(R"({"lastRebootTimestamp":"2025/07/14 09:03:21","lastRebootReason":5})", report());
    EXPECT_FALSE(has(kReason));
    EXPECT_FALSE(has(kStamp));
    // The daemon restarts within the same boot: nothing new to report.
    EXPECT_EQ(0, telvar::check_reboot_reason_at(paths_));
    EXPECT_FALSE(has(kReason));
    EXPECT_TRUE(tools.lines().empty()) << "no crash partition, no tool";
}

// A copy of the stamp marks a check already made in this boot: the check returns 0 and leaves the
// reason file for the report that has not run yet.
TEST_F(RebootReason, RestartInTheSameBootBeforeTheReportSendsNothingNew) {
    put(kReason, "FIRMWARE_UPGRADE\n");
    put(kStamp, "2025-07-14 09:03:21\n");
    put(kCopy, "2025-07-14 09:03:21\n");
    EXPECT_EQ(0, telvar::check_reboot_reason_at(paths_));
    EXPECT_EQ("FIRMWARE_UPGRADE\n", file(kReason));
}

// With no reason file the check writes UNKNOWN_REBOOT and the current time in year-month-day form,
// but no copy, so the next check again returns 1 and records it anew.
TEST_F(RebootReason, NoReasonLeftRecordsUnknownWithTheTimeItWasFound) {
    EXPECT_EQ(1, telvar::check_reboot_reason_at(paths_));
    EXPECT_EQ("UNKNOWN_REBOOT\n", file(kReason));
    std::string stamp = file(kStamp);
    EXPECT_TRUE(shaped_like(stamp, "####-##-## ##:##:##\n")) << stamp;
    EXPECT_FALSE(has(kCopy)) << "no copy: a restart records it again";
    std::string doc = report();
    // The report pads month and hour to two digits but prints the day as a number, so a day below
    // 10 has one digit; the two shapes accept either length.
    EXPECT_TRUE(shaped_like(doc, R"({"lastRebootTimestamp":"####/##/# ##:##:##","lastRebootReason":0})") ||
                shaped_like(doc, R"({"lastRebootTimestamp":"####/##/## ##:##:##","lastRebootReason":0})"))
        << doc;
    EXPECT_EQ(1, telvar::check_reboot_reason_at(paths_)) << "a restart after the report records it again";
}

// Only the exact upper-case codes map to 1 to 7; a missing line end or a CRLF is accepted, while
// lower case or an empty line falls back to 0.
TEST_F(RebootReason, ReasonCodesAndTheirNumbers) {
    struct Case {
        const char* text;
        int number;
    } cases[] = {{"UNKNOWN_REBOOT\n", 0},
                 {"KERNEL_CRASH\n", 1},
                 {"REBOOT_VIA_RESET_BUTTON\n", 2},
                 {"FACTORY_RESET_VIA_RESET_BUTTON\n", 3},
                 {"FACTORY_RESET_VIA_GUI\n", 4},
                 {"GUI_REBOOT\n", 5},
                 {"FIRMWARE_UPGRADE\n", 6},
                 {"REBOOT_DUE_TO_CONFIG_CHANGES\n", 7},
                 {"GUI_REBOOT", 5},  // written without a line end: still the reason
                 {"GUI_REBOOT\r\n", 5},
                 {"gui_reboot\n", 0},
                 {"\n", 0}};
    for (const auto& c : cases) {
        // The report consumes both files, so each case writes them again.
        put(kReason, c.text);
        put(kStamp, "2025-7-4 9:03:01\n");
        // The stamp 2025-7-4 9:03:01 comes out as 2025/07/4 09:03:01, with month and hour padded
        // and the day as given; reason 1 also adds kernelCrashLog, empty here because no crash log
        // exists.
        EXPECT_EQ(std::string(R"({"lastRebootTimestamp":"2025/07/4 09:03:01","lastRebootReason":)") +
                      std::to_string(c.number) + (c.number == 1 ? R"(,"kernelCrashLog":""})" : "}"),
                  report())
            << c.text;
    }
    // After the last case no files remain, and the report falls back to the zero time 00/00/0
    // 00:00:00 with reason 0; a stamp that does not parse gives the same.
    EXPECT_EQ(R"({"lastRebootTimestamp":"00/00/0 00:00:00","lastRebootReason":0})", report()) << "no files";
    put(kStamp, "yesterday\n");
    EXPECT_EQ(R"({"lastRebootTimestamp":"00/00/0 00:00:00","lastRebootReason":0})", report());
}

// A copy exists, so only the crash partition can give a reason: strings reads block 3, its whole
// output is kept as the crash log, and the newest record's time, 07/14/2025 09:03:21, is stored as
// 7-14-2025 09:03:21 in the stamp, last-crash and crash-stamp files.
TEST_F(RebootReason, FirstKernelCrashIsRecordedAndReportedWithItsLog) {
    put(kMtd, kMtdTable);
    std::string log =
        "junk before\n" + crash_record("07/13/2025 22:10:05", "older") + crash_record("07/14/2025 09:03:21");
    tools.set_output("strings", log);
    put(kCopy, "2025-07-14 09:00:00\n");  // a restart within the boot: no reason of its own
    EXPECT_EQ(1, telvar::check_reboot_reason_at(paths_));
    EXPECT_EQ(std::vector<std::string>{"strings /dev/mtdblock3"}, tools.lines());
    EXPECT_EQ(log, file(kCrashLog));
    EXPECT_EQ("KERNEL_CRASH\n", file(kReason));
    EXPECT_EQ("7-14-2025 09:03:21\n", file(kStamp));
    EXPECT_EQ("7-14-2025 09:03:21\n", file(kLastCrash));
    EXPECT_EQ("7-14-2025 09:03:21\n", file(kCrashStamp));

    // The log in the report starts at the record whose time matches the stamp, so the junk line
    // and the older record are dropped, and the month comes back padded as 07.
    EXPECT_EQ(R"({"lastRebootTimestamp":"07/14/2025 09:03:21","lastRebootReason":1,"kernelCrashLog":")"
              R"(<0>Boot time 07/14/2025 09:03:21\nInternal error: Oops: 17 [#1] PREEMPT SMP ARM\n)"
              R"(Unable to handle kernel NULL pointer\nPC is at 0xc0123456\n"})",
              report());
    // The report removes the crash log but keeps the last-crash file, which is what lets a later
    // boot tell an old record from a new one.
    EXPECT_FALSE(has(kCrashLog));
    EXPECT_TRUE(has(kLastCrash)) << "the last crash stays known";

    // Next boot, the same records: no new crash.
    std::remove(names_[kCopy].c_str());
    // With the copy gone the check treats this as a new boot; the newest record equals the last
    // crash, so no crash is recorded and, with no reason file left, UNKNOWN_REBOOT is written.
    EXPECT_EQ(1, telvar::check_reboot_reason_at(paths_));
    EXPECT_EQ("UNKNOWN_REBOOT\n", file(kReason));
}

// The partition's newest record equals the known last crash, so the reason and stamp already there
// stay as written; the check still returns 1 because no copy existed.
TEST_F(RebootReason, KnownCrashLeavesTheReasonAlone) {
    put(kMtd, kMtdTable);
    tools.set_output("strings", crash_record("07/14/2025 09:03:21"));
    put(kLastCrash, "7-14-2025 09:03:21\n");
    put(kReason, "GUI_REBOOT\n");
    put(kStamp, "2025-07-15 10:00:00\n");
    EXPECT_EQ(1, telvar::check_reboot_reason_at(paths_));
    EXPECT_EQ("GUI_REBOOT\n", file(kReason));
    EXPECT_EQ("2025-07-15 10:00:00\n", file(kStamp));
}

// Five records make the check erase the partition after reading it, through the character device
// mtd3 while strings read the block device; the last crash becomes the newest record, 07/15.
TEST_F(RebootReason, FifthCrashRecordErasesThePartition) {
    put(kMtd, kMtdTable);
    std::string log;
    for (int i = 1; i <= 5; ++i) log += crash_record(("07/1" + std::to_string(i) + "/2025 09:03:21").c_str());
    tools.set_output("strings", log);
    put(kCopy, "x\n");
    EXPECT_EQ(1, telvar::check_reboot_reason_at(paths_));
    EXPECT_EQ((std::vector<std::string>{"strings /dev/mtdblock3", "flash_erase /dev/mtd3 0 0"}), tools.lines());
    EXPECT_EQ("7-15-2025 09:03:21\n", file(kLastCrash));

    // Four records are kept.
    tools.clear();
    log.clear();
    // Four records read and no erase: only the strings command appears.
    for (int i = 1; i <= 4; ++i) log += crash_record(("07/1" + std::to_string(i) + "/2025 09:03:21").c_str());
    tools.set_output("strings", log);
    telvar::check_reboot_reason_at(paths_);
    EXPECT_EQ(std::vector<std::string>{"strings /dev/mtdblock3"}, tools.lines());
}

// With no partition table no tool runs, yet a crash log already on disk is parsed, and its record
// time 01/02/2026 03:04:05 is stored as 1-2-2026 03:04:05.
TEST_F(RebootReason, WithoutAPartitionAnEarlierCrashLogIsStillExamined) {
    put(kCrashLog, crash_record("01/02/2026 03:04:05"));
    put(kCopy, "x\n");
    EXPECT_EQ(1, telvar::check_reboot_reason_at(paths_));
    EXPECT_TRUE(tools.lines().empty());
    EXPECT_EQ("1-2-2026 03:04:05\n", file(kLastCrash));
}

// The partition is the line whose quoted name is exactly oops, so oops2 does not count; its number
// comes from the digits between mtd and the colon, and any other character there, a missing mtd
// prefix or a number too large for an int means no partition.
TEST(CrashPartition, NumberOfThePartitionNamedOops) {
    struct Case {
        const char* table;
        bool found;
        int number;
    } cases[] = {
        {kMtdTable, true, 3},
        {"mtd12: 00020000 00020000 \"oops\"\n", true, 12},
        {"dev:    size   erasesize  name\nmtd0: 00100000 00020000 \"boot\"\n", false, 0},
        {"", false, 0},
        {"mtd3;reboot: 00020000 00020000 \"oops\"\n", false, 0},
        {"mtd$(id): 1 1 \"oops\"\n", false, 0},
        {"oops\n", false, 0},
        {"mtd99999999999: 1 1 \"oops\"\n", false, 0},
        {"mtd2: 1 1 \"oops\"\nmtd5: 1 1 \"oops2\"\n", true, 2},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows that a found case really wrote the number.
        int n = -1;
        EXPECT_EQ(c.found, telvar::crash_partition(c.table, &n)) << c.table;
        if (c.found) {
            EXPECT_EQ(c.number, n) << c.table;
        }
    }
}

// The name between mtd and the colon is not all digits, so no partition is found: the check
// returns 0 and neither strings nor flash_erase runs.
TEST_F(RebootReason, OddPartitionNameNeverReachesACommand) {
    put(kMtd, "mtd3;touch /tmp/pwned: 00020000 00020000 \"oops\"\n");
    put(kCopy, "x\n");
    EXPECT_EQ(0, telvar::check_reboot_reason_at(paths_));
    EXPECT_TRUE(tools.lines().empty());
}

// Lines of 100 bytes up to 70000 bytes exceed kCrashLogLimit; the report keeps a prefix ending on
// a newline, so it lies less than one line, 100 bytes, below the limit, and since the stamp
// matches the first record the prefix starts at byte 0.
TEST_F(RebootReason, CrashLogOverItsLimitIsCutAtALine) {
    std::string log = crash_record("07/14/2025 09:03:21");
    std::string line(99, 'x');
    while (log.size() < 70000) log += line + "\n";
    put(kCrashLog, log);
    put(kReason, "KERNEL_CRASH\n");
    put(kStamp, "7-14-2025 09:03:21\n");
    JsonPtr obj(telvar::kernel_reboot_object(paths_));
    std::string got = cJSON_GetObjectItem(obj.get(), "kernelCrashLog")->valuestring;
    EXPECT_LE(got.size(), telvar::kCrashLogLimit);
    EXPECT_GT(got.size(), telvar::kCrashLogLimit - 100);
    EXPECT_EQ('\n', got.back());
    EXPECT_EQ(0u, log.compare(0, got.size(), got));
}

// The stamp names the first record, so the log runs from it to the end and includes the second
// record too.
TEST_F(RebootReason, CrashLogStartsAtTheReportedRecord) {
    put(kCrashLog, crash_record("07/13/2025 22:10:05", "first") + crash_record("07/14/2025 09:03:21", "second"));
    put(kReason, "KERNEL_CRASH\n");
    put(kStamp, "7-13-2025 22:10:05\n");
    JsonPtr obj(telvar::kernel_reboot_object(paths_));
    std::string got = cJSON_GetObjectItem(obj.get(), "kernelCrashLog")->valuestring;
    EXPECT_EQ(0u, got.find("<0>Boot time 07/13/2025 22:10:05\n"));
    EXPECT_NE(std::string::npos, got.find("second")) << "the records after it follow";
    // A time that matches no record gives an empty log.
    put(kCrashLog, crash_record("07/13/2025 22:10:05"));
    put(kReason, "KERNEL_CRASH\n");
    // A stamp that matches no record gives an empty log while the reason stays 1; 1-1-2020 is
    // printed padded as 01/01/2020.
    put(kStamp, "1-1-2020 00:00:00\n");
    EXPECT_EQ(R"({"lastRebootTimestamp":"01/01/2020 00:00:00","lastRebootReason":1,"kernelCrashLog":""})", report());
}

// A FIFO in place of the crash log (what strings left, or someone else) is
// not read: neither the start-up check nor the report waits on it.
TEST_F(RebootReason, FifoAtTheCrashLogIsNotRead) {
    // A copy is present, so only the crash log could give a reason; with a FIFO there the check
    // returns 0 without reading it and records no crash, and the report later gives an empty crash
    // log.
    put(kCopy, "x\n");
    ASSERT_TRUE(vt::plant_fifo(names_[kCrashLog]));
    int result = -1;
    EXPECT_TRUE(
        vt::returns_without_writer({names_[kCrashLog]}, [&] { result = telvar::check_reboot_reason_at(paths_); }));
    EXPECT_EQ(0, result);
    EXPECT_FALSE(has(kLastCrash));

    put(kReason, "KERNEL_CRASH\n");
    put(kStamp, "7-14-2025 09:03:21\n");
    std::string doc;
    EXPECT_TRUE(vt::returns_without_writer({names_[kCrashLog]}, [&] { doc = report(); }));
    EXPECT_EQ(R"({"lastRebootTimestamp":"07/14/2025 09:03:21","lastRebootReason":1,"kernelCrashLog":""})", doc);
}

// The parsers on their own: records and the newest time, and the log from a
// record on, both in the pieces fgets would give.
TEST(CrashLogText, RecordsAndTheLogFromARecord) {
    // A Boot time line counts as a record even when its time does not parse, as in the garbled and
    // 99/99 cases, but only a parsed time sets have_time; the newest of several times wins, so
    // 2026 beats 2025, and the last case puts the line after 5000 bytes with two blanks before the
    // date.
    struct Case {
        std::string text;
        int records;
        bool have_time;
        int year;
    } cases[] = {
        {"", 0, false, 0},
        {"no records\n", 0, false, 0},
        {crash_record("07/13/2025 22:10:05") + crash_record("07/14/2026 09:03:21"), 2, true, 2026},
        {"Boot time garbled\n" + crash_record("07/13/2025 22:10:05"), 2, true, 2025},
        {crash_record("07/13/2025 22:10:05") + "Boot time 99/99\n", 2, true, 2025},
        {std::string(5000, 'x') + "Boot time  01/02/2003 04:05:06\n", 1, true, 2003},
    };
    for (const auto& c : cases) {
        telvar::CrashRecords r = telvar::crash_records(c.text.c_str());
        EXPECT_EQ(c.records, r.records) << c.text.substr(0, 60);
        EXPECT_EQ(c.have_time, r.have_time) << c.text.substr(0, 60);
        if (c.have_time) {
            // v[2] is the year, in the month, day, year, hour, minute, second order of the
            // CrashTime built below.
            EXPECT_EQ(c.year, r.newest.v[2]) << c.text.substr(0, 60);
        }
    }
    telvar::CrashTime t = {{7, 14, 2025, 9, 3, 21}};
    std::string two = crash_record("07/13/2025 22:10:05", "first") + crash_record("07/14/2025 09:03:21", "second");
    // crash_log_from returns the text from the record with time t to the end, here only the second
    // record; empty input gives an empty string.
    EXPECT_EQ(crash_record("07/14/2025 09:03:21", "second"), telvar::crash_log_from(two.c_str(), t));
    EXPECT_EQ("", telvar::crash_log_from("", t));
}

}  // namespace
