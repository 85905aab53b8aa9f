// SPDX-License-Identifier: MIT
// The attached-device step and connectedDeviceDetails against the data-model
// simulator over a real bus: a host table longer than a listing holds, the
// Wi-Fi association and parental-control tables, and the simulator's own
// count of the requests that show the lookups' caches at work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <sstream>
#include <string>

#include <vantorshared.h>

#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "platform_env.h"
#include "report_helpers.h"
#include "reports/connected_device_details.h"
#include "reports/connected_device_lookups.h"
#include "sampling/attached_devices.h"
#include "sampling/vpn_clients.h"
#include "syscfg.h"

namespace {

constexpr int kHosts = 300;  // more than the 256 a listing hands out

void host(std::ostream& f, int n, const std::string& mac, const std::string& ip, const std::string& interface,
          bool active, const std::string& name) {
    std::string row = "Device.Hosts.Host." + std::to_string(n) + ".";
    f << row << "PhysAddress string " << mac << "\n"
      << row << "IPAddress string " << ip << "\n"
      << row << "Layer1Interface string " << interface << "\n"
      << row << "Active bool " << (active ? "true" : "false") << "\n"
      << row << "HostName string " << name << "\n";
}

std::string generated_mac(int n) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", (n >> 8) & 0xff, n & 0xff);
    return mac;
}

// Hosts 1 to 7 by hand; 8 to 300 alternate between the 5 GHz network (even,
// each associated) and a wired port (odd).
std::string fixture() {
    std::ostringstream f;
    f << "Device.WiFi.X_RDKCENTRAL-COM_WiFiHost_Sync bool false\n"
         "Device.Hosts.X_RDKCENTRAL-COM_LMHost_Sync uint 0\n"
         "Device.X_Comcast_com_ParentalControl.ManagedDevices.AllowAll bool false\n"
         "Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.1.MACAddress string aa:00:00:00:00:01\n"
         "Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.1.Type string Allow\n"
         "Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.2.MACAddress string AA:00:00:00:00:03\n"
         "Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.2.Type string Block\n"
         "Device.WiFi.AccessPoint.1.AssociatedDevice.1.MACAddress string AA:00:00:00:00:01\n"
         "Device.WiFi.AccessPoint.1.AssociatedDevice.1.LastDataUplinkRate uint 866000\n"
         "Device.WiFi.AccessPoint.1.AssociatedDevice.1.SignalStrength int -52\n"
         "Device.WiFi.AccessPoint.2.AssociatedDevice.1.MACAddress string aa:00:00:00:00:07\n"
         "Device.WiFi.AccessPoint.2.AssociatedDevice.1.LastDataUplinkRate uint 300000\n"
         "table Device.WiFi.AccessPoint.3.AssociatedDevice.\n"
         "table Device.WiFi.AccessPoint.4.AssociatedDevice.\n";
    host(f, 1, "aa:00:00:00:00:01", "192.168.0.10", "Device.WiFi.SSID.1", true, "laptop");
    host(f, 2, "aa:00:00:00:00:02", "192.168.0.11", "Device.WiFi.SSID.4", true, "tablet");
    host(f, 3, "aa:00:00:00:00:03", "192.168.0.12", "Device.Ethernet.Interface.1", true, "nas");
    host(f, 4, "aa:00:00:00:00:04", "192.168.0.13", "Device.WiFi.SSID.1", false, "old-phone");
    host(f, 5, "00:ff:6a:10:20:01", "192.168.0.200", "Device.Bridging.Bridge.1.Port.5", true, "vpn-laptop");
    host(f, 6, "aa:00:00:00:00:06", "192.168.0.15", "Device.WiFi.SSID.9", true, "odd-radio");
    host(f, 7, "aa:00:00:00:00:07", "192.168.0.16", "Device.WiFi.SSID.2", true, R"j("Bob's \"PC\"\n")j");
    for (int n = 8; n <= kHosts; ++n) {
        bool wifi = n % 2 == 0;
        std::string mac = generated_mac(n);
        host(f, n, mac, "10.1." + std::to_string(n / 256) + "." + std::to_string(n % 256),
             wifi ? "Device.WiFi.SSID.2" : "Device.Ethernet.Interface.2", true, "host-" + std::to_string(n));
        if (!wifi) continue;
        std::string row = "Device.WiFi.AccessPoint.2.AssociatedDevice." + std::to_string(n) + ".";
        f << row << "MACAddress string " << mac << "\n"
          << row << "LastDataUplinkRate uint 144000\n"
          << row << "SignalStrength int -75\n";
    }
    return f.str();
}

const char* const kDevices =
    "aa:00:00:00:00:01 name Alice's Laptop\n"
    "AA:00:00:00:00:01 model XPS 13\n"
    "aa:00:00:00:00:01 type Laptop\n"
    "aa:00:00:00:00:01 customized 1\n"
    "aa:00:00:00:00:01 agent Mozilla/5.0 (X11; Linux x86_64)\n"
    "aa:00:00:00:00:01 fingerprint 1,3,6,15,119,252\n"
    "aa:00:00:00:00:01 vendor Dell Inc.\n"
    "aa:00:00:00:00:01 brand Dell\n"
    "aa:00:00:00:00:01 os Linux\n"
    "aa:00:00:00:00:01 osver 6.1\n"
    "aa:00:00:00:00:01 autotype Laptop\n"
    "typeid 7 Laptop\n"
    "typeid 1 Computer (Generic)\n";

const char* const kTapLog =
    "OpenVPN CLIENT LIST\n"
    "Common Name,Real Address,Bytes Received,Bytes Sent,Peer ID,Connected Since\n"
    "road-laptop,203.0.113.20:51234,1000,2000,1,69a54000\n"
    "ROUTING TABLE\n"
    "Virtual Address,Common Name,Real Address,Last Ref\n"
    "00:ff:6a:10:20:01,road-laptop,203.0.113.20:51234,69a54010\n"
    "GLOBAL STATS\n";

vt::BusEnv* g_bus = nullptr;
vt::TempDir* g_files = nullptr;

class Bus : public ::testing::Environment {
public:
    void SetUp() override {
        if (!VANTOR_TARGET_PROGRAMS_RUN) return;
        g_files = new vt::TempDir;
        vt::write_file(g_files->file("devid.txt"), kDevices);
        setenv("DEVID_TABLE", g_files->file("devid.txt").c_str(), 1);
        vt::write_file(g_files->file("tap.log"), kTapLog);
        vt::write_file(g_files->file("tun.log"),
                       "ROUTING TABLE\nVirtual Address,Common Name,Real Address,Last Ref\n"
                       "10.8.0.6,road-phone,198.51.100.7:40001,x\nGLOBAL STATS\n");
        g_bus = new vt::BusEnv;
        ASSERT_TRUE(g_bus->start(fixture())) << g_bus->dmsim_log();
        ASSERT_EQ(0, init_cosa());
    }
    void TearDown() override {
        if (g_bus == nullptr) return;
        shutdown_cosa();
        delete g_bus;
        delete g_files;
    }
};
const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new Bus);

