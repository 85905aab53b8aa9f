// SPDX-License-Identifier: MIT
// The sampler's attached-device table and VPN client scan, from host rows as
// the bus hands them out and from OpenVPN status logs in a scratch directory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

#include "daemon_fixture.h"
#include "report_helpers.h"
#include "sampling/attached_devices.h"
#include "sampling/vpn_clients.h"
#include "syscfg.h"

namespace {

using telvar::AttachedDevice;
using telvar::AttachedDeviceTable;
using telvar::dev_info;

// "name=value\0" entries of one host row, as DmExtGetStrsWithRootObj writes them.
std::string row_entries(const std::string& root, std::initializer_list<std::pair<const char*, std::string>> values) {
    // Each value is written as root + name + "=" + value and a NUL, and one more NUL ends the
    // list; for example, root "R." with {"A","1"} gives the seven bytes "R.A=1\0\0".
    std::string out;
    for (const auto& v : values) out += root + v.first + "=" + v.second + std::string(1, '\0');
    return out + std::string(1, '\0');
}

// Every field starts zeroed, so whatever is not set here reads as an empty string. wireless is set
// just when the interface path contains "SSID". The literals passed in must fit the fixed fields
// that strcpy fills.
AttachedDevice device(const char* address, const char* mac, const char* interface) {
    AttachedDevice d;
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.address, address);
    std::strcpy(d.mac, mac);
    std::strcpy(d.interface, interface);
    d.wireless = std::strstr(interface, "SSID") != nullptr;
    return d;
}

// The expected values show the cuts. A 40-character MAC keeps 31 characters, a 70-character
// address keeps 63, and the 117-character interface path keeps 63. A name such as "ActiveX" does
// not count as Active, and an active row with no other values gets empty strings.
TEST(AttachedDevices, HostRowsActiveOnlyWithMissingValuesEmptyAndLongOnesCut) {
    const std::string root = "Device.Hosts.Host.7.";
    const std::string long_if = "Device.WiFi.SSID." + std::string(100, '1');
    struct Case {
        std::string entries;
        bool active;
        const char* mac;
        const char* address;
        int wireless;
        std::size_t interface_len;
    } cases[] = {
        {row_entries(root, {{"Active", "true"},
                            {"PhysAddress", "aa:bb:cc:dd:ee:01"},
                            {"IPAddress", "192.168.0.5"},
                            {"Layer1Interface", "Device.WiFi.SSID.2"}}),
         true, "aa:bb:cc:dd:ee:01", "192.168.0.5", 1, 18},
        {row_entries(root, {{"Active", "false"}, {"PhysAddress", "aa:bb:cc:dd:ee:02"}}), false, "", "", 0, 0},
        {row_entries(root, {{"ActiveX", "true"}, {"PhysAddress", "aa:bb:cc:dd:ee:03"}}), false, "", "", 0, 0},
        {row_entries(root, {{"Active", "true"}}), true, "", "", 0, 0},
        {row_entries(root, {{"Active", "true"},
                            {"PhysAddress", std::string(40, 'm')},
                            {"IPAddress", std::string(70, '9')},
                            {"Layer1Interface", long_if}}),
         true, "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", "999999999999999999999999999999999999999999999999999999999999999", 1,
         63},
    };
    for (const auto& c : cases) {
        telvar::TableRow row;
        row.assign(root.c_str(), c.entries.data(), c.entries.size());
        AttachedDevice d;
        // The 0xFF fill makes any field that the parser leaves untouched fail the empty-string
        // checks. This proves missing values are written as empty, not skipped.
        std::memset(&d, 0xFF, sizeof d);
        ASSERT_EQ(c.active, telvar::attached_device_from_row(row, &d)) << c.entries;
        // An inactive row returns false, and its output is not examined.
        if (!c.active) continue;
        EXPECT_STREQ(c.mac, d.mac);
        EXPECT_STREQ(c.address, d.address);
        EXPECT_STREQ("", d.name);
        EXPECT_STREQ("", d.second_name);
        EXPECT_EQ(c.interface_len, std::strlen(d.interface));
        EXPECT_EQ(c.wireless, d.wireless);
    }
}

