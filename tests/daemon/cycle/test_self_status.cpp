// SPDX-License-Identifier: MIT
// The self-status: what a pass records about groups and categories, how the
// file reads, and how "telvar --status" judges a file.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include <vantorshared.h>

#include "base/json_doc.h"
#include "base/status_figures.h"
#include "config/settings.h"
#include "cycle/main_cycle.h"
#include "cycle/report_categories.h"
#include "cycle/report_groups.h"
#include "cycle/self_status.h"
#include "cycle/status_command.h"
#include "daemon_fixture.h"
#include "report_helpers.h"

namespace {

using telvar::GroupResult;
using telvar::JsonPtr;

// written() parses the status text as of now. entry() finds the element of a list whose member
// equals the given text, and compares a number member by its decimal valueint. row_of() maps a
// category key to its table index, or the largest size_t when the key is missing. build() records
// parsed content as built for a group.
class SelfStatus : public vt::DaemonFixture {
protected:
    JsonPtr written() {
        std::time_t now = std::time(nullptr);
        JsonPtr doc(cJSON_Parse(telvar::status_text(now).c_str()));
        EXPECT_TRUE(doc);
        return doc;
    }
    static const cJSON* entry(const cJSON* doc, const char* list, const char* key, const char* value) {
        const cJSON* e;
        cJSON_ArrayForEach(e, cJSON_GetObjectItem(doc, list)) {
            const cJSON* v = cJSON_GetObjectItem(e, key);
            if (cJSON_IsString(v) ? std::strcmp(v->valuestring, value) == 0 : std::to_string(v->valueint) == value)
                return e;
        }
        return nullptr;
    }
    static std::size_t row_of(const char* key) {
        for (std::size_t i = 0; i < telvar::kReportCategoryCount; ++i)
            if (std::strcmp(telvar::kReportCategories[i].key, key) == 0) return i;
        return static_cast<std::size_t>(-1);
    }
    static void build(int group, const char* key, const char* content) {
        JsonPtr obj(cJSON_Parse(content));
        telvar::status_category_built(group, row_of(key), obj.get());
    }
};

// A category counts as published only when the document that carried it
// went out; a document that fails and is retried publishes nothing.
TEST_F(SelfStatus, CategoriesArePublishedWithTheirDocument) {
    // One pass: the daily document publishes routerInfo, the event document goes into retrying,
    // then a second daily document builds connectedDevice and fails. The latest result wins, yet
    // the daily group keeps its earlier lastPublished, and only the retrying group gets attempts
    // and nextTry.
    telvar::status_pass_begin();
    telvar::status_document_begins(telvar::kGroupDaily);
    build(telvar::kGroupDaily, "routerInfo", R"({"uptime":1})");
    telvar::status_group_result(telvar::kGroupDaily, GroupResult::kPublished);
    telvar::status_document_begins(telvar::kGroupEvent);
    telvar::g_group_retry[telvar::kGroupEvent].fast_retry_count = 2;
    telvar::status_group_result(telvar::kGroupEvent, GroupResult::kRetrying, 2);
    telvar::status_document_begins(telvar::kGroupDaily);
    build(telvar::kGroupDaily, "connectedDevice", R"({"n":1})");
    telvar::status_group_result(telvar::kGroupDaily, GroupResult::kFailed);

    JsonPtr doc = written();
    const cJSON* router = entry(doc.get(), "categories", "name", "routerInfo");
    const cJSON* devices = entry(doc.get(), "categories", "name", "connectedDevice");
    ASSERT_TRUE(router && devices);
    EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(router, "lastPublished")));
    EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(devices, "lastBuilt")));
    // connectedDevice was built only into the failed document, so it has a build time but a null
    // publish time.
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(devices, "lastPublished")));

    const cJSON* daily = entry(doc.get(), "groups", "group", "1");
    const cJSON* events = entry(doc.get(), "groups", "group", "6");
    EXPECT_STREQ("failed", cJSON_GetObjectItem(daily, "result")->valuestring);
    EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(daily, "lastPublished")));
    EXPECT_EQ(nullptr, cJSON_GetObjectItem(daily, "attempts"));
    EXPECT_STREQ("retrying", cJSON_GetObjectItem(events, "result")->valuestring);
    EXPECT_EQ(2, cJSON_GetObjectItem(events, "attempts")->valueint);
    EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(events, "nextTry")));
    // A report directory that is not ours takes no status (and this test
    // writes none into the machine's /tmp).
    telvar::g_settings.work_dir_ok = false;
    // With the directory not ours, ending the pass returns false. The summary still counts the
    // pass and lists only the groups that did not publish.
    EXPECT_FALSE(telvar::status_pass_end(telvar::PassOutcome::kReported, telvar::kRetryWaitSeconds));
    EXPECT_EQ("pass 1: reported; group 1 failed; group 6 retrying", telvar::status_summary());
}