class ClientTables : public vt::DaemonFixture {
protected:
    void SetUp() override {
        if (!VANTOR_TARGET_PROGRAMS_RUN) GTEST_SKIP() << "the simulator of a cross build cannot run here";
        DaemonFixture::SetUp();
        ASSERT_EQ(0, syscfg_init());
        tap = g_files->file("tap.log");
        tun = g_files->file("tun.log");
        telvar::g_openvpn_files = {tap.c_str(), tun.c_str(), "", ""};
        ASSERT_EQ(0, setStr("Device.X_Comcast_com_ParentalControl.ManagedDevices.AllowAll", "false", 1));
    }
    // The document, quietly.
    std::string details() {
        testing::internal::CaptureStdout();
        telvar::JsonPtr doc(telvar::build_connected_device_details(nullptr, 0));
        testing::internal::GetCapturedStdout();
        return vt::printed(doc.get());
    }
    std::string tap, tun;
};

std::string entry_of(const std::string& doc, const std::string& mac) {
    std::size_t at = doc.find("\"macAddress\":\"" + mac + "\"");
    if (at == std::string::npos) return "";
    std::size_t begin = doc.rfind('{', at);
    return doc.substr(begin, doc.find('}', at) - begin + 1);
}

std::string member(const std::string& entry, const std::string& key) {
    std::size_t at = entry.find("\"" + key + "\":\"");
    if (at == std::string::npos) return "<none>";
    at += key.size() + 4;
    std::string out;
    for (std::size_t i = at; i < entry.size() && entry[i] != '"'; ++i) {
        if (entry[i] == '\\') ++i;
        out += entry[i];
    }
    return out;
}

vt::DmStats since(const vt::DmStats& before) {
    vt::DmStats now = g_bus->stats();
    now.sets -= before.sets, now.gets -= before.gets, now.listings -= before.listings;
    return now;
}

