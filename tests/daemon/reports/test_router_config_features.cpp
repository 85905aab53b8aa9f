// SPDX-License-Identifier: MIT
// The feature objects of routerConfig and the configuration-database reader:
// a stand-in database tool, subscription answers, WAN settings, port
// aggregation, and the tracked Circle parental-control value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "report_helpers.h"
#include "reports/circle.h"
#include "reports/config_database.h"
#include "reports/router_config_features.h"
#include "syscfg.h"

using vt::printed;

namespace {

using telvar::JsonPtr;

// A database tool answering "-s KEY" from the files under db/, recording its
// arguments.
class DatabaseTool : public ::testing::Test {
protected:
    // The script appends its arguments to the calls file and prints db/$2, so a call "-s KEY"
    // answers with that key's file, or with nothing if there is none.
    void SetUp() override {
        tool_path = dir.file("ravx");
        vt::write_file(tool_path, "#!/bin/sh\necho \"$*\" >> '" + dir.file("calls") + "'\ncat \"" + dir.path() +
                                      "/db/$2\" 2>/dev/null\n");
        chmod(tool_path.c_str(), 0755);
        mkdir(dir.file("db").c_str(), 0755);
        answer_path = dir.file("answer");
        // missing differs from tool only in its first path, which does not exist.
        tool = {tool_path.c_str(), tool_path.c_str(), answer_path.c_str()};
        missing = {"/nonexistent/ravx", tool_path.c_str(), answer_path.c_str()};
    }
    void value(const std::string& key, const std::string& text) { vt::write_file(dir.file("db/" + key), text); }
    // The calls file appears only when the script runs, so its absence proves nothing was
    // executed.
    std::string calls() { return vt::read_file(dir.file("calls")); }

