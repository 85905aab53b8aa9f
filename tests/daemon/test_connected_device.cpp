// SPDX-License-Identifier: MIT
// The connected-device documents' pieces that need no bus: the counts
// document, the status-log parser and pid files of the bridged-VPN test, the
// lookups' value rules, and texts that must stay valid JSON.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "json_doc.h"
#include "report_helpers.h"
#include "reports/connected_device.h"
#include "reports/connected_device_details.h"
#include "reports/connected_device_lookups.h"
#include "reports/connected_device_vpn.h"
#include "test_support.h"

namespace {

using telvar::dev_info;

void counts(dev_info* d, const char* wired, const char* wireless, const char* g2, const char* g5, int vpn) {
    std::strcpy(d->attached_wired, wired);
    std::strcpy(d->attached_wireless, wireless);
    std::strcpy(d->attached_2g, g2);
    std::strcpy(d->attached_5g, g5);
    d->vpn_client_count = vpn;
}

std::string build(dev_info* d, int method) {
    telvar::JsonPtr j(telvar::build_connected_device(d, method));
    return vt::printed(j.get());
}

// One run of reports, each after the sampler's counts of its pass.
TEST(ConnectedDevice, ChangesOnlyAndFullReports) {
    struct Step {
        const char* wired;
        const char* wireless;
        const char* g2;
        const char* g5;
        int vpn;
        int method;
        const char* doc;
        int entries;
    } steps[] = {
        // First report: every count differs from the empty copies; VPN only when not 0.
        {"3", "3", "2", "1", 0, 0,
         R"([{"typeConnection":"wired","countTotal":3},{"typeConnection":"wireless","countTotal":3,)"
         R"("wirelessType":[{"wifiBand":"2.4G","countDeviceTotal":2},{"wifiBand":"5G","countDeviceTotal":1}]}])",
         2},
        {"3", "3", "2", "1", 0, 0, "[]", 0},
        // The VPN count alone: no wired entry, although its total leaves the VPN clients out.
        {"3", "3", "2", "1", 2, 0, R"([{"typeConnection":"VPN","countTotal":2}])", 1},
        // The wireless total alone: no entry.
        {"3", "4", "2", "1", 2, 0, "[]", 0},
        // One band: the wireless entry with that band only.
        {"3", "4", "2", "2", 2, 0,
         R"([{"typeConnection":"wireless","countTotal":4,"wirelessType":[{"wifiBand":"5G","countDeviceTotal":2}]}])",
         1},
        // Full: everything, changed or not.
        {"3", "4", "2", "2", 2, 1,
         R"([{"typeConnection":"wired","countTotal":1},{"typeConnection":"wireless","countTotal":4,)"
         R"("wirelessType":[{"wifiBand":"2.4G","countDeviceTotal":2},{"wifiBand":"5G","countDeviceTotal":2}]},)"
         R"({"typeConnection":"VPN","countTotal":2}])",
         3},
        // Two routed clients and no host: the wired total is none, not below.
        {"0", "0", "0", "0", 2, 0,
         R"([{"typeConnection":"wired","countTotal":0},{"typeConnection":"wireless","countTotal":0,)"
         R"("wirelessType":[{"wifiBand":"2.4G","countDeviceTotal":0},{"wifiBand":"5G","countDeviceTotal":0}]}])",
         2},
    };
    auto d = vt::fresh_dev_info();
    int n = 0;
    for (const auto& s : steps) {
        counts(d.get(), s.wired, s.wireless, s.g2, s.g5, s.vpn);
        EXPECT_EQ(s.doc, build(d.get(), s.method)) << "step " << n;
        EXPECT_EQ(s.entries, d->connected.connected_device_entries) << "step " << n;
        ++n;
    }
    EXPECT_STREQ("0", d->connected.last_attached_wired);
    EXPECT_EQ(2, d->connected.last_vpn_count);
}

const char* const kTapLog =
    "OpenVPN CLIENT LIST\n"
    "Updated,Mon Mar  2 08:00:00 2026\n"
    "Common Name,Real Address,Bytes Received,Bytes Sent,Peer ID,Connected Since\n"
    "road-laptop,203.0.113.20:51234,1000,2000,1f,100\n"
    "five-columns,203.0.113.21:5,1,2,3\n"
    "road-tablet-with-a-common-name-longer-than-its-field,203.0.113.22:7,1,2,3,0\n"
    "\n"
    "ROUTING TABLE\n"
    "Virtual Address,Common Name,Real Address,Last Ref\n"
    "00:FF:6A:10:20:01,road-laptop,203.0.113.20:51234,69a54010\n"
    "10.8.0.9,road-tablet,203.0.113.22:7,69a54010\n"
    "00:ff:6a:10:20:09,stranger,203.0.113.20:1,69a54010\n"
    "GLOBAL STATS\n"
    "00:ff:6a:10:20:07,after-the-end,203.0.113.22:7,69a54010\n";

TEST(VpnStatusLog, ClientListAndRoutingRows) {
    telvar::VpnClient t[4];
    std::memset(t, 0x5A, sizeof t);
    ASSERT_EQ(2, telvar::parse_vpn_status(kTapLog, 0x1000, t, 4, 1));
    EXPECT_STREQ("road-laptop", t[0].common_name);
    EXPECT_EQ(0xCB007114u, t[0].real_address);
    EXPECT_EQ(51234, t[0].real_port);
    EXPECT_EQ(1, t[0].matched);
    EXPECT_EQ(1, t[0].bridged);
    const unsigned char mac[6] = {0x00, 0xff, 0x6a, 0x10, 0x20, 0x01};
    EXPECT_EQ(0, std::memcmp(mac, t[0].virtual_mac, 6));
    EXPECT_EQ(0x1fu, t[0].peer);
    EXPECT_EQ(0x1000 - 0x100, t[0].connected_for);
    // A common name cut to its 32 characters; a routed virtual address gives no MAC.
    EXPECT_STREQ("road-tablet-with-a-common-name-l", t[1].common_name);
    EXPECT_EQ(1, t[1].matched);
    EXPECT_EQ(0, t[1].virtual_mac[0] | t[1].virtual_mac[5]);
    EXPECT_EQ(0x5A, static_cast<unsigned char>(t[2].common_name[0]));  // nothing past the count

    // The limit holds, and the routed log's entries are routed.
    std::memset(t, 0, sizeof t);
    EXPECT_EQ(1, telvar::parse_vpn_status(kTapLog, 0, t, 1, 0));
    EXPECT_EQ(0, t[0].bridged);
    EXPECT_EQ(0, telvar::parse_vpn_status("", 0, t, 4, 1));
}

TEST(VpnPidFile, OnlyAPlausiblePidIsTaken) {
    struct Case {
        const char* text;
        bool taken;
        pid_t pid;
    } cases[] = {
        {"1234\n", true, 1234}, {" 77 \r\n", true, 77},      {"0\n", false, 0},        {"-1\n", false, 0},
        {"-42", false, 0},      {"1\n", false, 0},           {"junk\n", false, 0},     {"12abc\n", false, 0},
        {"", false, 0},         {"99999999999\n", false, 0}, {"2147483648", false, 0}, {"5\n6\n", true, 5},
    };
    for (const auto& c : cases) {
        pid_t pid = -7;
        EXPECT_EQ(c.taken, telvar::pid_from_text(c.text, &pid)) << c.text;
        if (c.taken) EXPECT_EQ(c.pid, pid) << c.text;
        else EXPECT_EQ(-7, pid) << c.text;
    }
}

volatile sig_atomic_t g_usr2 = 0;
void count_usr2(int) { g_usr2 = g_usr2 + 1; }

// The server of a pid file gets SIGUSR2; a pid file naming this very process
// (or no plausible pid) sends nothing.
TEST(VpnPidFile, SignalsTheServerAndNothingElse) {
    vt::TempDir dir;
    struct sigaction sa = {}, old = {};
    sa.sa_handler = count_usr2;
    sigaction(SIGUSR2, &sa, &old);
    g_usr2 = 0;
    for (const std::string& text : {std::to_string(getpid()), std::string("0"), std::string("-1"), std::string("1")}) {
        vt::write_file(dir.file("pid"), text + "\n");
        EXPECT_FALSE(telvar::signal_pid_file(dir.file("pid").c_str())) << text;
    }
    EXPECT_FALSE(telvar::signal_pid_file(dir.file("none").c_str()));
    EXPECT_EQ(0, g_usr2);
    sigaction(SIGUSR2, &old, nullptr);

    pid_t child = fork();
    if (child == 0) {
        pause();  // SIGUSR2 ends it
        _exit(0);
    }
    vt::write_file(dir.file("pid"), std::to_string(child) + "\n");
    EXPECT_TRUE(telvar::signal_pid_file(dir.file("pid").c_str()));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR2) << status;
}