// lastChanged moves only when the content differs, while lastBuilt moves on every build. The test
// waits for the clock to tick over a second so that a rebuild can show a strictly later lastBuilt.
TEST_F(SelfStatus, ChangedMovesOnlyWithTheContent) {
    build(telvar::kGroupDaily, "routerInfo", R"({"a":1})");
    JsonPtr first = written();
    double changed =
        cJSON_GetObjectItem(entry(first.get(), "categories", "name", "routerInfo"), "lastChanged")->valuedouble;
    // Same content later: built again, not changed. The clock moves a second.
    std::time_t t = std::time(nullptr);
    while (std::time(nullptr) == t) usleep(10000);
    build(telvar::kGroupDaily, "routerInfo", R"({"a":1})");
    JsonPtr same = written();
    const cJSON* e = entry(same.get(), "categories", "name", "routerInfo");
    EXPECT_EQ(changed, cJSON_GetObjectItem(e, "lastChanged")->valuedouble);
    EXPECT_GT(cJSON_GetObjectItem(e, "lastBuilt")->valuedouble, changed);
    build(telvar::kGroupDaily, "routerInfo", R"({"a":2})");
    JsonPtr moved = written();
    EXPECT_GT(cJSON_GetObjectItem(entry(moved.get(), "categories", "name", "routerInfo"), "lastChanged")->valuedouble,
              changed);
}

// A left-out reason lasts for one pass only: the next status_pass_begin clears it. The outbox
// prints as {"enabled":false} until figures are set. After that it prints enabled, depth, bytes,
// oldest and dropped in that order.
TEST_F(SelfStatus, LeftOutReasonsLastOnePassAndOutboxFiguresShow) {
    telvar::status_pass_begin();
    telvar::note_left_out("connectedDevice", "the host table could not be read");
    JsonPtr doc = written();
    const cJSON* left = cJSON_GetObjectItem(entry(doc.get(), "categories", "name", "connectedDevice"), "leftOut");
    ASSERT_TRUE(cJSON_IsString(left));
    EXPECT_STREQ("the host table could not be read", left->valuestring);
    EXPECT_EQ("{\"enabled\":false}", vt::printed(cJSON_GetObjectItem(doc.get(), "outbox")));

    telvar::status_pass_begin();
    telvar::set_outbox_figures({true, 3, 4096, 1700000000, 1});
    doc = written();
    EXPECT_EQ(nullptr, cJSON_GetObjectItem(entry(doc.get(), "categories", "name", "connectedDevice"), "leftOut"));
    EXPECT_EQ(R"({"enabled":true,"depth":3,"bytes":4096,"oldest":1700000000,"dropped":1})",
              vt::printed(cJSON_GetObjectItem(doc.get(), "outbox")));
}

// The file is outside input: anything but the daemon's document is refused
// with exit 2 and no table; text from it cannot steer the terminal.
TEST(StatusVerdict, JudgesTheFile) {
    // Exit 0 is for a healthy run or reporting off, and exit 1 is for retrying, given up or no
    // connection. Exit 2 covers a process that does not match and a file that is stale or dated
    // ahead of now. A parsed file still yields a table, while malformed text yields none. The
    // problem text is empty only on exit 0.
    const std::time_t now = 1800000000;
    const std::string w = std::to_string(now - 60);
    const std::string good = R"({"version":"V1","pid":42,"started":1,"passes":3,"written":)" + w +
                             R"(,"lastPass":{"start":1,"duration":2,"outcome":"reported"},)"
                             R"("groups":[{"group":1,"result":"published"}],"categories":[{"name":"routerInfo"}],)"
                             R"("outbox":{"enabled":false}})";
    // Replaces the first place where from occurs in the good document, so each case differs from
    // it in exactly one spot.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char* what;
        std::string text;
        long pid;
        bool running;
        int exit_status;
        bool table;
    } cases[] = {
        {"healthy", good, 42, true, 0, true},
        {"reporting off", with("reported", "reporting off"), 42, true, 0, true},
        {"retrying", with("published", "retrying"), 42, true, 1, true},
        {"given up", with("published", "given up"), 42, true, 1, true},
        {"no connection", with("reported", "no connection"), 42, true, 1, true},
        {"no pid file", good, 0, false, 2, true},
        {"pid not telvar", good, 42, false, 2, true},
        {"another telvar", good, 43, true, 2, true},
        {"stale", with(w, std::to_string(now - telvar::kStatusMaxAgeSeconds - 1)), 42, true, 2, true},
        {"from the future", with(w, std::to_string(now + 86400)), 42, true, 2, true},
        {"empty", "", 42, true, 2, false},
        {"not JSON", "status: fine", 42, true, 2, false},
        {"an array", "[]", 42, true, 2, false},
        {"pid as text", with("\"pid\":42", "\"pid\":\"42\""), 42, true, 2, false},
        {"group without a result", with("\"result\":\"published\"", "\"result\":7"), 42, true, 2, false},
        {"no outbox", with(R"(,"outbox":{"enabled":false})", ""), 42, true, 2, false},
        {"cut short", good.substr(0, good.size() / 2), 42, true, 2, false},
    };
    for (const auto& c : cases) {
        telvar::StatusVerdict v = telvar::judge_status(c.text, now, c.pid, c.running);
        EXPECT_EQ(c.exit_status, v.exit_status) << c.what << ": " << v.problem;
        EXPECT_EQ(c.table, !v.report.empty()) << c.what;
        EXPECT_EQ(c.exit_status == 0, v.problem.empty()) << c.what;
    }
    // The JSON escape decodes to an ESC character and the next one to a carriage return, and
    // neither may reach the report.
    telvar::StatusVerdict v = telvar::judge_status(with("\"V1\"", "\"V1\\u001b[2J\\r\""), now, 42, true);
    EXPECT_EQ(std::string::npos, v.report.find('\x1b'));
    EXPECT_EQ(std::string::npos, v.report.find('\r'));
}

