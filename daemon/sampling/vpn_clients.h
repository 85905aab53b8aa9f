// SPDX-License-Identifier: MIT
// VPN client scan: the clients of the bridged (tap) and routed (tun) OpenVPN
// servers, appended as rows of connectedDeviceDetails after the rows of the
// active hosts.
#ifndef TELVAR_VPN_CLIENTS_H
#define TELVAR_VPN_CLIENTS_H

#include <cstddef>
#include <cstdint>

#include "sampling/dev_info.h"

namespace telvar {

// Status logs and pid files of the two servers: the router's are
// kOpenVpnFiles, which g_openvpn_files names unless a test points it elsewhere.
struct OpenVpnFiles {
    const char* tap_status;
    const char* tun_status;
    const char* tap_pid;
    const char* tun_pid;
};
extern const OpenVpnFiles kOpenVpnFiles;
extern OpenVpnFiles g_openvpn_files;

// Client lines of a status log's routing-table section, in pieces of at
// most 127 characters.
constexpr std::size_t kStatusLineSize = 128;

// A tap client line: the client's real address (host byte order, 0 when the
// line or the address does not parse) and the MAC of its virtual address (all
// zero when the line does not parse). False when the line does not parse.
bool parse_tap_client_line(const char* line, uint32_t* ip, unsigned char mac[6], char* real, std::size_t real_size);
// A tun client line: the real address text (cut at its port) and its value
// in host byte order (0 when it does not parse). False when the line has
// fewer than three fields.
bool parse_tun_client_line(const char* line, uint32_t* ip, char* real, std::size_t real_size);

// Row appends; the address in host byte order. 1 when a row was added, 0 for
// a tap MAC that already stands in a row, -1 when the table is full.
int add_tap_device_to_table(dev_info* info, uint32_t ip, const unsigned char mac[6]);
int add_tun_device_to_table(dev_info* info, uint32_t ip);

// The sampler's step (g_openvpn_files): the number of clients read (0 unless
// openvpn_enable is "1").
int scan_vpn_clients(dev_info* info);
int scan_vpn_clients_with(dev_info* info, const OpenVpnFiles& files);

}  // namespace telvar

#endif
