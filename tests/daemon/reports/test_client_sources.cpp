// SPDX-License-Identifier: MIT
// Client counts and Wi-Fi radio states when the data model cannot be read:
// the provider gone from the bus, then back but answering the host listing
// with an error. What could not be read is left out of the pass (said once),
// never sent as an empty home or radios that are off, and the next good pass
// reports what changed since the last real report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <vantorshared.h>

#include "base/status_figures.h"
#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "platform_env.h"
#include "report_helpers.h"
#include "reports/connected_device.h"
#include "reports/connected_device_details.h"
#include "reports/router_config.h"
#include "sampling/attached_devices.h"
#include "sampling/vpn_clients.h"

namespace {

std::string host(int n, const std::string& mac, const std::string& interface) {
    std::string row = "Device.Hosts.Host." + std::to_string(n) + ".";
    return row + "PhysAddress string " + mac + "\n" + row + "IPAddress string 192.168.0." + std::to_string(10 + n) +
           "\n" + row + "Layer1Interface string " + interface + "\n" + row + "Active bool true\n";
}

const std::string kSync =
    "Device.WiFi.X_RDKCENTRAL-COM_WiFiHost_Sync bool false\n"
    "Device.Hosts.X_RDKCENTRAL-COM_LMHost_Sync uint 0\n";

std::string radios(bool main_2g) {
    return std::string("Device.WiFi.Radio.1.Enable bool ") + (main_2g ? "true" : "false") +
           "\n"
           "Device.WiFi.SSID.2.Enable bool true\n"
           "Device.WiFi.SSID.3.Enable bool false\n"
           "Device.WiFi.SSID.4.Enable bool false\n";
}

// A wired host and one on each band; all radios but the guests' on.
const std::string kHome = kSync + radios(true) + host(1, "aa:00:00:00:00:01", "Device.Ethernet.Interface.1") +
                          host(2, "aa:00:00:00:00:02", "Device.WiFi.SSID.1") +
                          host(3, "aa:00:00:00:00:03", "Device.WiFi.SSID.2");
// The provider back, but answering the host listing with an error (the
// namespace is its own, the table is not there) and knowing no radio.
const std::string kBroken = kSync + "Device.Hosts.Host.Count uint 3\n";
// Later: the wired host gone, the 2.4 GHz radio switched off.
const std::string kLater = kSync + radios(false) + host(2, "aa:00:00:00:00:02", "Device.WiFi.SSID.1") +
                           host(3, "aa:00:00:00:00:03", "Device.WiFi.SSID.2");

vt::BusEnv* g_bus = nullptr;

class Bus : public ::testing::Environment {
public:
    void SetUp() override {
        if (!VANTOR_TARGET_PROGRAMS_RUN) return;
        g_bus = new vt::BusEnv;
        ASSERT_TRUE(g_bus->start(kHome)) << g_bus->dmsim_log();
        ASSERT_EQ(0, init_cosa());
    }
    void TearDown() override {
        if (g_bus == nullptr) return;
        shutdown_cosa();
        delete g_bus;
    }
};
const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new Bus);

int no_store(const char*, char*, int) { return -1; }
bool no_driver(const char*, char* out, std::size_t) {
    out[0] = '\0';
    return false;
}
bool no_agent(unsigned, char*, std::size_t) { return false; }
cJSON* no_feature(telvar::RouterConfigFeature, telvar::dev_info*, int) { return nullptr; }
void no_keys(telvar::RouterConfigKeys, cJSON*) {}
// routerConfig with the data model over the bus and nothing else.
const telvar::RouterConfigSources kBusOnly = {getStr, no_store, no_store, no_driver, no_agent, no_feature, no_keys};