// The expected log shows how interfaces map to link kinds: SSID.1 and SSID.3 are 2.4G, SSID.4 is
// 5G, SSID.9 is plain Wireless, and the Ethernet path is Wired. The wireless count of 4 includes
// SSID.9, which counts toward neither band.
TEST(AttachedDevices, CountsAndLogTextByLinkKind) {
    AttachedDeviceTable t;
    t.count = 5;
    t.rows[0] = device("192.168.0.10", "aa:00:00:00:00:01", "Device.WiFi.SSID.1");
    t.rows[1] = device("192.168.0.11", "aa:00:00:00:00:02", "Device.WiFi.SSID.4");
    t.rows[2] = device("192.168.0.12", "aa:00:00:00:00:03", "Device.Ethernet.Interface.1");
    t.rows[3] = device("192.168.0.13", "aa:00:00:00:00:04", "Device.WiFi.SSID.9");
    t.rows[4] = device("192.168.0.14", "aa:00:00:00:00:05", "Device.WiFi.SSID.3");
    char log[512];
    telvar::AttachedCounts c = telvar::describe_attached_devices(t, log, sizeof log);
    EXPECT_EQ(1, c.wired);
    EXPECT_EQ(4, c.wireless);
    EXPECT_EQ(2, c.band_2g);
    EXPECT_EQ(1, c.band_5g);
    EXPECT_STREQ(
        "|192.168.0.10|aa:00:00:00:00:01||2.4G Wireless"
        "|192.168.0.11|aa:00:00:00:00:02||5G Wireless"
        "|192.168.0.12|aa:00:00:00:00:03||Wired"
        "|192.168.0.13|aa:00:00:00:00:04||Wireless"
        "|192.168.0.14|aa:00:00:00:00:05||2.4G Wireless",
        log);

    // A full table in a small text: cut, terminated, and still counted whole.
    char small[40];
    // The size passed is 40 - 8 = 32, so the text holds 31 characters and a terminator, cut inside
    // the first row. The 0x7F left in the last byte shows nothing is written past the given size.
    std::memset(small, 0x7F, sizeof small);
    c = telvar::describe_attached_devices(t, small, sizeof small - 8);
    EXPECT_EQ(31u, std::strlen(small));
    EXPECT_EQ(0x7F, small[sizeof small - 1]);
    // The counts still cover all five rows, even though the text stopped early.
    EXPECT_EQ(5, c.wired + c.wireless);
}

// The scan returns 1 for this log. Only the routing-table line, whose virtual address is the MAC
// 00:ff:6a:10:20:01, counts as a client; the client-list line does not.
const char* const kTapLog =
    "OpenVPN CLIENT LIST\n"
    "Updated,Mon Mar  2 08:00:00 2026\n"
    "Common Name,Real Address,Bytes Received,Bytes Sent,Peer ID,Connected Since\n"
    "road-laptop,203.0.113.20:51234,1000,2000,1,69a54000\n"
    "ROUTING TABLE\n"
    "Virtual Address,Common Name,Real Address,Last Ref\n"
    "00:ff:6a:10:20:01,road-laptop,203.0.113.20:51234,Mon Mar  2 08:00:00 2026\n"
    "GLOBAL STATS\n"
    "Max bcast/mcast queue length,0\n"
    "END\n";

// The given rows go between the ROUTING TABLE header and GLOBAL STATS. Each row has the virtual
// address first and the real address third.
std::string tun_log(std::initializer_list<const char*> rows) {
    std::string s =
        "OpenVPN CLIENT LIST\nCommon Name,Real Address,Bytes Received,Bytes Sent,Connected Since\n"
        "ROUTING TABLE\nVirtual Address,Common Name,Real Address,Last Ref\n";
    for (const char* r : rows) s += std::string(r) + "\n";
    return s + "GLOBAL STATS\nEND\n";
}

class VpnScan : public vt::DaemonFixture {
protected:
    void SetUp() override {
        DaemonFixture::SetUp();
        ASSERT_EQ(0, syscfg_init());
        syscfg_set(nullptr, "openvpn_enable", "1");
        // files keeps c_str pointers into tap and tun. Those members are initialized before SetUp
        // runs and live as long as the fixture, so the pointers stay valid.
        files = {tap.c_str(), tun.c_str(), "", ""};
    }
    // stdout is captured around the call because the scanner prints each client. The captured text
    // is handed back only when console_out is given.
    int scan(dev_info* d, std::string* console_out = nullptr) {
        testing::internal::CaptureStdout();
        int n = telvar::scan_vpn_clients_with(d, files);
        std::string out = testing::internal::GetCapturedStdout();
        if (console_out != nullptr) *console_out = out;
        return n;
    }
    // The scanner's run log is read back from the fixture's scratch directory.
    std::string runlog() { return vt::read_file(dir.file("ra_run_log")); }
    std::string tap = dir.file("openvpn-status_tap.log");
    std::string tun = dir.file("openvpn-status_tun.log");
    telvar::OpenVpnFiles files;
};