    vt::TempDir dir;
    std::string tool_path, answer_path;
    telvar::ConfigDatabaseTool tool, missing;
};

// ---- configuration-database reader ----

TEST_F(DatabaseTool, FirstLineOfTheAnswerAndTheFileRemoved) {
    // Only the first line comes back, without its newline.
    value("circlecfg.cloudhost", "cloud.example\nsecond line\n");
    char answer[512];
    // Bytes that keep 0x7f show what the reader did not write.
    std::memset(answer, 0x7f, sizeof answer);
    // The reader logs the key and its value on stdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, telvar::config_database_get(tool, "circlecfg.cloudhost", answer, sizeof answer));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ("cloud.example", answer);
    EXPECT_NE(std::string::npos, out.find("vantorRavxConfig_get(1018) circlecfg.cloudhost=cloud.example\n")) << out;
    EXPECT_EQ("-s circlecfg.cloudhost\n", calls());
    // The reader removes the answer file after use.
    EXPECT_FALSE(vt::file_exists(answer_path));

    // A key without a value: the answer file was read, the answer is empty.
    std::strcpy(answer, "stale");
    // The script prints nothing for an unknown key. The call still returns 1 and empties the stale
    // answer.
    EXPECT_EQ(1, telvar::config_database_get(tool, "circlecfg.none", answer, sizeof answer));
    EXPECT_STREQ("", answer);

    // At most 511 characters of the line, then cut to the caller's buffer.
    value("long", std::string(600, 'v') + "\n");
    // A 600-character line keeps 511 characters, one short of the 512-byte line.
    EXPECT_EQ(1, telvar::config_database_get(tool, "long", answer, sizeof answer));
    EXPECT_EQ(511u, std::strlen(answer));
    char small[8 + 4];
    std::memset(small, 0x7f, sizeof small);
    // With size 8 the result is 7 characters plus the terminator, and small[8] keeps its 0x7f.
    telvar::config_database_get(tool, "long", small, 8);
    EXPECT_STREQ("vvvvvvv", small);
    EXPECT_EQ(0x7f, small[8]);
}

// An empty or null key, or a tool path that does not exist, returns 0 with an emptied answer, and
// the script never runs.
TEST_F(DatabaseTool, NoToolOrNoKeyRunsNothing) {
    char answer[512] = "stale";
    EXPECT_EQ(0, telvar::config_database_get(tool, "", answer, sizeof answer));
    EXPECT_STREQ("", answer);
    std::strcpy(answer, "stale");
    EXPECT_EQ(0, telvar::config_database_get(tool, nullptr, answer, sizeof answer));
    EXPECT_STREQ("", answer);
    std::strcpy(answer, "stale");
    EXPECT_EQ(0, telvar::config_database_get(missing, "circlecfg.cloudhost", answer, sizeof answer));
    EXPECT_STREQ("", answer);
    EXPECT_FALSE(vt::file_exists(dir.file("calls")));
}

TEST_F(DatabaseTool, PlantedLinkIsNotRead) {
    vt::write_file(dir.file("secret"), "secret\n");
    // The answer path already exists as a link to another file. The reader returns 0 with an empty
    // answer, and the linked file still holds its text.
    ASSERT_EQ(0, symlink(dir.file("secret").c_str(), answer_path.c_str()));
    value("k", "v\n");
    char answer[512] = "";
    EXPECT_EQ(0, telvar::config_database_get(tool, "k", answer, sizeof answer));
    EXPECT_STREQ("", answer);
    EXPECT_EQ("secret\n", vt::read_file(dir.file("secret")));
}

// ---- Circle configuration and parental control ----

TEST(CircleConfig, NineKeysInOrderEmptyWhereTheDatabaseHasNone) {
    JsonPtr obj(cJSON_CreateObject());
    // The callback answers only two keys and writes nothing for the rest, yet those come out as
    // empty strings, so each answer starts out empty.
    telvar::add_circle_config_with(obj.get(), [](const char* key, char* answer, std::size_t size) {
        if (std::strcmp(key, "circlecfg.circleId") == 0) std::snprintf(answer, size, "circle-1");
        if (std::strcmp(key, "dalspcra.circleV2DBVersion") == 0) std::snprintf(answer, size, "db-9");
        return 1;
    });
    EXPECT_EQ(R"({"circleFeatureVersion":"2","circleV2ActivationConfig":"","circleV2EnableConfig":"",)"
              R"("circleV2ProvisionHardwareURL":"","circleV2CircleID":"circle-1","circleV2Cuuid":"",)"
              R"("circleV2AgentVersion":"","circleV2DBVersion":"db-9","circleV2CloudHost":""})",
              printed(obj.get()));
}

TEST(CircleParentalControl, ReportedOnceThenOnlyInFullReports) {
    vt::TempDir dir;
    // The script prints two lines for -v, and only the first becomes circleLoaderVersion.
    vt::write_file(dir.file("circled"), "#!/bin/sh\n[ \"$1\" = -v ] && printf 'loader-1.4\\nbuild 9\\n'\n");
    chmod(dir.file("circled").c_str(), 0755);
    // Only the newline is cut, so the carriage return stays in circleFirmwareVersion as "\r". The
    // database-version file is never written, which gives circleDBVersion "".
    vt::write_file(dir.file("platforms.ver"), "fw-2.0\r\nmore\n");
    std::string loader = dir.file("circled"), out = dir.file("loader.txt"), fw = dir.file("platforms.ver"),
                db = dir.file("DATABASE_VERSION");
    telvar::CircleVersionFiles files = {loader.c_str(), out.c_str(), fw.c_str(), db.c_str()};
    auto d = vt::fresh_dev_info();
    // Starting from 5 shows that each report adds exactly one item.
    d->routerconfigbackup.routerconfig_item_count = 5;

    const char* reported = R"({"circleEnabled":false,"circleLoaderVersion":"loader-1.4",)"
                           R"("circleFirmwareVersion":"fw-2.0\r","circleDBVersion":""})";
    JsonPtr first(telvar::circle_parental_control_with(d.get(), 0, files));
    EXPECT_EQ(reported, printed(first.get()));
    EXPECT_EQ(6, d->routerconfigbackup.routerconfig_item_count);
    EXPECT_STREQ("off", d->routerconfigbackup.circle_parental_control);

    // The stored "off" matches and full is 0, so the object is empty and the count stays at 6.
    JsonPtr unchanged(telvar::circle_parental_control_with(d.get(), 0, files));
    EXPECT_EQ("{}", printed(unchanged.get()));
    EXPECT_EQ(6, d->routerconfigbackup.routerconfig_item_count);

    // full=1 reports again despite the match and counts another item.
    JsonPtr full(telvar::circle_parental_control_with(d.get(), 1, files));
    EXPECT_EQ(reported, printed(full.get()));
    EXPECT_EQ(7, d->routerconfigbackup.routerconfig_item_count);

    // A copy that filled its field without a terminator still compares.
    std::memcpy(d->routerconfigbackup.circle_parental_control, "offoffof", 8);
    // With no loader program the loader version is empty. The stored value is not "off", so the
    // object is sent again.
    files.loader_program = "/nonexistent/circled";
    JsonPtr changed(telvar::circle_parental_control_with(d.get(), 0, files));
    EXPECT_EQ(R"({"circleEnabled":false,"circleLoaderVersion":"",)"
              R"("circleFirmwareVersion":"fw-2.0\r","circleDBVersion":""})",
              printed(changed.get()));
}

// ---- security subscription ----

TEST_F(DatabaseTool, SecurityStatusQueriesInTheirOrder) {
    value("bastelstatus.activateState", "true\n");
    // "trueish yes" still comes out as bastelEnable true.
    value("bastelstatus.protectionStatus", "trueish yes\n");
    value("bastelstatus.subscriptionStatus", "validated\n");
    // An expiry of "0" and a version of "Unknown" both become "NA" in the object.
    value("bastelstatus.expiryDate", "0\n");
    value("bastelstatus.bdaVersion", "Unknown\n");
    JsonPtr obj(cJSON_CreateObject());
    testing::internal::CaptureStdout();
    telvar::fill_bastel_obj_with(tool, obj.get());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(R"({"bastelActivate":true,"bastelEnable":true,"bastelSubscriptionStatus":"on",)"
              R"("bastelSubscriptionExpirationDate":"NA","bastelVAReportDate":"NA","bastelAgentVersion":"NA"})",
              printed(obj.get()));
    // Five queries, in this order, each as "-s KEY".
    EXPECT_EQ(
        "-s bastelstatus.activateState\n-s bastelstatus.protectionStatus\n-s bastelstatus.subscriptionStatus\n"
        "-s bastelstatus.expiryDate\n-s bastelstatus.bdaVersion\n",
        calls());
    EXPECT_NE(std::string::npos, out.find("fill_bastel_obj >> \n")) << out;
    EXPECT_NE(std::string::npos, out.find("line: validated, result:validated\n")) << out;
    // Unlike config_database_get, this path leaves the answer file in place.
    EXPECT_TRUE(vt::file_exists(answer_path));  // left in place

    // The answer is the first word, cut to its 12 bytes.
    value("bastelstatus.bdaVersion", "  1.2.3.4567890123 build\n");
    char answer[telvar::kSecurityAnswerSize + 4];
    std::memset(answer, 0x7f, sizeof answer);
    answer[0] = '\0';
    // Leading blanks are skipped and only the first word is kept. The 11 characters "1.2.3.45678"
    // fill the buffer, and the byte at kSecurityAnswerSize keeps its 0x7f.
    telvar::query_security_status_with(tool, telvar::kSecurityAgentVersion, answer, telvar::kSecurityAnswerSize);
    EXPECT_STREQ("1.2.3.45678", answer);
    EXPECT_EQ(0x7f, answer[telvar::kSecurityAnswerSize]);

    // Without the database, or for an unknown code, nothing is asked.
    std::remove(dir.file("calls").c_str());
    std::strcpy(answer, "kept");
    // A missing tool, code 6 and code 0 all return without asking, and unlike config_database_get
    // they leave the caller's buffer as it was.
    telvar::query_security_status_with(missing, telvar::kSecurityActivated, answer, sizeof answer);
    telvar::query_security_status_with(tool, 6, answer, sizeof answer);
    telvar::query_security_status_with(tool, 0, answer, sizeof answer);
    EXPECT_STREQ("kept", answer);
    EXPECT_FALSE(vt::file_exists(dir.file("calls")));

    JsonPtr none(cJSON_CreateObject());
    // Without the database every key takes its default: false, "off" or "NA".
    telvar::fill_bastel_obj_with(missing, none.get());
    EXPECT_EQ(R"({"bastelActivate":false,"bastelEnable":false,"bastelSubscriptionStatus":"off",)"
              R"("bastelSubscriptionExpirationDate":"NA","bastelVAReportDate":"NA","bastelAgentVersion":"NA"})",
              printed(none.get()));
}

// Runs with the process time zone set to zone, then puts the old one back.
class TimeZone {
public:
    // tzset makes later local-time conversions use the new TZ. The destructor restores the old
    // value, or unsets TZ if there was none.
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// "validated" and the lower-case prefix "vali" give "on", while "invalid" and "Valid" give "off".
// Trailing junk after the seconds ("1738281600x") still yields a date, but "abc" gives "NA". An
// agent version of "Unknown" or "" becomes "NA", while "unknown" passes through.
TEST(SecurityKeys, SubscriptionAnswers) {
    struct Case {
        const char* subscription;
        const char* expiry;
        const char* version;
        const char* want;
    } cases[] = {
        {"validated", "1738281600", "4.1",
         R"("on","bastelSubscriptionExpirationDate":"2025/01/31",)"
         R"("bastelVAReportDate":"NA","bastelAgentVersion":"4.1")"},
        {"invalid", "0", "Unknown",
         R"("off","bastelSubscriptionExpirationDate":"NA",)"
         R"("bastelVAReportDate":"NA","bastelAgentVersion":"NA")"},
        {"Valid", "abc", "",
         R"("off","bastelSubscriptionExpirationDate":"NA",)"
         R"("bastelVAReportDate":"NA","bastelAgentVersion":"NA")"},
        {"vali", "1738281600x", "unknown",
         R"("on","bastelSubscriptionExpirationDate":"2025/01/31",)"
         R"("bastelVAReportDate":"NA","bastelAgentVersion":"unknown")"},
    };
    // UTC keeps the expected dates independent of the host's zone.
    TimeZone utc("UTC0");
    for (const auto& c : cases) {
        telvar::SecurityAnswers a;
        // Zeroing makes every field the test does not set an empty string.
        std::memset(&a, 0, sizeof a);
        std::strcpy(a.subscription, c.subscription);
        std::strcpy(a.expiry, c.expiry);
        std::strcpy(a.agent_version, c.version);
        JsonPtr obj(cJSON_CreateObject());
        telvar::add_security_keys(obj.get(), a);
        EXPECT_EQ(
            std::string(R"({"bastelActivate":false,"bastelEnable":false,"bastelSubscriptionStatus":)") + c.want + "}",
            printed(obj.get()))
            << c.subscription << " " << c.expiry;
    }
}

TEST(SecurityKeys, ExpiryIsTheRoutersLocalDate) {
    char date[32];
    {
        // Past 2038 the date is right where time_t holds it, and never a
        // wrapped one where it does not.
        TimeZone utc("UTC0");
        telvar::expiry_date_text("4102444800", date, sizeof date);
        // 4102444800 fits only a 64-bit time_t. A narrower one gives "NA" rather than a wrapped
        // date.
        EXPECT_STREQ(sizeof(time_t) >= 8 ? "2100/01/01" : "NA", date);
    }
    {
        TimeZone zone("EST5");
        telvar::expiry_date_text("1738281600", date, sizeof date);  // 2025-01-31 00:00 UTC
        // Five hours west of UTC, midnight on the 31st is still the 30th.
        EXPECT_STREQ("2025/01/30", date);
    }
    {
        TimeZone zone("JST-9");
        telvar::expiry_date_text("1738281600", date, sizeof date);
        EXPECT_STREQ("2025/01/31", date);
    }
    // Zero, empty, non-numeric, a lone sign and a number past time_t's range all give "NA".
    for (const char* none : {"0", "", "abc", "-", "99999999999999999999999"}) {
        telvar::expiry_date_text(none, date, sizeof date);
        EXPECT_STREQ("NA", date) << none;
    }
}

// ---- traffic meter, WAN, ports, aggregation ----

TEST(TrafficMeterEnabled, SwitchAndDirection) {
    // Only an enable value of "1" is true, so "true" counts as off. Directions "0", "1" and "2"
    // map to a controlType whatever the switch says. Any other direction, including "02", "" and
    // null, leaves controlType out.
    struct Case {
        const char* enable;
        const char* direction;
        const char* json;
    } cases[] = {
        {"1", "0", R"({"enabled":true,"controlType":"traffic volume-nolimit"})"},
        {"0", "1", R"({"enabled":false,"controlType":"traffic volume-download"})"},
        {"1", "2", R"({"enabled":true,"controlType":"traffic volume-bi-direction"})"},
        {"1", "3", R"({"enabled":true})"},
        {"true", "02", R"({"enabled":false})"},
        {nullptr, nullptr, R"({"enabled":false})"},
        {"1", "", R"({"enabled":true})"},
    };
    for (const auto& c : cases) {
        JsonPtr obj(telvar::traffic_meter_enabled_object(c.enable, c.direction));
        EXPECT_EQ(c.json, printed(obj.get()));
    }
}

TEST(WanConfig, RouterAndBridgeModes) {
    // In router mode the third setting gives the type. dhcp and static add connectionMode and
    // ipSetting, while pppoe adds neither. In bridge mode the type comes from the second setting,
    // and only "DHCP" gives dhcp, while "Static" or null give static. "from ISP" appears only with
    // a fourth setting of "false" and a non-static type. Lower-case "bridge" is treated as router
    // mode.
    struct Case {
        telvar::WanSettings s;
        const char* json;
    } cases[] = {
        {{"Router", "DHCP", "dhcp", "false"},
         R"({"type":"dhcp","connectionMode":"na","ipSetting":"dynamic","dnsSetting":"from ISP"})"},
        {{"Router", "DHCP", "dhcp", "true"},
         R"({"type":"dhcp","connectionMode":"na","ipSetting":"dynamic","dnsSetting":"manual setting"})"},
        // Static in router mode: manual name servers whatever the switch says.
        {{"Router", "DHCP", "static", "false"},
         R"({"type":"static","connectionMode":"na","ipSetting":"static","dnsSetting":"manual setting"})"},
        {{"Router", nullptr, "pppoe", "false"}, R"({"type":"pppoe","dnsSetting":"from ISP"})"},
        {{nullptr, nullptr, nullptr, nullptr}, R"({"type":"","dnsSetting":"manual setting"})"},
        {{"Bridge", "DHCP", "static", "false"},
         R"({"type":"dhcp","connectionMode":"na","ipSetting":"dynamic","dnsSetting":"from ISP"})"},
        {{"Bridge", "Static", "dhcp", "true"},
         R"({"type":"static","connectionMode":"na","ipSetting":"static","dnsSetting":"manual setting"})"},
        {{"Bridge", nullptr, "dhcp", nullptr},
         R"({"type":"static","connectionMode":"na","ipSetting":"static","dnsSetting":"manual setting"})"},
        {{"bridge", "DHCP", "dhcp", "false"},
         R"({"type":"dhcp","connectionMode":"na","ipSetting":"dynamic","dnsSetting":"from ISP"})"},
    };
    for (const auto& c : cases) {
        JsonPtr obj(telvar::wan_config_object(c.s));
        EXPECT_EQ(c.json, printed(obj.get()))
            << (c.s.device_mode ? c.s.device_mode : "-") << " " << (c.s.wan_proto ? c.s.wan_proto : "-");
    }
}

TEST(PortRules, ForwardingAndTriggering) {
    // Forwarding is always enabled. An unreadable count gives ruleCount 0.
    JsonPtr fwd(telvar::port_forwarding_object("3"));
    EXPECT_EQ(R"({"enabled":true,"ruleCount":3})", printed(fwd.get()));
    JsonPtr unreadable(telvar::port_forwarding_object(""));
    EXPECT_EQ(R"({"enabled":true,"ruleCount":0})", printed(unreadable.get()));
    JsonPtr trig(telvar::port_triggering_object("true", "2"));
    EXPECT_EQ(R"({"enabled":true,"ruleCount":2})", printed(trig.get()));
    // Triggering needs exactly "true", so "True" is off, and the count "x" reads as 0.
    JsonPtr off(telvar::port_triggering_object("True", "x"));
    EXPECT_EQ(R"({"enabled":false,"ruleCount":0})", printed(off.get()));
}

// Builds a bonding-driver status text with the given lines placed in the active aggregator
// section.
std::string bonding(const char* ports) {
    return std::string(
               "Ethernet Channel Bonding Driver: v5.10.0\n\n"
               "Bonding Mode: IEEE 802.3ad Dynamic link aggregation\n"
               "Transmit Hash Policy: layer2 (0)\nMII Status: up\n\n802.3ad info\nLACP rate: slow\n"
               "Active Aggregator Info:\n\tAggregator ID: 1\n") +
           ports + "\tActor Key: 9\n\tPartner Key: 1\n\nSlave Interface: eth1\nMII Status: up\n";
}

// A lag value of "1" gives mode "LAC", and anything else, including null, gives "OFF". The status
// is "active" only in LAC mode with a "Number of ports:" line, leading whitespace allowed, reading
// 2 or more. A count of 1, no such line, another word before the label, or an unreadable status
// all give "idle".
TEST(PortAggregation, ModeAndTheBondedPorts) {
    struct Case {
        const char* lag;
        std::string status;
        bool readable;
        const char* json;
    } cases[] = {
        {"1", bonding("\tNumber of ports: 2\n"), true, R"({"mode":"LAC","status":"active"})"},
        {"1", bonding("\tNumber of ports: 1\n"), true, R"({"mode":"LAC","status":"idle"})"},
        {"1", bonding("     Number of ports: 3\n"), true, R"({"mode":"LAC","status":"active"})"},
        {"1", bonding(""), true, R"({"mode":"LAC","status":"idle"})"},
        {"1", bonding("\tActive Number of ports: 2\n"), true, R"({"mode":"LAC","status":"idle"})"},
        {"1", "", false, R"({"mode":"LAC","status":"idle"})"},
        {"0", bonding("\tNumber of ports: 2\n"), true, R"({"mode":"OFF","status":"idle"})"},
        {nullptr, "", false, R"({"mode":"OFF","status":"idle"})"},
    };
    for (const auto& c : cases) {
        // An unreadable status is passed as null rather than as an empty text.
        JsonPtr obj(telvar::ethernet_port_aggregation_object(c.lag, c.readable ? c.status.c_str() : nullptr));
        EXPECT_EQ(c.json, printed(obj.get())) << c.status;
    }
    // The first line with the label decides.
    EXPECT_EQ(1, telvar::bonding_port_count("Number of ports: 1\nNumber of ports: 2\n"));
}

// The builders read the store (and, here without a bus, no data model).
class StoreBackedBuilders : public vt::DaemonFixture {};

// Without a data model the DNS switch and the rule counts cannot be read. pppoe therefore gets
// "manual setting" here, where the table case with "false" gave "from ISP". Forwarding gets
// ruleCount 0, and triggering is off.
TEST_F(StoreBackedBuilders, ReadTheirKeys) {
    syscfg_set(nullptr, "traffic_meter_enable", "1");
    syscfg_set(nullptr, "traffic_meter_volume_ctrl_dir", "2");
    syscfg_set(nullptr, "wan_proto", "pppoe");
    syscfg_set(nullptr, "lan_lag_enable", "0");
    JsonPtr meter(telvar::build_traffic_meter_enabled());
    EXPECT_EQ(R"({"enabled":true,"controlType":"traffic volume-bi-direction"})", printed(meter.get()));
    JsonPtr wan(telvar::build_wan_config());
    EXPECT_EQ(R"({"type":"pppoe","dnsSetting":"manual setting"})", printed(wan.get()));
    JsonPtr lag(telvar::build_ethernet_port_aggregation());
    EXPECT_EQ(R"({"mode":"OFF","status":"idle"})", printed(lag.get()));
    JsonPtr fwd(telvar::build_port_forwarding());
    EXPECT_EQ(R"({"enabled":true,"ruleCount":0})", printed(fwd.get()));
    JsonPtr trig(telvar::build_port_triggering());
    EXPECT_EQ(R"({"enabled":false,"ruleCount":0})", printed(trig.get()));

    // With the keys unset the meter is off without a controlType, and the WAN type is empty.
    syscfg_unset(nullptr, "traffic_meter_enable");
    syscfg_unset(nullptr, "traffic_meter_volume_ctrl_dir");
    syscfg_unset(nullptr, "wan_proto");
    syscfg_unset(nullptr, "lan_lag_enable");
    meter.reset(telvar::build_traffic_meter_enabled());
    EXPECT_EQ(R"({"enabled":false})", printed(meter.get()));
    wan.reset(telvar::build_wan_config());
    EXPECT_EQ(R"({"type":"","dnsSetting":"manual setting"})", printed(wan.get()));
    lag.reset(telvar::build_ethernet_port_aggregation());
    EXPECT_EQ(R"({"mode":"OFF","status":"idle"})", printed(lag.get()));
}

}  // namespace
