// SPDX-License-Identifier: MIT
// routerInfo: the whole document from a full and from an empty router, the
// counted keys and the accumulators; the cloud-agent query and the Circle
// status query with stand-in tools.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/json_doc.h"
#include "config/policy.h"
#include "daemon_fixture.h"
#include "report_helpers.h"
#include "reports/circle.h"
#include "reports/cloud_agent.h"
#include "reports/router_info.h"

using vt::printed;

namespace {

using telvar::dev_info;
using telvar::JsonPtr;
using telvar::RouterInfoMeasure;

// ---- a router the builder reads through its sources ----

struct FakeRouter {
    // The four string maps answer the event, data-model, store and config lookups by name; a name
    // absent from its map is the no-value case for that source.
    std::map<std::string, std::string> events, dm, store, config;
    // Raw tool output by query code, which the agent lambda passes through
    // telvar::cloud_agent_answer, so trailing words and newlines are trimmed before the builder
    // sees them.
    std::map<unsigned, std::string> agent;
    std::map<std::string, std::string> circle;  // label -> answer
    // Keyed by the int value of RouterInfoMeasure; each text is parsed into a new cJSON object on
    // every request.
    std::map<int, std::string> measures;        // which -> object text
    // Ordered log of source calls, compared as a whole; only the event, agent, measure and circle
    // lambdas append to it.
    std::vector<std::string> calls;
};
// The lambdas in kFakeSources capture nothing and reach the router through this global; each test
// resets it with a fresh FakeRouter before building.
FakeRouter g_router;

// Copies the value for key into out, cut by snprintf to size-1 characters plus the terminator;
// when the key is absent out is left untouched, so it keeps whatever the caller put in it.
void put(const std::map<std::string, std::string>& m, const char* key, char* out, std::size_t size) {
    auto it = m.find(key);
    if (it != m.end()) std::snprintf(out, size, "%s", it->second.c_str());
}

// Entries in order: event, data-model, store, cloud-agent, measure, Circle status and config
// readers, matching the member order of RouterInfoSources.
const telvar::RouterInfoSources kFakeSources = {
    [](const char* client, const char* name, char* out, int size) {
        // Logs both client and name; the expected log shows the builder passes the same string for
        // both.
        g_router.calls.push_back(std::string("event ") + client + " " + name);
        // Cleared first because put leaves out alone for an unknown name, so a missing event reads
        // as an empty string, as the empty router's ipWAN and ipLAN show.
        out[0] = '\0';
        put(g_router.events, name, out, size);
        return g_router.events.count(name) != 0;
    },
    [](const char* name, char* out, int size) {
        put(g_router.dm, name, out, size);
        // Returns 0 when found and -1 otherwise; with nothing found the MAC keys come out as "na"
        // and cmModule stays an empty object.
        return g_router.dm.count(name) != 0 ? 0 : -1;
    },
    [](const char* key, char* out, int size) {
        put(g_router.store, key, out, size);
        return g_router.store.count(key) != 0 ? 0 : -1;
    },
    [](unsigned code, char* answer, std::size_t size) {
        // The size is logged so the test checks the buffer the builder gives each code: 64 for IDs
        // and the version, 8 for flags.
        g_router.calls.push_back("agent " + std::to_string(code) + " " + std::to_string(size));
        auto it = g_router.agent.find(code);
        // An unknown code makes the query fail without touching answer.
        if (it == g_router.agent.end()) return false;
        return telvar::cloud_agent_answer(it->second.c_str(), answer, size);
    },
    [](RouterInfoMeasure which, dev_info*) -> cJSON* {
        g_router.calls.push_back("measure " + std::to_string(which));
        auto it = g_router.measures.find(which);
        return it == g_router.measures.end() ? nullptr : cJSON_Parse(it->second.c_str());
    },
    [](const char* key, char* answer, std::size_t size) {
        g_router.calls.push_back(std::string("circle ") + key);
        put(g_router.circle, key, answer, size);
        // Always reports success; a missing label leaves answer as the builder prepared it, which
        // yields "no" and empty strings in the Circle keys.
        return 0;
    },
    [](const char* key, char* answer, std::size_t size) {
        put(g_router.config, key, answer, size);
        // Always returns 1, whether or not the key was found.
        return 1;
    },
};

// Resets g_router and fills every source and dev_info field so each key gets a non-default value;
// the expected text in FullRouterEveryKeyInOrder depends on each value here.
void full_router(dev_info* d) {
    g_router = FakeRouter();
    g_router.events = {{"current_wan_ipaddr", "10.0.0.2"}, {"current_lan_ipaddr", "192.168.0.1"}};
    g_router.dm = {{"Device.X_CISCO_COM_CableModem.MACAddress", "AA:BB:CC:DD:EE:FF"},
                   {"Device.DeviceInfo.AdditionalSoftwareVersion", "CM-7.2"}};
    // The builder reformats these timestamp strings into the underscore-and-dot form of the
    // expected firmware object, adding seconds when the text has none.
    g_router.store = {{"aws_fw_last_upgrade_time", "Mon Aug  1 16:19:47 2022"},
                      {"aws_fw_last_check_time", "Tue Dec 12 05:09 2026"},
                      {"installByGuiApp", "APP"},
                      {"RA_installFwUpgradeLatest", "1"}};
    // Code 1's answer has trailing words and a newline so only its first word reaches the
    // document; codes 4, 5 and 8 hold the exact flag strings that become true or 1.
    g_router.agent = {{1, "agent-7 trailing words\n"}, {2, "CLAIM42"}, {4, "1"}, {5, "1"}, {7, "3.2.1"}, {8, "true"}};
    g_router.measures = {
        {telvar::kMeasureInternetConnInfo, R"({"c":1})"},   {telvar::kMeasureTrafficMeter, R"({"t":2})"},
        {telvar::kMeasureInternetBandwidth, R"({"b":3})"},  {telvar::kMeasureLanPort, R"({"l":4})"},
        {telvar::kMeasureCpuAveUtilizations, R"({"p":5})"}, {telvar::kMeasureCableDiagnostic, R"({"d":6})"}};
    // The labels are the exact keys the builder asks; "true", "connected" and "false" become
    // "yes", "yes" and "no".
    g_router.circle = {{"Circle Running:", "true"},
                       {"Circle Cloud Connectivity:", "connected"},
                       {"Circle Provisioned:", "false"},
                       {"ALL_INFO", "Circle Running: true\n"}};
    // lastTimestamp and errorId come out as JSON numbers, so these must be numeric text.
    g_router.config = {{"circlestatus.activationStatus", "activated"},
                       {"circlestatus.spcStatus", "on"},
                       {"circleDebug.lastTimestamp", "4102444800"},
                       {"circleDebug.errorId", "-3"},
                       {"circleDebug.errorMessage", "none"}};
    std::strcpy(d->fw_version, "CGR1000_1.2.3");
    std::strcpy(d->region_code, "NA");
    std::strcpy(d->ntp_result, "no");
    std::strcpy(d->ntp_fail_reason, "Internet unavailable");
    std::strcpy(d->up_time, "0 days 1 hours");
    std::strcpy(d->mem_free, "128");
    std::strcpy(d->mem_used, "96 MB");
    std::strcpy(d->wan_country, "US");
    std::strcpy(d->wan_time_zone, "America/New_York");
    d->wan_zone_offset = -18000;
    std::strcpy(d->wan_region, "NY");
    std::strcpy(d->wan_city, "New York");
    std::strcpy(d->wan_zip, "10001");
    std::strcpy(d->wan_ip, "203.0.113.7");
    // Exactly 32 bytes with no terminator; the expected wanIpIsp has just those 32 characters, so
    // the builder reads no further.
    std::memcpy(d->wan_isp, "An ISP whose name fills the field", 32);  // no terminator
    // Total 300 over 3 samples gives the logged average 100, and high_mem_count 2 appears as
    // highMemTime 20.
    d->mem_used_total = 300;
    d->mem_sample_count = 3;
    d->high_mem_count = 2;
    // Both features on, so cableDiagnostic (measure 5) and the Circle keys are included.
    d->feature_cable_diag = 1;
    d->feature_circle = 1;
    // Read from the global policy and echoed as zadPolicyVersion.
    std::strcpy(telvar::g_policy.version, "2026.12-sim");
}

class RouterInfo : public vt::DaemonFixture {};

TEST_F(RouterInfo, FullRouterEveryKeyInOrder) {
    auto d = vt::fresh_dev_info();
    full_router(d.get());
    // build_router_info_with takes the sources table, so the whole document comes from g_router
    // and d.
    JsonPtr obj(telvar::build_router_info_with(d.get(), kFakeSources));
    EXPECT_EQ(R"({"ipAddress":{"ipWAN":"10.0.0.2","ipLAN":"192.168.0.1"},)"
              R"("cableModemMacAddr":"AABBCCDDEEFF","cableModemMacOui":"AABBCC",)"
              R"("wanIpCountry":"US","wanIpTimeZone":"America/New_York","wanIpZoneOffset":-18000,)"
              R"("wanIpRegion":"NY","wanIpCity":"New York","wanIpZip":"10001","wanIpExternal":"203.0.113.7",)"
              R"("wanIpIsp":"An ISP whose name fills the fiel",)"
              R"("skyrelayRegistered":true,"skyrelayIdAcquired":true,"skyrelayClaimed":true,)"
              R"("skyrelayClaimCodeAcquired":true,"skyrelayAgentVersion":"3.2.1","skyrelayConnected":1,)"
              R"("firmware":{"fwVersion":"CGR1000_1.2.3","fwLastUpdate":"2022_08.01_16:19:47",)"
              R"("fwLastChecked":"2026_12.12_05:09:00","fwupgrade_Method":"HTTPS"},)"
              R"("zadLibrary":{"zadAgentVersion":"V1.5.0.16","zadPolicyVersion":"2026.12-sim"},)"
              R"("cmModule":{"cmFWVersion":"CM-7.2"},"installByGuiApp":"APP","installFwUpgradeLatest":true,)"
              R"("wifiRegion":"North America","language":"English","countryCode":11,"regionCode":"NA",)"
              R"("ntpResult":"no","ntpFailReason":"Internet unavailable","ntpPortNumber":"",)"
              R"("upTime":"0 days 1 hours","memoryInfo":{"memoryFree":128,"memoryUsed":96,"highMemTime":20},)"
              R"("internetConnInfo":{"c":1},"trafficMeter":{"t":2},"internetBandwidth":{"b":3},"lanPort":{"l":4},)"
              R"("cpuAveUtilizations":{"p":5},"cableDiagnostic":{"d":6},)"
              R"("circleV2AgentIsStart":"yes","circleV2AgentIsOnline":"yes","circleV2AgentIsProvisioned":"no",)"
              R"("circleV2ActivationStatus":"activated","circleV2EnableStatus":"on",)"
              R"("circleV2CSHLastTimestamp":4102444800,"circleV2CSHErrorID":-3,"circleV2CSHErrorMessage":"none",)"
              R"("circleV2CtlStatusLog":"Circle Running: true\n"})",
              printed(obj.get()));
    // ipAddress, firmware, zadLibrary, cmModule, installByGuiApp,
    // installFwUpgradeLatest, wifiRegion, countryCode, regionCode, ntpResult
    // with ntpFailReason, ntpPortNumber, upTime, memoryInfo, internetConnInfo.
    EXPECT_EQ(14, d->routerinfo_item_count);

    // The sources are asked in the document's order, the answers into buffers
    // of the sizes the agent's answers have.
    std::vector<std::string> want = {"event current_wan_ipaddr current_wan_ipaddr",
                                     "event current_lan_ipaddr current_lan_ipaddr",
                                     "agent 1 64",
                                     "agent 2 64",
                                     "agent 4 8",
                                     "agent 5 8",
                                     "agent 7 64",
                                     "agent 8 8",
                                     "measure 0",
                                     "measure 1",
                                     "measure 2",
                                     "measure 3",
                                     "measure 4",
                                     "measure 5",
                                     "circle Circle Running:",
                                     "circle Circle Cloud Connectivity:",
                                     "circle Circle Provisioned:",
                                     "circle ALL_INFO"};
    // Exact vector comparison, so an extra, missing or reordered source call fails; data-model,
    // store and config reads are not logged and so not checked here.
    EXPECT_EQ(want, g_router.calls);
}

TEST_F(RouterInfo, EmptyPlatformGivesEveryFallback) {
    auto d = vt::fresh_dev_info();
    // A fresh router and a fresh dev_info with both features off, so every source answers nothing.
    g_router = FakeRouter();
    JsonPtr obj(telvar::build_router_info_with(d.get(), kFakeSources));
    EXPECT_EQ(R"({"ipAddress":{"ipWAN":"","ipLAN":""},"cableModemMacAddr":"na","cableModemMacOui":"na",)"
              R"("wanIpCountry":"","wanIpTimeZone":"","wanIpZoneOffset":0,"wanIpRegion":"","wanIpCity":"",)"
              R"("wanIpZip":"","wanIpExternal":"","wanIpIsp":"",)"
              R"("skyrelayRegistered":false,"skyrelayIdAcquired":false,"skyrelayClaimed":false,)"
              R"("skyrelayClaimCodeAcquired":false,"skyrelayAgentVersion":"","skyrelayConnected":0,)"
              R"("firmware":{"fwVersion":"","fwLastUpdate":"","fwLastChecked":"","fwupgrade_Method":"HTTPS"},)"
              R"("zadLibrary":{"zadAgentVersion":"V1.5.0.16","zadPolicyVersion":""},"cmModule":{},)"
              R"("installByGuiApp":"NA","installFwUpgradeLatest":false,"wifiRegion":"North America",)"
              R"("language":"English","countryCode":11,"regionCode":"","ntpResult":"","ntpFailReason":"",)"
              R"("ntpPortNumber":"","upTime":"","memoryInfo":{"memoryFree":0,"memoryUsed":0,"highMemTime":0}})",
              printed(obj.get()));
    // One less than the full router, since internetConnInfo is left out when its measure returns
    // nullptr.
    EXPECT_EQ(13, d->routerinfo_item_count);
    // No cable diagnosis without the tool: that builder is never asked.
    for (const auto& c : g_router.calls) EXPECT_NE("measure 5", c);

    // The Circle agent's keys where it is installed but answers nothing.
    d->feature_circle = 1;
    // Same empty router built again with only feature_circle changed, so the Circle keys appear
    // right after memoryInfo with "no", empty strings and zeros.
    JsonPtr circle(telvar::build_router_info_with(d.get(), kFakeSources));
    std::string text = printed(circle.get());
    EXPECT_NE(std::string::npos,
              text.find(R"("memoryInfo":{"memoryFree":0,"memoryUsed":0,"highMemTime":0},)"
                        R"("circleV2AgentIsStart":"no","circleV2AgentIsOnline":"no","circleV2AgentIsProvisioned":"no",)"
                        R"("circleV2ActivationStatus":"","circleV2EnableStatus":"","circleV2CSHLastTimestamp":0,)"
                        R"("circleV2CSHErrorID":0,"circleV2CSHErrorMessage":"","circleV2CtlStatusLog":""})"))
        << text;
}

TEST_F(RouterInfo, TwoCallsSameKeysAccumulatorsStartAgain) {
    auto d = vt::fresh_dev_info();
    full_router(d.get());
    // Stdout is captured because the builder prints the memory average line there.
    testing::internal::CaptureStdout();
    JsonPtr first(telvar::build_router_info_with(d.get(), kFakeSources));
    std::string out = testing::internal::GetCapturedStdout();
    // 300 / 3 = 100; the line reports average, total and count before they are reset.
    EXPECT_NE(std::string::npos, out.find("[telvar] memory_average_used=100, memory_total_used=300, count=3\n")) << out;
    // The build itself clears the accumulators, so the next report starts from zero.
    EXPECT_EQ(0u, d->mem_used_total);
    EXPECT_EQ(0u, d->mem_sample_count);
    EXPECT_EQ(0u, d->high_mem_count);

    testing::internal::CaptureStdout();
    JsonPtr second(telvar::build_router_info_with(d.get(), kFakeSources));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("[telvar] memory_average_used=0, memory_total_used=0, count=0\n")) << out;
    // highMemTime follows high_mem_count, now zero, so it is 0 rather than 20.
    EXPECT_EQ(0, cJSON_GetObjectItem(cJSON_GetObjectItem(second.get(), "memoryInfo"), "highMemTime")->valueint);
    // Still 14, not 28: the count is set per build rather than added to.
    EXPECT_EQ(14, d->routerinfo_item_count);