// Three active hosts and one tap client: the tap row follows the reserved host rows.
TEST_F(VpnScan, TapClientRowFollowsTheHostRows) {
    vt::write_file(tap, kTapLog);
    auto d = vt::fresh_dev_info();
    // Rows 0 to 2 count as reserved host rows, so the first VPN row must go into row 3.
    d->connected_device_count = 3;
    std::string out;
    EXPECT_EQ(1, scan(d.get(), &out));
    ASSERT_EQ(4, d->connected_device_count);
    const telvar::ClientRow& r = d->connectedDeviceDetails[3];
    EXPECT_STREQ("VPN", r.type);
    EXPECT_STREQ("tap", r.connection);
    // ip is kept in network byte order.
    EXPECT_EQ(htonl(0xCB007114), r.ip);  // 203.0.113.20
    const unsigned char mac[6] = {0x00, 0xff, 0x6a, 0x10, 0x20, 0x01};
    EXPECT_EQ(0, std::memcmp(mac, r.mac, 6));
    EXPECT_NE(std::string::npos, out.find("tap real_ip=203.0.113.20, mac=00:FF:6A:10:20:01\n")) << out;
    EXPECT_NE(std::string::npos, runlog().find("[telvar] vpn tap real_ip=CB007114, mac=00:FF:6A:10:20:01\n"));
}

// No active hosts and two tun clients: rows 0 and 1, each with its first MAC
// byte cleared and the rest as the row held it.
TEST_F(VpnScan, TwoTunClientsWithoutHosts) {
    // The second row has no port after its real address and is still read.
    vt::write_file(tun, tun_log({"10.8.0.6,road-phone,198.51.100.7:40001,x", "10.8.0.10,road-tab,198.51.100.9,x"}));
    auto d = vt::fresh_dev_info();
    // The 0xAB fill shows which bytes the scan writes: mac[0] becomes 0 and mac[1] keeps 0xAB.
    std::memset(d->connectedDeviceDetails, 0xAB, sizeof d->connectedDeviceDetails);
    EXPECT_EQ(2, scan(d.get()));
    EXPECT_EQ(2, d->connected_device_count);
    for (int i = 0; i < 2; ++i) {
        EXPECT_STREQ("tun", d->connectedDeviceDetails[i].connection);
        EXPECT_EQ(0, d->connectedDeviceDetails[i].mac[0]);
        EXPECT_EQ(0xAB, d->connectedDeviceDetails[i].mac[1]);
    }
    EXPECT_EQ(htonl(0xC6336407), d->connectedDeviceDetails[0].ip);
    EXPECT_EQ(htonl(0xC6336409), d->connectedDeviceDetails[1].ip);
    std::string log = runlog();
    EXPECT_NE(std::string::npos, log.find(": tun real_ip=198.51.100.7\n"));
    EXPECT_NE(std::string::npos, log.find("[telvar] vpn tun real_ip=C6336407\n"));
}

// A tap MAC already in a reserved row is logged, not added, and still counted;
// so is a second line that does not parse (its all-zero MAC is taken once).
TEST_F(VpnScan, DuplicateTapMacsAddNoRowButCount) {
    std::string log = kTapLog;
    // Both inserted lines sit inside the routing section, before GLOBAL STATS, so the scan reads
    // them as client lines.
    log.replace(log.find("GLOBAL STATS"), 0, "garbage line\nno,mac,here:1,x\n");
    vt::write_file(tap, log);
    auto d = vt::fresh_dev_info();
    d->connected_device_count = 2;
    const unsigned char mac[6] = {0x00, 0xff, 0x6a, 0x10, 0x20, 0x01};
    // Row 1 holds the log's tap MAC, so the tap line is reported as a duplicate at row 1, and its
    // ip shows in the log.
    std::memcpy(d->connectedDeviceDetails[1].mac, mac, 6);
    d->connectedDeviceDetails[1].ip = 0x11223344;
    d->connectedDeviceDetails[0].mac[0] = 1;  // the reserved rows hold no all-zero MAC
    // Three lines are counted: the duplicate tap line and both unparsed lines. The first unparsed
    // line's all-zero MAC matches no reserved row and is added at row 2. The second one then
    // matches row 2.
    EXPECT_EQ(3, scan(d.get()));
    EXPECT_EQ(3, d->connected_device_count);  // only the first unparsed line's row
    const unsigned char zero[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(zero, d->connectedDeviceDetails[2].mac, 6));
    EXPECT_EQ(0u, d->connectedDeviceDetails[2].ip);
    std::string text = runlog();
    EXPECT_NE(std::string::npos, text.find("add_tap_device_to_table(")) << text;
    EXPECT_NE(std::string::npos, text.find(") found duplicated MAC 00:FF:6A:10:20:01 at "
                                           "dev_info->connectedDeviceDetails[1].ip=0x11223344\n"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("found duplicated MAC 00:00:00:00:00:00 at dev_info->connectedDeviceDetails[2]"));
}

// The cases show that only the value "1" turns the scan on; "0", "yes" and an unset value all give
// no clients and no rows. Each case sets or unsets the key before scanning.
TEST_F(VpnScan, OnlyAnEnabledServerIsScanned) {
    vt::write_file(tap, kTapLog);
    struct Case {
        const char* value;  // null: unset
        int clients;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"yes", 0}, {"1", 1}};
    for (const auto& c : cases) {
        if (c.value != nullptr) syscfg_set(nullptr, "openvpn_enable", c.value);
        else syscfg_unset(nullptr, "openvpn_enable");
        auto d = vt::fresh_dev_info();
        EXPECT_EQ(c.clients, scan(d.get())) << (c.value ? c.value : "unset");
        EXPECT_EQ(c.clients, d->connected_device_count);
    }
}

