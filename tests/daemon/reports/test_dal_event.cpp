// SPDX-License-Identifier: MIT
// The event file: its second member goes into the group-6 document as its
// writer named it, or nothing does and the document is not published.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_doc.h"
#include "config/policy.h"
#include "daemon_fixture.h"
#include "report_helpers.h"
#include "reports/dal_event.h"

using vt::printed;

namespace {

using telvar::JsonPtr;

class EventFile : public vt::DaemonFixture {
protected:
    std::string path() { return dir.file("dal_event.json"); }
    // "yes DOC" when an event was added, "no DOC" otherwise.
    std::string take(const char* content) {
        if (content != nullptr) vt::write_file(path(), content);
        JsonPtr doc(cJSON_CreateObject());
        testing::internal::CaptureStdout();
        bool added = telvar::take_dal_event(path().c_str(), doc.get());
        said = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(vt::file_exists(path()));
        return std::string(added ? "yes " : "no ") + printed(doc.get());
    }
    std::string run_log() { return vt::read_file(dir.file("ra_run_log")); }
    std::string said;
};

std::string named(const std::string& name) { return "{\"id\":1,\"" + name + "\":{\"count\":3}}"; }

TEST_F(EventFile, SecondMemberIsAddedUnderItsOwnName) {
    struct Case {
        std::string content;
        std::string result;
    } cases[] = {
        {R"({"id":1,"portScanEvent":{"src":"10.0.0.2","count":3}})",
         R"(yes {"portScanEvent":{"src":"10.0.0.2","count":3}})"},
        {R"({"id":1,"loginFail":[1,2],"third":true})", R"(yes {"loginFail":[1,2]})"},
        {named(std::string(63, 'n')), "yes {\"" + std::string(63, 'n') + "\":{\"count\":3}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, take(c.content.c_str())) << c.content;
    EXPECT_EQ("", run_log());
}

// Whatever the file holds, an event is added whole or not at all, and a file
// without one gives no document to publish.
TEST_F(EventFile, FilesWithoutAnEventAddNothing) {
    std::string too_large = named("portScanEvent");
    too_large.insert(too_large.size() - 1, ",\"pad\":\"" + std::string(telvar::kMaxPolicyFileSize, 'x') + "\"");
    struct Case {
        const char* what;
        std::string content;
        const char* console;  // part of what is printed
        const char* logged;   // part of the one run-log line, or null for none
    } cases[] = {
        {"no members", "{}", "", nullptr},
        {"one member", R"({"id":1})", "", nullptr},
        {"not JSON", "{broken", "valid JSON string, Error before: [", nullptr},
        {"empty", "", "valid JSON string", nullptr},
        {"an array", "[1,2,3]", "", nullptr},
        {"a string", R"("portScanEvent")", "", nullptr},
        {"too large", too_large, "Unable to allocate memory to read DRI file!", nullptr},
        {"64-byte name", named(std::string(64, 'n')), "", "event not published: its name has 64 bytes, more than 63"},
        {"long name", named(std::string(1000, 'n')), "", "its name has 1000 bytes"},
        {"the envelope's name", named("routerHardware"), "", "routerHardware is the envelope's name"},
    };
    for (const auto& c : cases) {
        std::string before = run_log();
        EXPECT_EQ("no {}", take(c.content.c_str())) << c.what;
        EXPECT_NE(std::string::npos, said.find(c.console)) << c.what << ": " << said;
        std::string logged = run_log().substr(before.size());
        if (c.logged == nullptr) {
            EXPECT_EQ("", logged) << c.what;
        } else {
            EXPECT_NE(std::string::npos, logged.find(c.logged)) << c.what << ": " << logged;
            EXPECT_EQ(1, std::count(logged.begin(), logged.end(), '\n')) << c.what << ": " << logged;
            EXPECT_EQ(std::string::npos, logged.find("nnnnnnnn")) << "the name is not echoed: " << logged;
        }
    }
    EXPECT_EQ("no {}", take(nullptr)) << "no file";
}

TEST_F(EventFile, FifosAndLinksAreRemovedUnread) {
    alarm(10);  // a FIFO would block a plain open for good
    ASSERT_EQ(0, mkfifo(path().c_str(), 0666));
    EXPECT_EQ("no {}", take(nullptr));
    EXPECT_NE(std::string::npos, said.find("Failed to open " + path() + "! \n")) << said;
    alarm(0);
    // A link to a document elsewhere: its content is not published, the link goes.
    std::string elsewhere = dir.file("elsewhere.json");
    vt::write_file(elsewhere, R"({"a":1,"secret":{"k":"v"}})");
    ASSERT_EQ(0, symlink(elsewhere.c_str(), path().c_str()));
    EXPECT_EQ("no {}", take(nullptr));
    EXPECT_TRUE(vt::file_exists(elsewhere));
}

}  // namespace