    std::vector<std::string> a, b;
    for (cJSON* i = first->child; i != nullptr; i = i->next) a.push_back(i->string);
    for (cJSON* i = second->child; i != nullptr; i = i->next) b.push_back(i->string);
    // Which keys appear, and in what order, does not depend on the accumulators' values.
    EXPECT_EQ(a, b);
    // 46 top-level keys with both features on and every measure present.
    EXPECT_EQ(46u, a.size());
}

TEST_F(RouterInfo, InstallOriginIsExactAndCaseSensitive) {
    struct Case {
        const char* stored;  // null: no value
        const char* want;
    } cases[] = {{"APP", "APP"}, {"GUI", "GUI"}, {"app", "NA"},  {"Gui", "NA"},
                 {"APP ", "NA"}, {"", "NA"},     {nullptr, "NA"}};
    for (const auto& c : cases) {
        auto d = vt::fresh_dev_info();
        g_router = FakeRouter();
        // A null case leaves the key out of the store, which the store reader reports as -1.
        if (c.stored != nullptr) g_router.store["installByGuiApp"] = c.stored;
        JsonPtr obj(telvar::build_router_info_with(d.get(), kFakeSources));
        // Only an exact "APP" or "GUI" passes through; other case, a trailing blank or an empty
        // value give "NA".
        EXPECT_STREQ(c.want, cJSON_GetObjectItem(obj.get(), "installByGuiApp")->valuestring) << c.stored;
    }
}