// The first 256 hosts are walked, one read each; the rows of the active ones
// are reserved up to the table's 128, after which the VPN rows find no room.
TEST_F(ClientTables, SamplerWalksOneListingAndReservesAtMostTheTable) {
    syscfg_set(nullptr, "openvpn_enable", "1");
    auto d = vt::fresh_dev_info();
    vt::DmStats before = g_bus->stats();
    testing::internal::CaptureStdout();
    telvar::count_attached_devices(d->attached_wired, d->attached_wireless, d->attached_2g, d->attached_5g, d.get());
    vt::DmStats used = since(before);
    d->vpn_client_count = telvar::scan_vpn_clients(d.get());
    testing::internal::GetCapturedStdout();
    // Hosts 1 to 256, host 4 inactive: wired 3, 5 and the 124 odd ones from 9
    // to 255; Wi-Fi 1 (2.4G), 2 and 7 (5G), 6 (neither) and 125 even 5G ones.
    EXPECT_STREQ("126", d->attached_wired);
    EXPECT_STREQ("129", d->attached_wireless);
    EXPECT_STREQ("1", d->attached_2g);
    EXPECT_STREQ("127", d->attached_5g);
    EXPECT_EQ(255, telvar::g_attached_devices.count);
    EXPECT_EQ(telvar::kMaxClientRows, d->connected_device_count);
    EXPECT_EQ(2, d->vpn_client_count);
    EXPECT_EQ(2u, used.sets);
    EXPECT_EQ(1u, used.listings);
    EXPECT_EQ(2u + 256u, used.gets);  // the two sets read first, then one read per host

    std::string log = vt::read_file(dir.file("ra_run_log"));
    std::size_t line = log.find("AttachedDevicesTable pBuf=|192.168.0.10|aa:00:00:00:00:01||2.4G Wireless|");
    ASSERT_NE(std::string::npos, line);
    std::size_t end = log.find('\n', line);
    std::string table = log.substr(line, end - line);
    EXPECT_NE(std::string::npos, table.find("|192.168.0.15|aa:00:00:00:00:06||Wireless|"));
    EXPECT_NE(std::string::npos, table.find("|" + generated_mac(256) + "||5G Wireless"));
    EXPECT_EQ(std::string::npos, table.find(generated_mac(257)));
    EXPECT_GT(table.size(), 8192u);  // far past the old message limit, whole
    EXPECT_NE(std::string::npos, log.find("connectedDeviceDetails holds 128 rows: 2 VPN client rows not added\n"));
}

