// SPDX-License-Identifier: MIT
// The bridged-VPN test of connectedDeviceDetails: a host whose MAC is the
// virtual MAC of a client of the bridged (tap) OpenVPN server is that server's
// client, not a device of the home. The servers are asked to refresh their
// status logs, and both logs are read again on every test.
#ifndef TELVAR_CONNECTED_DEVICE_VPN_H
#define TELVAR_CONNECTED_DEVICE_VPN_H

#include <cstdint>
#include <ctime>
#include <sys/types.h>

#include "sampling/vpn_clients.h"

namespace telvar {

constexpr int kVpnClientsPerLog = 40;

// One client of a status log's client list, and what its routing row says.
struct VpnClient {
    uint8_t matched;  // a routing row with the same real address and port was found
    uint8_t bridged;  // from the tap log
    char common_name[33];
    uint32_t real_address;  // host byte order
    int32_t real_port;
    unsigned char virtual_mac[6];
    char bytes_received[16];
    char bytes_sent[16];
    unsigned long peer;
    long long connected_for;  // seconds, from the client's start time
};

// Parses a status log's text into at most limit entries; the number of
// entries. now is the time the connection durations are taken from.
int parse_vpn_status(const char* text, time_t now, VpnClient* table, int limit, int bridged);
// The same for the log at path (no log: 0 entries).
int read_vpn_status_log(const char* path, VpnClient* table, int limit, int bridged);

// Asks the OpenVPN server of a pid file to refresh its status log (SIGUSR2),
// only when the file is root's alone and the pid runs openvpn: a pid that was
// reused, or a file someone else wrote, must never end another program.
// False when nothing was signalled; a refusal (a missing file aside) is
// logged once, until the server answers again (*refusal_logged keeps that).
bool signal_vpn_server(const char* pid_file, bool* refusal_logged);

// 1 when the MAC (any case) is the virtual MAC of a bridged client, else 0
// (g_openvpn_files).
int is_bridged_vpn_client(const char* mac);
int is_bridged_vpn_client_with(const char* mac, const OpenVpnFiles& files);

}  // namespace telvar

#endif