TEST(Lookups, LinkRateAndSignalStrengthTexts) {
    struct Rate {
        const char* value;
        bool thousands;
        const char* text;
    } rates[] = {{nullptr, false, "100"}, {"", false, "100"},          {"0", false, "100"},     {"-5", false, "100"},
                 {"12x", false, "100"},   {"866000", false, "866000"}, {"866000", true, "866"}, {"999", true, "0"}};
    for (const auto& r : rates) {
        char out[64];
        telvar::association_link_rate(r.value, r.thousands, out, sizeof out);
        EXPECT_STREQ(r.text, out) << (r.value ? r.value : "absent") << r.thousands;
    }
    struct Signal {
        const char* value;
        const char* text;
    } signals[] = {{"-30", "100"}, {"-59", "100"}, {"-60", "80"}, {"-69", "80"},  {"-70", "60"},   {"-79", "60"},
                   {"-80", "40"},  {"-89", "40"},  {"-90", "20"}, {"-200", "20"}, {"junk", "100"}, {"0", "100"}};
    for (const auto& s : signals) EXPECT_STREQ(s.text, telvar::signal_bucket(s.value)) << s.value;
}

TEST(DetailsEntry, ConnectionTypeOfTheInterface) {
    struct Case {
        const char* interface;
        const char* type;
    } cases[] = {{"Device.WiFi.SSID.1", "2.4G"},
                 {"Device.WiFi.SSID.2", "5G"},
                 {"Device.WiFi.SSID.3", "Guest 2.4G"},
                 {"Device.WiFi.SSID.4", "Guest 5G"},
                 {"Device.WiFi.SSID.10", "Guest 5G"},
                 {"Device.Ethernet.Interface.1", "wired"},
                 {"", "wired"}};
    for (const auto& c : cases) EXPECT_STREQ(c.type, telvar::connection_type(c.interface)) << c.interface;
}

// Quotes, control characters and bytes that are no UTF-8 still print as a
// document every JSON reader takes.
TEST(DetailsEntry, TextsStayValidJson) {
    struct Case {
        const char* text;
        const char* printed;
    } cases[] = {
        {"Alice's \"Laptop\"", R"({"n":"Alice's \"Laptop\""})"},
        {"tab\there\nnew\x01", R"({"n":"tab\there\nnew\u0001"})"},
        {"caf\xC3\xA9", "{\"n\":\"caf\xC3\xA9\"}"},
        {"cut \xC3", "{\"n\":\"cut \xEF\xBF\xBD\"}"},
        {"Jos\xE9 PC", "{\"n\":\"Jos\xEF\xBF\xBD PC\"}"},
        {"\xF0\x9F\x98\x80 \xED\xA0\x80 \xC0\xAF",
         "{\"n\":\"\xF0\x9F\x98\x80 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\"}"},
        {"", R"({"n":""})"},
    };
    for (const auto& c : cases) {
        telvar::JsonPtr obj(cJSON_CreateObject());
        ASSERT_NE(nullptr, telvar::add_text(obj.get(), "n", c.text));
        EXPECT_EQ(c.printed, vt::printed(obj.get())) << c.text;
    }
}

}  // namespace
