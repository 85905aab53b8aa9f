// SPDX-License-Identifier: MIT
// The sampler's own steps: uptime text, WAN location reader, clock-sync state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "report_helpers.h"
#include "sampling/sampler.h"
#include "test_support.h"

namespace {

// Each call gives a new default dev_info reached through get(); its WAN fields start as empty
// texts with a zero offset, as the none row below expects.
const auto fresh = vt::fresh_dev_info;

using telvar::dev_info;

// format_up_time splits seconds into whole days and a clock: 90061 is 86400 + 3600 + 60 + 1, so 1
// days 01:01:01, and 4294967295 is 49710 days plus 23295 seconds, 06:28:15; days are not padded,
// the clock fields are.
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

// One member per line, as the sampler's file reader is given it; each member here has its own
// field in dev_info.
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

// All nine members land in their fields, and zoneOffset is stored as a number, -300.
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

// The nine WAN values a case expects, in the order expect_wan compares them.
struct WanFields {
    const char* type;
    int zone_offset;
    const char *time_zone, *country, *region, *city, *zip, *ip, *isp;
};

void expect_wan(const WanFields& want, const dev_info& got, const std::string& what) {
    EXPECT_STREQ(want.type, got.wan_loc_type) << what;
    EXPECT_EQ(want.zone_offset, got.wan_zone_offset) << what;
    EXPECT_STREQ(want.time_zone, got.wan_time_zone) << what;
    EXPECT_STREQ(want.country, got.wan_country) << what;
    EXPECT_STREQ(want.region, got.wan_region) << what;
    EXPECT_STREQ(want.city, got.wan_city) << what;
    EXPECT_STREQ(want.zip, got.wan_zip) << what;
    EXPECT_STREQ(want.ip, got.wan_ip) << what;
    EXPECT_STREQ(want.isp, got.wan_isp) << what;
}

// A member is its quoted key and a colon at the top of the document, however
// the document is laid out; the letters of a key elsewhere are no member.
TEST(WanLocation, MembersByQuotedKeyAndColon) {
    const WanFields full = {"wanLocation", -18000,  "America/New_York", "US",         "Ohio",
                            "Testville",   "43004", "203.0.113.45",     "Example Net"};
    // What a fresh record holds when the document gives nothing: empty texts and a zero offset.
    const WanFields none = {"", 0, "", "", "", "", "", "", ""};
    // Each case starts from none and sets only the members its document supplies, so every other
    // field is checked to stay empty.
    auto with = [&](auto set) {
        WanFields f = none;
        set(f);
        return f;
    };
    // Only top-level members count: a key inside a string value or a nested object is not one,
    // blanks and CRLF may surround the colon, a repeated key keeps its last value, values keep at
    // most 31 bytes, and escapes are decoded into their characters.
    const struct {
        const char* what;
        std::string document;
        WanFields want;
    } cases[] = {
        {"pretty-printed",
         "{\n  \"_type\": \"wanLocation\",\n  \"country\": \"US\",\n  \"timeZone\": \"America/New_York\",\n"
         "  \"zoneOffset\": -18000,\n  \"region\": \"Ohio\",\n  \"city\": \"Testville\",\n  \"zip\": \"43004\",\n"
         "  \"ip\": \"203.0.113.45\",\n  \"isp\": \"Example Net\"\n}\n",
         full},
        {"on one line",
         "{\"_type\":\"wanLocation\",\"country\":\"US\",\"timeZone\":\"America/New_York\",\"zoneOffset\":-18000,"
         "\"region\":\"Ohio\",\"city\":\"Testville\",\"zip\":\"43004\",\"ip\":\"203.0.113.45\",\"isp\":\"Example "
         "Net\"}",
         full},
        {"isp before ip", "{\n  \"isp\": \"Zippy Net\",\n  \"ip\": \"198.51.100.7\"\n}\n",
         with([](WanFields& f) { f.isp = "Zippy Net", f.ip = "198.51.100.7"; })},
        {"isp before ip on one line", "{\"isp\":\"Zippy Net\",\"ip\":\"198.51.100.7\"}",
         with([](WanFields& f) { f.isp = "Zippy Net", f.ip = "198.51.100.7"; })},
        {"an isp value holding zip", "  \"isp\": \"zip-and-more-net\"\n",
         with([](WanFields& f) { f.isp = "zip-and-more-net"; })},
        {"keys inside a value are text", "{\"isp\": \"zip 1234567, \\\"ip\\\": 1\", \"city\": \"Springfield\"}",
         with([](WanFields& f) { f.isp = "zip 1234567, \"ip\": 1", f.city = "Springfield"; })},
        {"members of a nested object are not the document's",
         "{\"city\": \"Springfield\", \"via\": {\"city\": \"Elsewhere\", \"ip\": \"192.0.2.1\"}, \"zip\": \"62701\"}",
         with([](WanFields& f) { f.city = "Springfield", f.zip = "62701"; })},
        {"blanks around the colon and CRLF line ends",
         "{\r\n\"city\" :\t\"Springfield\" ,\r\n\"zoneOffset\"\r\n: 60\r\n}",
         with([](WanFields& f) { f.city = "Springfield", f.zone_offset = 60; })},
        {"a later member of the same key wins", "{\"city\": \"First\", \"city\": \"Second\"}",
         with([](WanFields& f) { f.city = "Second"; })},
        {"a value of 40 characters keeps 31", "{\"region\": \"" + std::string(40, 'R') + "\"}",
         with([](WanFields& f) { f.region = "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR"; })},
        {"a cut keeps whole characters", "{\"city\": \"" + std::string(30, 'a') + "\\u00fc\"}",
         with([](WanFields& f) { f.city = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"; })},
        {"escapes are decoded", "{\"city\": \"Z\\u00fcrich\", \"isp\": \"A \\\"B\\\" \\/ C\"}",
         with([](WanFields& f) { f.city = "Z\xC3\xBCrich", f.isp = "A \"B\" / C"; })},
    };
    // Thirty a's followed by ü would need 32 bytes, one past the 31 kept, so the cut drops the ü
    // whole instead of keeping half of it.
    for (const auto& c : cases) {
        auto d = fresh();
        telvar::wan_location_apply(c.document, d.get());
        expect_wan(c.want, *d, c.what);
    }
    // The same through the file, as the sampler reads it.
    vt::TempDir dir;
    // cases[1] is the one-line document; the file reader must give the same fields that
    // wan_location_apply gives on the text.
    vt::write_file(dir.file("loc"), cases[1].document);
    auto d = fresh();
    telvar::read_wan_location(dir.file("loc").c_str(), d.get());
    expect_wan(full, *d, "file on one line");
}

// The value is read as a number: a fraction is dropped, 3600.5 becoming 3600, and values past the
// int range are clamped to its ends; letters, a quoted string, null or nothing leave the previous
// value.
TEST(WanLocation, ZoneOffsetIsANumber) {
    struct Case {
        const char* document;
        int want;
    } cases[] = {
        {"\"zoneOffset\": -300,\n", -300},
        {"{\"zoneOffset\":19800}", 19800},
        {"\"zoneOffset\": 0\n", 0},
        {"\"zoneOffset\": 3600.5,\n", 3600},
        {"\"zoneOffset\": 99999999999\n", 2147483647},
        {"\"zoneOffset\": -99999999999\n", -2147483647 - 1},
        // No number: the last value stays.
        {"\"zoneOffset\": x,\n", 77},
        {"\"zoneOffset\": \"-300\",\n", 77},
        {"\"zoneOffset\": null\n", 77},
        {"\"zoneOffset\":\n}", 77},
    };
    for (const auto& c : cases) {
        auto d = fresh();
        // 77 marks the previous value, so a document without a number must leave exactly 77.
        d->wan_zone_offset = 77;
        telvar::wan_location_apply(c.document, d.get());
        EXPECT_EQ(c.want, d->wan_zone_offset) << c.document;
    }
}

// What the document does not give keeps the last value read.
TEST(WanLocation, AbsentOrNullMembersAndMissingFilesChangeNothing) {
    auto d = fresh();
    vs::copy_text(d->wan_city, "Paris");
    vs::copy_text(d->wan_isp, "Old Net");
    vs::copy_text(d->wan_zip, "75001");
    // null and an empty value count as absent and keep Paris, Old Net and 75001, while the one
    // real member, country, is still taken.
    telvar::wan_location_apply("{\"isp\": null, \"zip\": , \"country\": \"FR\"}", d.get());
    EXPECT_STREQ("Paris", d->wan_city);
    EXPECT_STREQ("Old Net", d->wan_isp);
    EXPECT_STREQ("75001", d->wan_zip);
    EXPECT_STREQ("FR", d->wan_country);
    vt::TempDir dir;
    // A missing file changes nothing, not even fields set by the last document.
    telvar::read_wan_location(dir.file("absent").c_str(), d.get());
    EXPECT_STREQ("Paris", d->wan_city);
    EXPECT_STREQ("FR", d->wan_country);
}

// The 100-character region is cut to 31, and the reader still goes on to the next line, so the
// city after it is read.
TEST(WanLocation, LongValuesAreCutAndMissingFilesChangeNothing) {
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

// The cloud marker wins over the NTP marker; only with neither is the result no, with reason
// Internet unavailable and an empty port, and each other state reports port 123.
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
        // Both markers are removed before each case so one case's files never reach the next.
        std::remove(ntp.c_str());
        std::remove(cloud.c_str());
        if (c.ntp) vt::write_file(ntp, "");
        if (c.cloud) vt::write_file(cloud, "");
        auto d = fresh();
        // clock_sync_state maps the two marker paths to a state, which apply_clock_sync_state
        // turns into the result, reason and port texts.
        telvar::apply_clock_sync_state(telvar::clock_sync_state(ntp.c_str(), cloud.c_str()), d.get());
        EXPECT_STREQ(c.result, d->ntp_result);
        EXPECT_STREQ(c.reason, d->ntp_fail_reason);
        EXPECT_STREQ(c.port, d->ntp_port);
    }
}

// Whatever another program (or a local user) leaves at these paths, the pass
// goes on: the alarm ends a test that would hang on a FIFO.
TEST(WanLocation, FifosLinksAndHugeFilesNeverHoldThePass) {
    // A FIFO, a symbolic link and a 1 GiB sparse file are each passed to the readers; the alarm
    // ends the process if one of them blocks.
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
        // Seeking to 1 << 30 before the second write leaves a hole, so the file is 1 GiB long
        // while only the two short lines hold data.
        fseek(f, 1L << 30, SEEK_SET);
        fputs("\n\"city\": \"Late\",\n", f);
        fclose(f);
    }
    alarm(20);
    auto d = fresh();
    // The FIFO read returns without a writer, and the link is not followed, so the secret city
    // behind it never reaches wan_city.
    telvar::read_wan_location(fifo.c_str(), d.get());
    telvar::read_wan_location(link.c_str(), d.get());
    EXPECT_STREQ("", d->wan_city);
    // Only the start of the huge file is read, so Paris is found and the line past the first
    // gigabyte is not; otherwise Late would have replaced it as a later member.
    telvar::read_wan_location(huge.c_str(), d.get());
    EXPECT_STREQ("Paris", d->wan_city);
    // An absent NTP marker and a FIFO at the cloud marker path still give a state, 2, without
    // waiting on the FIFO.
    EXPECT_EQ(2, telvar::clock_sync_state(dir.file("absent").c_str(), fifo.c_str()));
    // Cancels the pending alarm so it cannot end a later test.
    alarm(0);
}

}  // namespace