TEST_F(RouterInfo, CloudAgentAnswersGiveTheAgentKeys) {
    struct Case {
        std::map<unsigned, std::string> agent;
        // A substring expected in the printed document, from skyrelayRegistered through
        // skyrelayConnected.
        std::string keys;
    } cases[] = {
        {{{1, "id"}, {2, "code"}, {4, "1"}, {5, "1"}, {7, "9.9"}, {8, "true"}},
         R"("skyrelayRegistered":true,"skyrelayIdAcquired":true,"skyrelayClaimed":true,)"
         R"("skyrelayClaimCodeAcquired":true,"skyrelayAgentVersion":"9.9","skyrelayConnected":1)"},
        {{},
         R"("skyrelayRegistered":false,"skyrelayIdAcquired":false,"skyrelayClaimed":false,)"
         R"("skyrelayClaimCodeAcquired":false,"skyrelayAgentVersion":"","skyrelayConnected":0)"},
        // Flags are exact; a long answer is cut to its buffer, never past it.
        {{{4, "11"}, {5, "0"}, {8, "TRUE"}, {7, std::string(100, 'v')}},
         R"("skyrelayRegistered":false,"skyrelayIdAcquired":false,"skyrelayClaimed":false,)"
         R"("skyrelayClaimCodeAcquired":false,"skyrelayAgentVersion":")" +
             std::string(63, 'v') + R"(","skyrelayConnected":0)"},
        {{{8, "truex"}, {4, " 1 \n"}, {1, "\n"}, {2, "   \n"}},
         R"("skyrelayRegistered":true,"skyrelayIdAcquired":false,"skyrelayClaimed":false,)"
         R"("skyrelayClaimCodeAcquired":false,"skyrelayAgentVersion":"","skyrelayConnected":0)"},
    };
    for (const auto& c : cases) {
        auto d = vt::fresh_dev_info();
        g_router = FakeRouter();
        // Only an exact "1" for codes 4 and 5 and an exact "true" for code 8 count; " 1 \n" still
        // gives registered true because the answer is cut to its first word, while "\n" and blanks
        // give empty IDs and so false. The 100-character version is cut to 63 by its 64-byte
        // buffer.
        g_router.agent = c.agent;
        JsonPtr obj(telvar::build_router_info_with(d.get(), kFakeSources));
        std::string text = printed(obj.get());
        EXPECT_NE(std::string::npos, text.find(c.keys)) << text;
    }
}