// The table holds 128 rows: what does not fit is refused with one log line,
// still counted, and nothing is written past the table.
TEST_F(VpnScan, RowsStopAtTheTableEnd) {
    vt::write_file(tap, kTapLog);
    vt::write_file(
        tun, tun_log({"10.8.0.6,a,198.51.100.7:1,x", "10.8.0.7,b,198.51.100.8:1,x", "10.8.0.8,c,198.51.100.9:1,x"}));
    auto d = vt::fresh_dev_info();
    // Only row 127 is free. One tap and three tun clients are returned, and the tap client lands
    // there, which shows the tap file is read before the tun file.
    d->connected_device_count = telvar::kMaxClientRows - 1;
    EXPECT_EQ(4, scan(d.get()));
    EXPECT_EQ(telvar::kMaxClientRows, d->connected_device_count);
    EXPECT_STREQ("tap", d->connectedDeviceDetails[telvar::kMaxClientRows - 1].connection);
    std::string log = runlog();
    EXPECT_NE(std::string::npos, log.find("connectedDeviceDetails holds 128 rows: 3 VPN client rows not added\n"))
        << log;

    // A host count already at the end: no VPN row at all.
    d->connected_device_count = telvar::kMaxClientRows;
    // With the table already full, all four clients are still returned, and the count stays at
    // 128.
    EXPECT_EQ(4, scan(d.get()));
    EXPECT_EQ(telvar::kMaxClientRows, d->connected_device_count);
}

// A tap line needs a six-part MAC and a field after the real address. An unreadable real address
// still parses, but its ip is 0.
TEST(VpnLines, TapAndTunClientLines) {
    struct TapCase {
        const char* line;
        bool parsed;
        uint32_t ip;
    } taps[] = {
        {"00:ff:6a:10:20:01,cn,203.0.113.20:51234,x", true, 0xCB007114},
        {"00:ff:6a:10:20:01,cn,not-an-address:1,x", true, 0},
        {"00:ff:6a:10:20,cn,203.0.113.20:51234,x", false, 0},
        {"00:ff:6a:10:20:01,cn,203.0.113.20", false, 0},
        {",cn,203.0.113.20:1,x", false, 0},
    };
    for (const auto& c : taps) {
        // ip starts at 1 and the MAC at 0xEE, so the checks show the parser writes ip on every
        // path and clears the MAC when the line fails.
        uint32_t ip = 1;
        unsigned char mac[6];
        std::memset(mac, 0xEE, sizeof mac);
        char real[128];
        EXPECT_EQ(c.parsed, telvar::parse_tap_client_line(c.line, &ip, mac, real, sizeof real)) << c.line;
        EXPECT_EQ(c.ip, ip) << c.line;
        if (!c.parsed) {
            EXPECT_EQ(0, mac[0] | mac[1] | mac[5]) << c.line;
        }
    }
    // In a tun line the real address ends at the first colon. That is why a bracketed IPv6 address
    // gives "[2001" and ip 0 yet still parses. The port is optional, and a line with only two
    // fields fails and leaves real empty.
    struct TunCase {
        const char* line;
        bool parsed;
        const char* real;
        uint32_t ip;
    } tuns[] = {
        {"10.8.0.6,cn,198.51.100.7:40001,x", true, "198.51.100.7", 0xC6336407},
        {"10.8.0.6,cn,198.51.100.7", true, "198.51.100.7", 0xC6336407},
        {"10.8.0.6,cn,[2001:db8::1]:5", true, "[2001", 0},
        {"10.8.0.6,cn", false, "", 0},
    };
    for (const auto& c : tuns) {
        uint32_t ip = 1;
        char real[128];
        EXPECT_EQ(c.parsed, telvar::parse_tun_client_line(c.line, &ip, real, sizeof real)) << c.line;
        EXPECT_STREQ(c.real, real) << c.line;
        EXPECT_EQ(c.ip, ip) << c.line;
    }
}

}  // namespace