TEST_F(ClientTables, DetailsEntriesVerdictsAndTheBridgedClient) {
    std::string doc = details();
    EXPECT_NE(std::string::npos, doc.find("{\"numberOfDevices\":254,\"connDevices\":[{")) << doc.substr(0, 200);
    EXPECT_EQ(
        R"j({"connType":"2.4G","linkspeed":"866000","signalStrength":"100","deviceName":"Alice's Laptop",)j"
        R"j("macAddress":"aa:00:00:00:00:01","ipAddress":"192.168.0.10","allowOrBlock":"allow",)j"
        R"j("deviceModel":"XPS 13","deviceType":"Laptop","deviceTypeID":"7","deviceTypeV2":"Laptop",)j"
        R"j("deviceTypeV2UserDefined":"true","deviceTypeV2ID":"7","deviceTypeV2AutoDetect":"Laptop",)j"
        R"j("deviceBrandAutoDetect":"Dell","deviceMacVendorAutoDetect":"Dell Inc.","deviceOSNameAutoDetect":"Linux",)j"
        R"j("deviceOSVerAutoDetect":"6.1","userAgent":"Mozilla/5.0 (X11; Linux x86_64)",)j"
        R"j("dhcpFingerPrint":"1,3,6,15,119,252","detectEngine":"Fing 2.0"})j",
        entry_of(doc, "aa:00:00:00:00:01"));
    // Not associated: the defaults; unlisted while AllowAll is not "true": blocked.
    EXPECT_EQ(R"j({"connType":"Guest 5G","linkspeed":"100","signalStrength":"100","deviceName":"tablet",)j"
              R"j("macAddress":"aa:00:00:00:00:02","ipAddress":"192.168.0.11","allowOrBlock":"block",)j"
              R"j("deviceModel":"","deviceType":"Computer (Generic)","deviceTypeID":"1",)j"
              R"j("deviceTypeV2":"Computer (Generic)","deviceTypeV2UserDefined":"false","deviceTypeV2ID":"1",)j"
              R"j("deviceTypeV2AutoDetect":"","deviceBrandAutoDetect":"","deviceMacVendorAutoDetect":"",)j"
              R"j("deviceOSNameAutoDetect":"","deviceOSVerAutoDetect":"","userAgent":"","dhcpFingerPrint":"",)j"
              R"j("detectEngine":"Fing 2.0"})j",
              entry_of(doc, "aa:00:00:00:00:02"));
    std::string nas = entry_of(doc, "aa:00:00:00:00:03");
    EXPECT_EQ("wired", member(nas, "connType"));
    EXPECT_EQ("", member(nas, "linkspeed"));
    EXPECT_EQ("", member(nas, "signalStrength"));
    EXPECT_EQ("block", member(nas, "allowOrBlock"));
    // An association row without SignalStrength, a host name with quotes and a line end.
    std::string pc = entry_of(doc, "aa:00:00:00:00:07");
    EXPECT_EQ("300000", member(pc, "linkspeed"));
    EXPECT_EQ("", member(pc, "signalStrength"));
    EXPECT_NE(std::string::npos, pc.find(R"j("deviceName":"Bob's \"PC\"")j")) << pc;
    EXPECT_EQ("60", member(entry_of(doc, generated_mac(8)), "signalStrength"));
    EXPECT_EQ("", entry_of(doc, "aa:00:00:00:00:04"));  // inactive
    EXPECT_EQ("", entry_of(doc, "00:ff:6a:10:20:01"));  // the bridged VPN client
    EXPECT_EQ("", entry_of(doc, generated_mac(257)));   // past the listing
    telvar::JsonPtr parsed(cJSON_Parse(doc.c_str()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(254, cJSON_GetArraySize(cJSON_GetObjectItem(parsed.get(), "connDevices")));

    // AllowAll "true": unlisted devices are allowed, a listed block stays.
    ASSERT_EQ(0, setStr("Device.X_Comcast_com_ParentalControl.ManagedDevices.AllowAll", "true", 1));
    doc = details();
    EXPECT_EQ("allow", member(entry_of(doc, "aa:00:00:00:00:02"), "allowOrBlock"));
    EXPECT_EQ("block", member(entry_of(doc, "aa:00:00:00:00:03"), "allowOrBlock"));

    // Only "0" switches the bridged test off; unset runs it.
    struct Case {
        const char* value;
        bool listed;
    } cases[] = {{nullptr, false}, {"1", false}, {"0", true}};
    for (const auto& c : cases) {
        if (c.value != nullptr) syscfg_set(nullptr, "openvpn_enable", c.value);
        else syscfg_unset(nullptr, "openvpn_enable");
        doc = details();
        EXPECT_EQ(c.listed, !entry_of(doc, "00:ff:6a:10:20:01").empty()) << (c.value ? c.value : "unset");
        EXPECT_NE(std::string::npos, doc.find(c.listed ? "\"numberOfDevices\":255" : "\"numberOfDevices\":254"));
    }
}

// Each report reads the host table once, row by row; the association,
// parental-control and host-name tables only when their caches are older than
// their periods, however many clients ask.
TEST_F(ClientTables, CachesHoldTheirTablesToTheirPeriods) {
    vt::DmStats before = g_bus->stats();
    details();
    vt::DmStats first = since(before);
    // Host listing, the host-name cache's listing, four access points, the
    // managed devices; rows: hosts twice (report and name cache), 149
    // association rows, 2 managed devices; the AllowAll read; the sets' reads.
    EXPECT_EQ(7u, first.listings);
    EXPECT_EQ(2u + 1u + 256u + 256u + 149u + 2u, first.gets);

    // Caches freshly read, as within one period (a slow build must not end it).
    auto refreshed_now = [] {
        time_t now = std::time(nullptr);
        telvar::g_lookup_caches.names_refreshed = now;
        telvar::g_lookup_caches.associations_refreshed = now;
        telvar::g_lookup_caches.parental_refreshed = now;
    };
    before = g_bus->stats();
    refreshed_now();
    details();
    refreshed_now();
    details();
    vt::DmStats cached = since(before);
    EXPECT_EQ(2u, cached.listings);
    EXPECT_EQ(2u * (2u + 1u + 256u), cached.gets);
    EXPECT_EQ(4u, cached.sets);

    // Once a period is over its table is read again, and only that one.
    refreshed_now();
    telvar::g_lookup_caches.names_refreshed -= telvar::kNameCachePeriod + 1;
    before = g_bus->stats();
    details();
    vt::DmStats renamed = since(before);
    EXPECT_EQ(2u, renamed.listings);
    EXPECT_EQ(2u + 1u + 256u + 256u, renamed.gets);

    // A clock that went back starts the periods over.
    refreshed_now();
    telvar::g_lookup_caches.associations_refreshed = std::time(nullptr) + 3600;
    telvar::g_lookup_caches.parental_refreshed = std::time(nullptr) + 3600;
    before = g_bus->stats();
    details();
    EXPECT_EQ(1u + 4u + 1u, since(before).listings);
}

}  // namespace