// ---- the cloud-agent query with stand-in tools ----

class CloudAgent : public ::testing::Test {
protected:
    void SetUp() override {
        // The script appends its arguments to the calls file and prints db/ plus its second
        // argument, so the database is one file per key; a missing key prints nothing, with the
        // error sent to /dev/null.
        vt::write_file(dir.file("ravx"), "#!/bin/sh\necho \"$*\" >> '" + dir.file("calls") + "'\ncat \"" + dir.path() +
                                             "/db/$2\" 2>/dev/null\n");
        // The version script logs its arguments and prints the version file verbatim.
        vt::write_file(dir.file("relagent"),
                       "#!/bin/sh\necho \"$*\" >> '" + dir.file("calls") + "'\ncat '" + dir.file("version") + "'\n");
        chmod(dir.file("ravx").c_str(), 0755);
        chmod(dir.file("relagent").c_str(), 0755);
        mkdir(dir.file("db").c_str(), 0755);
        ravx = dir.file("ravx");
        relagent = dir.file("relagent");
        answer_file = dir.file("relagent.txt");
        // The answer-file path goes into the tools too; PlantedLinkIsNeitherWrittenNorRead plants
        // a link at it.
        tools = {ravx.c_str(), relagent.c_str(), answer_file.c_str()};
    }
    // Allocates 8 extra bytes filled with 0x7f so a write at buf[size] shows as an overrun; buf[0]
    // is cleared so a query that writes nothing returns "".
    std::string ask(unsigned code, std::size_t size = 64) {
        std::vector<char> buf(size + 8, '\x7f');
        buf[0] = '\0';
        telvar::query_cloud_agent_with(tools, code, buf.data(), size);
        EXPECT_EQ('\x7f', buf[size]) << "written past the buffer";
        // Converts up to the first NUL, so sentinel bytes after the terminator never reach the
        // result.
        return buf.data();
    }
    vt::TempDir dir;
    std::string ravx, relagent, answer_file;
    telvar::CloudAgentTools tools;
};

