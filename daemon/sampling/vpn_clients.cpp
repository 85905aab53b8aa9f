// SPDX-License-Identifier: MIT
#include "sampling/vpn_clients.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "syscfg.h"

namespace telvar {

// scan_vpn_clients reads g_openvpn_files, which starts as a copy of these defaults and can be set
// to other paths.
const OpenVpnFiles kOpenVpnFiles = {kOpenVpnTapStatus, kOpenVpnTunStatus, kOpenVpnTapPid, kOpenVpnTunPid};
OpenVpnFiles g_openvpn_files = kOpenVpnFiles;

namespace {

// A status log far beyond what a server with its client limit writes is read
// up to here.
constexpr std::size_t kStatusLogCap = 1024 * 1024;

uint32_t ipv4_host_order(const char* text) {
    struct in_addr a;
    if (inet_pton(AF_INET, text, &a) != 1) return 0;
    return ntohl(a.s_addr);
}

bool openvpn_enabled() {
    char v[8] = "";
    // OpenVPN counts as enabled only when the value reads exactly "1". A failed syscfg_get counts
    // as disabled.
    return syscfg_get(nullptr, "openvpn_enable", v, sizeof v) == 0 && std::strcmp(v, "1") == 0;
}

// Calls f with each client line of the routing-table section of a status log.
template <typename F>
void for_each_routing_line(const char* path, F f) {
    FileLineReader lines(path, kStatusLogCap);
    char line[kStatusLineSize];
    bool in_section = false;
    // A line longer than the buffer comes in several pieces, and each piece inside the section is
    // passed on separately.
    while (lines.next_piece(line, sizeof line)) {
        // The header line opens the section and GLOBAL STATS closes it. Neither line is passed to
        // f, and a log without the header never calls f.
        if (std::strstr(line, "Virtual Address,Common Name,Real Address,Last Ref") != nullptr) {
            in_section = true;
        } else if (std::strstr(line, "GLOBAL STATS") != nullptr) {
            in_section = false;
        } else if (in_section) {
            f(line);
        }
    }
}

bool table_full(const dev_info* info) { return info->connected_device_count >= kMaxClientRows; }

void append_row(dev_info* info, uint32_t ip, const char* connection, const unsigned char* mac) {
    // The row at the current count is written without a bounds check, so callers must test
    // table_full first.
    ClientRow& r = info->connectedDeviceDetails[info->connected_device_count];
    vs::copy_text(r.type, "VPN");
    // ip arrives in host order and is stored in network order.
    r.ip = htonl(ip);
    if (mac != nullptr) std::memcpy(r.mac, mac, sizeof r.mac);
    else r.mac[0] = 0;  // a routed client has no MAC: the row keeps the rest
    vs::copy_text(r.connection, connection);
    info->connected_device_count += 1;
}

}  // namespace

bool parse_tap_client_line(const char* line, uint32_t* ip, unsigned char mac[6], char* real, std::size_t real_size) {
    char virt[kStatusLineSize], name[kStatusLineSize], address[kStatusLineSize], rest[kStatusLineSize];
    // The outputs are cleared first, so a failed parse leaves ip 0, an all-zero MAC and an empty
    // real address.
    std::memset(mac, 0, 6);
    *ip = 0;
    if (real_size > 0) real[0] = '\0';
    // For the line "aa:bb:cc:dd:ee:ff,name,<ip>:<port>", virt gets the MAC, address gets the text
    // before the colon and rest gets the port. All four fields must be present.
    if (std::sscanf(line, "%127[^,],%127[^,],%127[^:]:%127s", virt, name, address, rest) != 4) return false;
    unsigned char m[6];
    // The virtual address must be six hex bytes, so a line whose first field is an IP address
    // fails here.
    if (std::sscanf(virt, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) return false;
    std::memcpy(mac, m, 6);
    // real gets the text even when it is not IPv4; ip is then 0.
    vs::copy_text(real, real_size, address);
    *ip = ipv4_host_order(address);
    return true;
}

bool parse_tun_client_line(const char* line, uint32_t* ip, char* real, std::size_t real_size) {
    char work[kStatusLineSize];
    vs::copy_text(work, line);
    char* fields[3];
    *ip = 0;
    if (real_size > 0) real[0] = '\0';
    // The real address is the third comma-separated field. Any port after its ':' is cut off
    // before the address is copied and converted.
    if (split_at(work, ',', fields, 3) < 3) return false;
    char* colon = std::strchr(fields[2], ':');
    if (colon != nullptr) *colon = '\0';
    vs::copy_text(real, real_size, fields[2]);
    *ip = ipv4_host_order(fields[2]);
    return true;
}

int add_tap_device_to_table(dev_info* info, uint32_t ip, const unsigned char mac[6]) {
    // Only rows within the table's capacity are compared, even if the count is larger.
    int rows = info->connected_device_count < kMaxClientRows ? info->connected_device_count : kMaxClientRows;
    for (int i = 0; i < rows; ++i) {
        const ClientRow& r = info->connectedDeviceDetails[i];
        // A MAC already present in any row makes the client a duplicate: the function returns 0
        // and adds nothing.
        if (std::memcmp(r.mac, mac, sizeof r.mac) != 0) continue;
        run_log(
            "%s(%d) found duplicated MAC %02X:%02X:%02X:%02X:%02X:%02X at "
            "dev_info->connectedDeviceDetails[%d].ip=0x%X\n",
            __func__, __LINE__, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], i, r.ip);
        return 0;
    }
    // Returns -1 when the table is full and 1 when the row was appended.
    if (table_full(info)) return -1;
    append_row(info, ip, "tap", mac);
    return 1;
}

int add_tun_device_to_table(dev_info* info, uint32_t ip) {
    if (table_full(info)) return -1;
    append_row(info, ip, "tun", nullptr);
    return 1;
}

int scan_vpn_clients(dev_info* info) { return scan_vpn_clients_with(info, g_openvpn_files); }

int scan_vpn_clients_with(dev_info* info, const OpenVpnFiles& files) {
    // When OpenVPN is disabled the result is 0 clients, and neither status log is read.
    if (!openvpn_enabled()) return 0;
    int clients = 0;
    int refused = 0;
    for_each_routing_line(files.tap_status, [&](const char* line) {
        uint32_t ip = 0;
        unsigned char mac[6];
        char real[kStatusLineSize];
        if (parse_tap_client_line(line, &ip, mac, real, sizeof real))
            console("tap real_ip=%s, mac=%02X:%02X:%02X:%02X:%02X:%02X\n", real, mac[0], mac[1], mac[2], mac[3], mac[4],
                    mac[5]);
        // This log line and the insert below run whether or not the parse succeeded. After a
        // failed parse they use ip 0 and an all-zero MAC.
        run_log("[telvar] vpn tap real_ip=%X, mac=%02X:%02X:%02X:%02X:%02X:%02X\n", ip, mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
        if (add_tap_device_to_table(info, ip, mac) < 0) ++refused;
        // clients counts every routing line, including duplicates and refused rows, so it can
        // exceed the number of rows added.
        ++clients;
    });
    for_each_routing_line(files.tun_status, [&](const char* line) {
        uint32_t ip = 0;
        char real[kStatusLineSize];
        if (parse_tun_client_line(line, &ip, real, sizeof real)) run_log("tun real_ip=%s\n", real);
        run_log("[telvar] vpn tun real_ip=%X\n", ip);
        // Unlike tap clients, tun clients are not checked for duplicates before they are appended.
        if (add_tun_device_to_table(info, ip) < 0) ++refused;
        ++clients;
    });
    if (refused > 0)
        run_log("connectedDeviceDetails holds %d rows: %d VPN client rows not added\n", kMaxClientRows, refused);
    return clients;
}

}  // namespace telvar
