// SPDX-License-Identifier: MIT
// The connected-device documents' pieces that need no bus: the counts
// document, the status-log parser and pid files of the bridged-VPN test, the
// lookups' value rules, and texts that must stay valid JSON.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "named_process.h"
#include "process_names.h"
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

// A copy of sleep(1) named openvpn: a server to signal. SIGUSR2 ends it.
class FakeServer {
public:
    explicit FakeServer(const vt::TempDir& dir) {
        std::string exe = dir.file("openvpn");
        if (std::system(("cp /bin/sleep '" + exe + "'").c_str()) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            execl(exe.c_str(), "openvpn", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && !vs::runs_program(pid_, "openvpn"); ++i) usleep(2000);
    }
    ~FakeServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The signal that ended it, waiting up to wait_ms; 0 while it runs.
    int ended_by(int wait_ms = 2000) {
        for (int i = 0; i <= wait_ms / 10 && pid_ > 0; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            usleep(10000);
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
};

std::string run_log_of(const vt::TempDir& logs) { return vt::read_file(logs.file("ra_run_log")); }

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A pid file that names anything but the openvpn server, or that someone
// else could have written, signals nothing: the process it names lives on.
class VpnPidFile : public vt::DaemonFixture {
protected:
    void SetUp() override {
        DaemonFixture::SetUp();
        chmod(dir.path().c_str(), 0755);
    }
};

TEST_F(VpnPidFile, OnlyTheServerIsSignalled) {
    vt::NamedProcess impostor("openvpn");  // the right name, another program
    vt::NamedProcess bystander("syseventd");
    ASSERT_TRUE(impostor.running() && bystander.running());
    FakeServer server(dir);
    ASSERT_TRUE(vs::runs_program(server.pid(), "openvpn"));
    std::string pid_file = dir.file("openvpnd_tap.pid");
    const struct {
        pid_t pid;
        mode_t mode;
        const char* why;
    } refused[] = {
        {bystander.pid(), 0644, "the pid is no openvpn server"},
        {impostor.pid(), 0644, "the pid is no openvpn server"},
        {server.pid(), 0666, "not a file only root may write"},
        {getpid(), 0644, "no usable pid"},
    };
    for (const auto& c : refused) {
        vt::write_file(pid_file, std::to_string(c.pid) + "\n");
        chmod(pid_file.c_str(), c.mode);
        bool logged = false;
        EXPECT_FALSE(telvar::signal_vpn_server(pid_file.c_str(), &logged)) << c.why;
        EXPECT_TRUE(logged) << c.why;
        EXPECT_NE(std::string::npos, run_log_of(dir).find(pid_file + ": " + c.why)) << c.why;
    }
    bool logged = false;
    EXPECT_FALSE(telvar::signal_vpn_server(dir.file("none.pid").c_str(), &logged));
    EXPECT_FALSE(logged) << "no pid file is no server, not a refusal";
    EXPECT_EQ(0, impostor.usr1_received(0));
    EXPECT_EQ(0, server.ended_by(100));
    EXPECT_EQ(0, ::kill(impostor.pid(), 0));
    EXPECT_EQ(0, ::kill(bystander.pid(), 0));

    vt::write_file(pid_file, std::to_string(server.pid()) + "\n");
    chmod(pid_file.c_str(), 0644);
    logged = true;
    EXPECT_TRUE(telvar::signal_vpn_server(pid_file.c_str(), &logged));
    EXPECT_FALSE(logged) << "a server that answers is logged again when it stops";
    EXPECT_EQ(SIGUSR2, server.ended_by());
}

// The bridged test runs for every active host of every report: a refused pid
// file is logged once, and the status logs are still read.
TEST_F(VpnPidFile, RefusalIsLoggedOnceAcrossHosts) {
    vt::NamedProcess bystander("openvpn");
    std::string tap_pid = dir.file("tap.pid"), tap_log = dir.file("tap.log");
    vt::write_file(tap_pid, std::to_string(bystander.pid()) + "\n");
    chmod(tap_pid.c_str(), 0644);
    vt::write_file(tap_log, kTapLog);
    std::string none = dir.file("none");
    telvar::OpenVpnFiles files = {tap_log.c_str(), none.c_str(), tap_pid.c_str(), none.c_str()};
    testing::internal::CaptureStdout();
    int found = 0;
    for (int host = 0; host < 5; ++host) found += telvar::is_bridged_vpn_client_with("00:FF:6A:10:20:01", files);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(5, found);
    EXPECT_EQ(0, ::kill(bystander.pid(), 0));
    EXPECT_EQ(1u, count_of(run_log_of(dir), tap_pid + ": the pid is no openvpn server"));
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