TEST_F(CloudAgent, EachCodeAsksItsOwnKey) {
    struct Case {
        unsigned code;
        const char* key;
    } cases[] = {{1, "relagentcfg[0].rel_agent_id"},
                 {2, "relagentcfg[0].rel_agent_claim_code"},
                 {4, "relagentcfg[0].rel_agent_registered"},
                 {5, "relagentcfg[0].rel_agent_claimed"},
                 {8, "relagentstatus[0].Connected"}};
    for (const auto& c : cases) {
        // Each file's first line has a second word and is followed by another line, so the
        // expected answer shows that only the first word of the first line is kept.
        vt::write_file(dir.file("db/") + c.key, std::string("answer-") + c.key + " more\nsecond line\n");
        EXPECT_EQ(std::string("answer-") + c.key, ask(c.code)) << c.code;
    }
    // One logged call per code, in order, each as -s and the key, so the key is the script's
    // second argument.
    EXPECT_EQ(std::string("-s relagentcfg[0].rel_agent_id\n-s relagentcfg[0].rel_agent_claim_code\n") +
                  "-s relagentcfg[0].rel_agent_registered\n-s relagentcfg[0].rel_agent_claimed\n" +
                  "-s relagentstatus[0].Connected\n",
              vt::read_file(dir.file("calls")));
    // The answer file stays for the next query to overwrite.
    EXPECT_TRUE(vt::file_exists(answer_file));

    // Codes without a query run nothing and leave the answer as it was.
    std::remove(dir.file("calls").c_str());
    // Codes with no query, including 3 and 6 between the valid ones and a large value, run no tool
    // and leave buf as it was.
    for (unsigned code : {0u, 3u, 6u, 9u, 1000u}) {
        char buf[16] = "kept";
        telvar::query_cloud_agent_with(tools, code, buf, sizeof buf);
        EXPECT_STREQ("kept", buf) << code;
    }
    // The calls file was removed above, so its absence proves no script ran.
    EXPECT_FALSE(vt::file_exists(dir.file("calls")));
}