class ClientSources : public vt::DaemonFixture {
protected:
    void SetUp() override {
        if (!VANTOR_TARGET_PROGRAMS_RUN) GTEST_SKIP() << "the simulator of a cross build cannot run here";
        DaemonFixture::SetUp();
        none = dir.file("none");
        telvar::g_openvpn_files = {none.c_str(), none.c_str(), none.c_str(), none.c_str()};
    }
    // One pass: the sampler's count, then the three documents as the report
    // stage gets them ("left out" for none).
    struct Pass {
        int counted;
        std::string connected, details, wifi_networks;
    };
    Pass pass(int update_method = 0) {
        Pass p;
        telvar::clear_left_out();  // as each pass of the daemon starts
        testing::internal::CaptureStdout();
        p.counted = telvar::count_attached_devices(d->attached_wired, d->attached_wireless, d->attached_2g,
                                                   d->attached_5g, d.get());
        telvar::JsonPtr connected(telvar::build_connected_device(d.get(), update_method));
        telvar::JsonPtr details(telvar::build_connected_device_details(d.get(), update_method));
        telvar::JsonPtr config(telvar::build_router_config_with(d.get(), update_method, kBusOnly));
        testing::internal::GetCapturedStdout();
        p.connected = connected ? vt::printed(connected.get()) : "left out";
        if (details) {
            cJSON* n = cJSON_GetObjectItemCaseSensitive(details.get(), "numberOfDevices");
            p.details = n != nullptr ? std::to_string(n->valueint) + " devices" : "?";
        } else {
            p.details = "left out";
        }
        cJSON* networks = config ? cJSON_GetObjectItemCaseSensitive(config.get(), "wifiNetwork") : nullptr;
        p.wifi_networks = networks != nullptr ? vt::printed(networks) : "none";
        return p;
    }
    std::size_t logged(const std::string& what) {
        std::string log = vt::read_file(dir.file("ra_run_log"));
        std::size_t n = 0;
        for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    }
    std::unique_ptr<telvar::dev_info> d = vt::fresh_dev_info();
    std::string none;
};

TEST_F(ClientSources, UnreadableIsLeftOutNeverSentAsEmpty) {
    ASSERT_NE(nullptr, g_bus);
    Pass home = pass();
    EXPECT_EQ(0, home.counted);
    EXPECT_EQ(R"([{"typeConnection":"wired","countTotal":1},{"typeConnection":"wireless","countTotal":2,)"
              R"("wirelessType":[{"wifiBand":"2.4G","countDeviceTotal":1},{"wifiBand":"5G","countDeviceTotal":1}]}])",
              home.connected);
    EXPECT_EQ("3 devices", home.details);
    EXPECT_EQ(nullptr, telvar::left_out_reason("connectedDevice"));
    EXPECT_NE(std::string::npos, home.wifi_networks.find(R"({"type":"main","frequencyBand":"2.4G","radio":true)"))
        << home.wifi_networks;

    // The provider is gone: no counts, no client documents, no radio states;
    // each said once however many passes it lasts, also when the provider
    // comes back answering errors.
    g_bus->stop_provider();
    for (int i = 0; i < 2; ++i) {
        Pass gone = pass();
        EXPECT_EQ(-1, gone.counted);
        EXPECT_EQ("left out", gone.connected);
        EXPECT_EQ("left out", gone.details);
        EXPECT_EQ("none", gone.wifi_networks);
        // The self-status says why in every such pass, not only when logged.
        for (const char* key : {"connectedDevice", "connectedDeviceDetails", "routerConfig"})
            EXPECT_NE(nullptr, telvar::left_out_reason(key)) << key << " in pass " << i;
    }
    ASSERT_TRUE(g_bus->start_provider(kBroken)) << g_bus->dmsim_log();
    Pass broken = pass(1);  // not even a full report is made of it
    EXPECT_EQ(-1, broken.counted);
    EXPECT_EQ("left out", broken.connected);
    EXPECT_EQ("left out", broken.details);
    EXPECT_EQ("none", broken.wifi_networks);
    EXPECT_STREQ("1", d->attached_wired) << "the last good counts stay";
    EXPECT_STREQ("1", d->connected.last_attached_wired) << "and so do the last reported copies";
    EXPECT_STREQ("on", d->routerconfigbackup.wifi[0].radio);
    EXPECT_EQ(0, d->connected.connected_device_entries);
    EXPECT_EQ(1u, logged("host table could not be read: client counts kept from the last good pass"));
    EXPECT_EQ(1u, logged("connectedDevice left out"));
    EXPECT_EQ(1u, logged("connectedDeviceDetails left out"));
    EXPECT_EQ(1u, logged("routerConfig: main 2.4G network left out: Device.WiFi.Radio.1.Enable could not be read"));

    // Readable again: what changed since the last real report, and nothing else.
    ASSERT_TRUE(g_bus->start_provider(kLater)) << g_bus->dmsim_log();
    Pass later = pass();
    EXPECT_EQ(0, later.counted);
    EXPECT_EQ(R"([{"typeConnection":"wired","countTotal":0}])", later.connected);
    EXPECT_EQ("2 devices", later.details);
    EXPECT_EQ(R"([{"type":"main","frequencyBand":"2.4G","radio":false}])", later.wifi_networks);
}

}  // namespace
