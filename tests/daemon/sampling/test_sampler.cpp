// SPDX-License-Identifier: MIT
// The sampler's own steps: uptime text, WAN location reader, clock-sync state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "report_helpers.h"
#include "sampling/sampler.h"
#include "test_support.h"

namespace {

const auto fresh = vt::fresh_dev_info;

using telvar::dev_info;

TEST(UpTime, TextHasALeadingBlankAndTwoDigitFields) {
    struct Case {
        unsigned long s;
        const char* text;
    } cases[] = {{0, " 0 days 00:00:00"},
                 {90061, " 1 days 01:01:01"},
                 {86399, " 0 days 23:59:59"},
                 {4294967295UL, " 49710 days 06:28:15"}};
    for (const auto& c : cases) {
        char buf[64];
        telvar::format_up_time(c.s, buf, sizeof buf);
        EXPECT_STREQ(c.text, buf);
    }
}

const char* const kLocationFile =
    "{\n"
    "\"_type\": \"location\",\n"
    "\"zoneOffset\": -300,\n"
    "\"timeZone\": \"America/Chicago\",\n"
    "\"country\": \"US\",\n"
    "\"region\": \"IL\",\n"
    "\"city\": \"Springfield\",\n"
    "\"zip\": \"62701\",\n"
    "\"ip\": \"203.0.113.7\",\n"
    "\"isp\": \"Example Net\"\n"
    "}\n";

TEST(WanLocation, ReadsEveryMemberOfTheFile) {
    vt::TempDir dir;
    vt::write_file(dir.file("loc"), kLocationFile);
    auto d = fresh();
    telvar::read_wan_location(dir.file("loc").c_str(), d.get());
    EXPECT_STREQ("location", d->wan_loc_type);
    EXPECT_EQ(-300, d->wan_zone_offset);
    EXPECT_STREQ("America/Chicago", d->wan_time_zone);
    EXPECT_STREQ("US", d->wan_country);
    EXPECT_STREQ("IL", d->wan_region);
    EXPECT_STREQ("Springfield", d->wan_city);
    EXPECT_STREQ("62701", d->wan_zip);
    EXPECT_STREQ("203.0.113.7", d->wan_ip);
    EXPECT_STREQ("Example Net", d->wan_isp);
}

TEST(WanLocation, LinesAndTheirCuts) {
    struct Case {
        const char* line;
        std::size_t field;
        const char* want;
    } cases[] = {
        {"\"city\": \"Springfield\",\n", offsetof(dev_info, wan_city), "Springfield"},
        {"\"isp\": \"Example Net\"\n", offsetof(dev_info, wan_isp), "Example Net"},
        // 40 characters of value: the 64-byte line holds them, the field keeps 31.
        {"\"city\": \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd\",\n", offsetof(dev_info, wan_city),
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        // An isp value holding "zip" is taken as the zip line.
        {"\"isp\": \"zip-and-more-net\"\n", offsetof(dev_info, wan_zip), "-more-ne"},
        // Values shorter than skip and cut are no values.
        {"\"ip\"", offsetof(dev_info, wan_ip), ""},
        {"\"city\": \"", offsetof(dev_info, wan_city), ""},
        {"\"zip\": \"\"\n", offsetof(dev_info, wan_zip), ""},
        {"no key here\n", offsetof(dev_info, wan_city), ""},
    };
    for (const auto& c : cases) {
        auto d = fresh();
        telvar::wan_location_apply_line(c.line, d.get());
        EXPECT_STREQ(c.want, reinterpret_cast<const char*>(d.get()) + c.field) << c.line;
    }
}

TEST(WanLocation, ZoneOffsetSigns) {
    struct Case {
        const char* line;
        int want;
    } cases[] = {{"\"zoneOffset\": -300,\n", -300},
                 {"\"zoneOffset\": 19800,\n", 19800},
                 {"\"zoneOffset\": 0\n", 0},
                 {"\"zoneOffset\": x,\n", 0}};
    for (const auto& c : cases) {
        auto d = fresh();
        d->wan_zone_offset = 77;
        telvar::wan_location_apply_line(c.line, d.get());
        EXPECT_EQ(c.want, d->wan_zone_offset) << c.line;
    }
}

TEST(WanLocation, LongLinesArriveInPiecesAndMissingFilesChangeNothing) {
    vt::TempDir dir;
    std::string longline = "\"region\": \"" + std::string(100, 'R') + "\",\n\"city\": \"Paris\",\n";
    vt::write_file(dir.file("loc"), longline);
    auto d = fresh();
    telvar::read_wan_location(dir.file("loc").c_str(), d.get());
    EXPECT_STREQ("Paris", d->wan_city);
    EXPECT_EQ(31u, std::strlen(d->wan_region));
    telvar::read_wan_location(dir.file("absent").c_str(), d.get());
    EXPECT_STREQ("Paris", d->wan_city);
}

TEST(ClockSync, MarkersDecideTheState) {
    vt::TempDir dir;
    std::string ntp = dir.file("clock_syncd"), cloud = dir.file("syncTime");
    struct Case {
        bool ntp, cloud;
        const char *result, *reason, *port;
    } cases[] = {{false, false, "no", "Internet unavailable", ""},
                 {true, false, "yes", "", "123"},
                 {false, true, "cloud", "", "123"},
                 {true, true, "cloud", "", "123"}};
    for (const auto& c : cases) {
        std::remove(ntp.c_str());
        std::remove(cloud.c_str());
        if (c.ntp) vt::write_file(ntp, "");
        if (c.cloud) vt::write_file(cloud, "");
        auto d = fresh();
        telvar::apply_clock_sync_state(telvar::clock_sync_state(ntp.c_str(), cloud.c_str()), d.get());
        EXPECT_STREQ(c.result, d->ntp_result);
        EXPECT_STREQ(c.reason, d->ntp_fail_reason);
        EXPECT_STREQ(c.port, d->ntp_port);
    }
}

// Whatever another program (or a local user) leaves at these paths, the pass
// goes on: the alarm ends a test that would hang on a FIFO.
TEST(WanLocation, FifosLinksAndHugeFilesNeverHoldThePass) {
    vt::TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    std::string secret = dir.file("secret");
    vt::write_file(secret, "\"city\": \"Secret\",\n");
    std::string link = dir.file("link");
    ASSERT_EQ(0, symlink(secret.c_str(), link.c_str()));
    // A sparse file far larger than any location document, a value past the cap.
    std::string huge = dir.file("huge");
    {
        FILE* f = fopen(huge.c_str(), "w");
        fputs("\"city\": \"Paris\",\n", f);
        fseek(f, 1L << 30, SEEK_SET);
        fputs("\n\"city\": \"Late\",\n", f);
        fclose(f);
    }
    alarm(20);
    auto d = fresh();
    telvar::read_wan_location(fifo.c_str(), d.get());
    telvar::read_wan_location(link.c_str(), d.get());
    EXPECT_STREQ("", d->wan_city);
    telvar::read_wan_location(huge.c_str(), d.get());
    EXPECT_STREQ("Paris", d->wan_city);
    EXPECT_EQ(2, telvar::clock_sync_state(dir.file("absent").c_str(), fifo.c_str()));
    alarm(0);
}

}  // namespace