TEST_F(CloudAgent, AnswersCutToTheBufferAndFirstWordOfFirstLine) {
    vt::write_file(dir.file("db/relagentstatus[0].Connected"), "truetruetrue\n");
    // An 8-byte buffer holds 7 characters and the terminator; ask checks that byte 8 is untouched.
    EXPECT_EQ("truetru", ask(8, 8));
    vt::write_file(dir.file("db/relagentcfg[0].rel_agent_id"), "\nid-on-line-two\n");
    // The first line is empty, so the answer is empty even though the second line has text.
    EXPECT_EQ("", ask(1));
    // Only the first 63 characters of the line are read.
    vt::write_file(dir.file("db/relagentcfg[0].rel_agent_id"), std::string(70, 'a') + "\n");
    // The 128-byte buffer has room, so the cut to 63 comes from the query's own line read.
    EXPECT_EQ(std::string(63, 'a'), ask(1, 128));
    // A key the database does not know: an empty answer, and no stale one.
    std::remove(dir.file("db/relagentcfg[0].rel_agent_id").c_str());
    // The script prints nothing for a removed key, and the earlier answer does not come back.
    EXPECT_EQ("", ask(1));
}

TEST_F(CloudAgent, VersionIsTheSecondFieldOfTheToolsLine) {
    struct Case {
        const char* output;
        const char* version;
    } cases[] = {
        {"relagent 3.2.1 (build 77)\n", "3.2.1"},
        {"3.2.1\n", "3.2.1"},               // no blank: the whole line
        {"relagent  3.2.1\n", ""},          // two blanks: an empty second field
        {"relagent\t3.2.1\n", "relagent"},  // no blank: the whole line, then its first word
        {"", ""},
        {"\nrelagent 1.0\n", ""},
    };
    for (const auto& c : cases) {
        vt::write_file(dir.file("version"), c.output);
        // The answer is the first word of the first line of second_fields' output; the tab line
        // has no blank, so it is kept whole and then cut at the tab.
        EXPECT_EQ(c.version, ask(telvar::kAgentVersion)) << c.output;
    }
    // Splits each line at blanks and keeps the second field; a blank-free line stays whole, an
    // empty line stays empty, and every output line ends with a newline, even the unterminated
    // last one.
    EXPECT_EQ("b\nd\n\nf\n", telvar::second_fields("a b c\nd\n\ne f"));
    // Without the tool the answer is empty too.
    tools.version_tool = "/nonexistent/relagent";
    // A missing tool gives an empty answer.
    EXPECT_EQ("", ask(telvar::kAgentVersion));
}

