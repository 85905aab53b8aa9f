// SPDX-License-Identifier: MIT
#include "reports/connected_device_vpn.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <vantorshared.h>

#include "base/log.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "process_names.h"
#include "syscfg.h"

namespace telvar {

namespace {

constexpr std::size_t kStatusLogLineSize = 512;
constexpr std::size_t kStatusLogCap = 1024 * 1024;
// Client rows need 6 columns and routing rows 4; split_at keeps at most this many.
constexpr int kLogColumns = 8;

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// "address:port" as host-order address (0 when it is no IPv4 address) and port.
void real_address(char* text, uint32_t* address, int32_t* port) {
    char* colon = std::strchr(text, ':');
    *port = 0;
    if (colon != nullptr) {
        *colon = '\0';
        *port = leading_int(colon + 1);
    }
    struct in_addr a;
    *address = inet_pton(AF_INET, text, &a) == 1 ? ntohl(a.s_addr) : 0;
}

void virtual_mac(const char* text, unsigned char mac[6]) {
    std::memset(mac, 0, 6);
    if (std::strchr(text, ':') == nullptr) return;  // a routed client's virtual IP address
    unsigned int m[6];
    // Anything not read as six hex pairs leaves the all-zero MAC set above.
    if (std::sscanf(text, "%02X:%02X:%02X:%02X:%02X:%02X", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) return;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(m[i]);
}

bool openvpn_switched_off() {
    char v[8] = "";
    // Only a successful read of exactly "0" counts as off; a failed read treats the server as
    // enabled.
    return syscfg_get(nullptr, "openvpn_enable", v, sizeof v) == 0 && std::strcmp(v, "0") == 0;
}

}  // namespace

int parse_vpn_status(const char* text, time_t now, VpnClient* table, int limit, int bridged) {
    // The header lines switch sections: client rows follow the "Common Name" header, routing rows
    // the "Virtual Address" header, and GLOBAL STATS ends parsing; the ROUTING TABLE title only
    // stops client rows.
    enum { kNone, kClientList, kRoutingTitle, kRoutingRows } state = kNone;
    int count = 0;
    LineReader lines(text);
    char line[kStatusLogLineSize];
    while (lines.next_piece(line, sizeof line)) {
        if (starts_with(line, "Common Name,Real Address")) {
            state = kClientList;
        } else if (starts_with(line, "ROUTING TABLE")) {
            state = kRoutingTitle;
        } else if (starts_with(line, "Virtual Address,Common Name")) {
            state = kRoutingRows;
        } else if (starts_with(line, "GLOBAL STATS")) {
            break;
        } else if (line[0] == '\0') {
            continue;
        } else if (state == kClientList && count < limit) {
            char* col[kLogColumns];
            if (split_at(line, ',', col, kLogColumns) < 6) continue;
            VpnClient& e = table[count];
            std::memset(&e, 0, sizeof e);
            vs::copy_text(e.common_name, col[0]);
            real_address(col[1], &e.real_address, &e.real_port);
            vs::copy_text(e.bytes_received, col[2]);
            vs::copy_text(e.bytes_sent, col[3]);
            // Columns 4 and 5 are read as hexadecimal; connected_for is now minus column 5.
            e.peer = std::strtoul(col[4], nullptr, 16);
            e.connected_for = static_cast<long long>(now) - std::strtoll(col[5], nullptr, 16);
            e.bridged = bridged != 0 ? 1 : 0;
            ++count;
        } else if (state == kRoutingRows) {
            char* col[kLogColumns];
            if (split_at(line, ',', col, kLogColumns) < 4) continue;
            unsigned char mac[6];
            virtual_mac(col[0], mac);
            uint32_t address = 0;
            int32_t port = 0;
            real_address(col[2], &address, &port);
            // Every kept client with the same real address and port is marked, so duplicates all
            // get this virtual MAC; a row whose address did not parse (0) matches clients that
            // also parsed to 0.
            for (int i = 0; i < count; ++i) {
                if (table[i].real_address != address || table[i].real_port != port) continue;
                table[i].matched = 1;
                std::memcpy(table[i].virtual_mac, mac, sizeof mac);
            }
        }
    }
    return count;
}

int read_vpn_status_log(const char* path, VpnClient* table, int limit, int bridged) {
    time_t now = std::time(nullptr);
    std::string text;
    // 0 clients when the file cannot be read within the cap.
    if (!read_file_capped(path, text, kStatusLogCap)) return 0;
    return parse_vpn_status(text.c_str(), now, table, limit, bridged);
}

bool signal_vpn_server(const char* pid_file, bool* refusal_logged) {
    vs::PidSignal r = vs::signal_pid_file(pid_file, "openvpn", SIGUSR2);
    if (r == vs::PidSignal::kSignalled) {
        *refusal_logged = false;
        return true;
    }
    // No pid file means no server: nothing to say.
    if (r == vs::PidSignal::kNoPidFile) return false;
    // refusal_logged is per server and reset by a successful signal, so one message is logged per
    // unbroken run of refusals.
    if (!*refusal_logged) {
        // Indexed by the PidSignal value of the refusal.
        static const char* const kWhy[] = {"",
                                           "",
                                           "not a file only root may write",
                                           "no usable pid",
                                           "the pid is no openvpn server",
                                           "the signal failed"};
        run_log("%s: %s, status log not refreshed\n", pid_file, kWhy[static_cast<int>(r)]);
        *refusal_logged = true;
    }
    return false;
}

int is_bridged_vpn_client(const char* mac) { return is_bridged_vpn_client_with(mac, g_openvpn_files); }

int is_bridged_vpn_client_with(const char* mac, const OpenVpnFiles& files) {
    if (mac == nullptr || openvpn_switched_off()) return 0;
    // Room for a full log from each server: tap clients first, tun clients after them.
    VpnClient table[2 * kVpnClientsPerLog];
    std::memset(table, 0, sizeof table);
    // Said once for each server until it answers again, however many hosts ask.
    static bool tap_refused = false, tun_refused = false;
    // A failed signal does not stop the read; the log as last written is parsed.
    signal_vpn_server(files.tap_pid, &tap_refused);
    signal_vpn_server(files.tun_pid, &tun_refused);
    int count = read_vpn_status_log(files.tap_status, table, kVpnClientsPerLog, 1);
    count += read_vpn_status_log(files.tun_status, table + count, kVpnClientsPerLog, 0);
    for (int i = 0; i < count; ++i) {
        const VpnClient& e = table[i];
        // Only tap-log clients (bridged 1) that a routing row matched are compared.
        if (e.matched == 0 || e.bridged == 0) continue;
        char text[18];
        // Lowercase colon form, 17 characters plus NUL; compared ignoring case against mac.
        vs::format_text(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", e.virtual_mac[0], e.virtual_mac[1],
                        e.virtual_mac[2], e.virtual_mac[3], e.virtual_mac[4], e.virtual_mac[5]);
        console("change type to vpn! hostname=%s\n", mac);
        if (stricmp(text, mac) == 0) return 1;
    }
    // 0 for no match, a null mac or the server switched off.
    return 0;
}

}  // namespace telvar