// The wall clock may be stepped between the write and the reading (set at
// boot, set back by a user): the file's uptime ages it where it has one.
TEST(StatusVerdict, AgesByUptimeAcrossClockSteps) {
    // When the file's writtenUptime is a number no greater than the current uptime, the age is the
    // difference between the two: 90000 - 89940 = 60 seconds, which is fresh whatever the wall
    // clock says. A missing or text uptime, a current uptime of -1, or a writtenUptime above the
    // current one falls back to the wall-clock age.
    const std::time_t now = 1800000000;
    const long uptime = 90000;
    auto doc = [](std::time_t written, const std::string& written_uptime) {
        return R"({"version":"V1","pid":42,"started":1,"passes":3,"written":)" + std::to_string(written) +
               written_uptime +
               R"(,"lastPass":{"start":1,"duration":2,"outcome":"reported"},)"
               R"("groups":[{"group":1,"result":"published"}],"categories":[{"name":"routerInfo"}],)"
               R"("outbox":{"enabled":false}})";
    };
    const std::string fresh = ",\"writtenUptime\":" + std::to_string(uptime - 60);
    const std::string stale = ",\"writtenUptime\":" + std::to_string(uptime - telvar::kStatusMaxAgeSeconds - 1);
    struct Case {
        const char* what;
        std::string text;
        long uptime_now;
        int exit_status;
    } cases[] = {
        {"clock set 5 years on since", doc(now - 5L * 365 * 86400, fresh), uptime, 0},
        {"clock set a day back since", doc(now + 86400, fresh), uptime, 0},
        {"clock set at boot from 1970", doc(100, fresh), uptime, 0},
        {"stale by uptime, wall clock fresh", doc(now - 60, stale), uptime, 2},
        {"no uptime in the file: wall clock", doc(now - 5L * 365 * 86400, ""), uptime, 2},
        {"uptime unknown here: wall clock", doc(now - 5L * 365 * 86400, fresh), -1, 2},
        {"written after now's uptime (another boot): wall clock", doc(now - 60, ",\"writtenUptime\":99999999"), uptime,
         0},
        {"uptime as text: wall clock", doc(now - 60, ",\"writtenUptime\":\"1\""), uptime, 0},
    };
    for (const auto& c : cases) {
        telvar::StatusVerdict v = telvar::judge_status(c.text, now, 42, true, c.uptime_now);
        EXPECT_EQ(c.exit_status, v.exit_status) << c.what << ": " << v.problem;
    }
}

TEST_F(SelfStatus, CarriesTheUptimeItWasWrittenAt) {
    telvar::status_pass_begin();
    JsonPtr doc = written();
    const cJSON* up = cJSON_GetObjectItem(doc.get(), "writtenUptime");
    ASSERT_TRUE(cJSON_IsNumber(up));
    // The recorded uptime must lie within five seconds below the current one, so it is taken when
    // the file is written.
    EXPECT_LE(up->valuedouble, static_cast<double>(sys_uptime()));
    EXPECT_GE(up->valuedouble, static_cast<double>(sys_uptime() - 5));
}

}  // namespace