TEST_F(CloudAgent, PlantedLinkIsNeitherWrittenNorRead) {
    vt::write_file(dir.file("secret"), "secret-word\n");
    // answer_file is replaced by a link to another file before any query.
    ASSERT_EQ(0, symlink(dir.file("secret").c_str(), answer_file.c_str()));
    vt::write_file(dir.file("db/relagentcfg[0].rel_agent_id"), "id\n");
    // Both queries return empty with the link in place, though the key file holds "id".
    EXPECT_EQ("", ask(1));
    EXPECT_EQ("", ask(telvar::kAgentVersion));
    // The linked file keeps its content, so the query did not write through the link.
    EXPECT_EQ("secret-word\n", vt::read_file(dir.file("secret")));
}

// ---- the Circle status query with a stand-in tool ----

const char* const kCircleStatus =
    "Circle Running: true\n"
    "Circle Version: 2.4.1\n"
    "Circle Cloud Connectivity:\n"
    "rclient:   connected\n"
    "Circle Provisioned: true\n";

TEST(CircleStatus, LabelsAndTheLineAfterTheConnectivityLabel) {
    struct Case {
        const char* output;
        const char* key;
        const char* answer;
    } cases[] = {
        {kCircleStatus, "Circle Running:", "true"},
        {kCircleStatus, "Circle Cloud Connectivity:", "connected"},
        {kCircleStatus, "Circle Provisioned:", "true"},
        {kCircleStatus, "ALL_INFO", kCircleStatus},
        // Labels missing, or not opening their line: no answer.
        {"Circle Version: 2.4.1\n", "Circle Running:", ""},
        {"  Circle Running: true\n", "Circle Running:", ""},
        {"Circle Running:\n", "Circle Running:", ""},
        {"Circle Cloud Connectivity:\n", "Circle Cloud Connectivity:", ""},
        {"Circle Cloud Connectivity:\nmqtt: connected\n", "Circle Cloud Connectivity:", ""},
        {"Circle Cloud Connectivity:\nrclient:connected\n", "Circle Cloud Connectivity:", "connected"},
        // The first line with the label decides.
        {"Circle Running: false\nCircle Running: true\n", "Circle Running:", "false"},
        {"", "ALL_INFO", ""},
        {"Circle Running: true", "Circle Cloud Connectivity:", ""},
    };
    // For the connectivity label the answer comes from the following line, which must open with
    // "rclient:"; blanks after it are skipped, so "rclient:   connected" and "rclient:connected"
    // both give "connected".
    for (const auto& c : cases) {
        // Starts empty so a case with no match reads as "".
        char answer[telvar::kCircleAnswerSize] = "";
        // Parses the given text directly; no tool is run.
        telvar::circle_status_answer(c.output, c.key, answer, sizeof answer);
        EXPECT_STREQ(c.answer, answer) << c.key << " in " << c.output;
    }
}

TEST(CircleStatus, WholeStatusIsCutAt2048BytesOnACharacterBoundary) {
    std::string ascii(3000, 'x');
    char answer[telvar::kCircleAnswerSize] = "";
    telvar::circle_status_answer(ascii.c_str(), "ALL_INFO", answer, sizeof answer);
    // 3000 bytes are cut to 2048 characters, with room in the buffer for more.
    EXPECT_EQ(2048u, std::strlen(answer));

    // A two-byte character across the cut is left out whole.
    std::string split(2047, 'x');
    // Bytes 2047 and 2048 form one two-byte UTF-8 character straddling the 2048-byte cut, so it is
    // dropped and 2047 bytes remain.
    split += "\xc3\xa9 and more";
    telvar::circle_status_answer(split.c_str(), "ALL_INFO", answer, sizeof answer);
    EXPECT_EQ(2047u, std::strlen(answer));
    std::string whole(2046, 'x');
    // With 2046 x's the character ends within the first 2048 bytes and fits, giving exactly 2048.
    whole += "\xc3\xa9 and more";
    telvar::circle_status_answer(whole.c_str(), "ALL_INFO", answer, sizeof answer);
    EXPECT_EQ(2048u, std::strlen(answer));

    char small[8];
    // An 8-byte buffer takes 7 characters and the terminator.
    telvar::circle_status_answer(ascii.c_str(), "ALL_INFO", small, sizeof small);
    EXPECT_STREQ("xxxxxxx", small);
}

TEST(CircleStatus, ToolIsRunAfreshAndItsOutputRemoved) {
    vt::TempDir dir;
    vt::write_file(dir.file("status"), kCircleStatus);
    // The script logs its arguments and prints the status file; the calls log later shows it ran
    // with "status" once per query.
    vt::write_file(dir.file("circlectl"),
                   "#!/bin/sh\necho \"$*\" >> '" + dir.file("calls") + "'\ncat '" + dir.file("status") + "'\n");
    chmod(dir.file("circlectl").c_str(), 0755);
    std::string tool_path = dir.file("circlectl"), out_path = dir.file("circlectl_info.txt");
    telvar::CircleStatusTool tool = {tool_path.c_str(), out_path.c_str()};
    char answer[telvar::kCircleAnswerSize] = "";
    // Returns 0; connectivity is read from the rclient line after its label.
    EXPECT_EQ(0, telvar::circle_status_query_with(tool, "Circle Cloud Connectivity:", answer, sizeof answer));
    EXPECT_STREQ("connected", answer);
    answer[0] = '\0';
    telvar::circle_status_query_with(tool, "ALL_INFO", answer, sizeof answer);
    EXPECT_STREQ(kCircleStatus, answer);
    // Two lines prove the tool ran again for the second query rather than reusing earlier output.
    EXPECT_EQ("status\nstatus\n", vt::read_file(dir.file("calls")));
    // The output file is deleted after the query.
    EXPECT_FALSE(vt::file_exists(out_path));

    // No tool: the answer stays as it was.
    tool.program = "/nonexistent/circlectl";
    std::strcpy(answer, "kept");
    telvar::circle_status_query_with(tool, "Circle Running:", answer, sizeof answer);
    // With no program to run, answer keeps its previous text.
    EXPECT_STREQ("kept", answer);
}

}  // namespace
