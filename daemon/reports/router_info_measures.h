// SPDX-License-Identifier: MIT
// The measurement objects of routerInfo: connectivity, the speed test, LAN
// ports, CPU averages and the cable diagnosis. Each builder returns a new
// object the caller owns, or null.
#ifndef TELVAR_ROUTER_INFO_MEASURES_H
#define TELVAR_ROUTER_INFO_MEASURES_H

#include <cstddef>

#include <cjson/cJSON.h>

#include "host_names.h"

#include "sampling/connectivity.h"
#include "sampling/dev_info.h"

namespace telvar {

// "internetConnInfo": the failure counts as durations.
cJSON* build_internet_conn_info();
// "internetBandwidth": runs a whole speed test (up to about three minutes);
// null without a WAN address or a valid result.
cJSON* build_internet_bandwidth(dev_info* info);
// "lanPort": how many of the ports 0-3 and 7 have their link up.
cJSON* build_lan_port();
// "cpuAveUtilizations": the per-core averages since the last call; resets
// the accumulators and the high-CPU count.
cJSON* build_cpu_ave_utilizations(dev_info* info);
// "cableDiagnostic": asks the diagnostics daemon for fresh values (7 s).
cJSON* build_cable_diagnostic(dev_info* info);

// Link state of a LAN port from its link time file in dir (the router's is
// /var): "Link Up" when its first line holds a number above 0, else "Link Down".
const char* link_state_with(const char* dir, int port);
// Copies the IPv4 address of the interface named exactly ifname into buf
// (at least 16 bytes); 1 when found, else 0.
int interface_ipv4_address(const char* ifname, char* buf, std::size_t size);

// The pieces the builders are made of.

struct SpeedTestResult {
    int download;  // kbit/s
    int upload;    // kbit/s
    int latency;   // ms
};
// The speed-test tool's output; false when it holds no valid result (no
// "serverid:" line, or a "HostNotFoundException" line).
bool parse_speedtest(const char* text, SpeedTestResult* out);
// True when neither WAN address is set (each is empty or a prefix of the
// unspecified address).
bool wan_address_missing(const char* ipv4, const char* ipv6);
// test_time may be null (the key is then left out).
cJSON* internet_bandwidth_object(const SpeedTestResult& r, const char* test_time);

int lan_ports_up(const char* dir);
cJSON* lan_port_object(const char* dir);

// The diagnostics daemon's values as read from the event server (empty when
// the server could not be reached).
struct CableDiagValues {
    char ds_power[64];
    char ds_snr[32];
    char us_power[32];
    char ds_partial[64];
    char us_partial[32];
    char ds_channels[64];
    char ds_ofdm_channels[64];
    char us_channels[64];
    char us_ofdma_channels[64];
    char ds_power_worst[64];
    char ds_snr_worst[64];
    char us_power_worst[64];
};
cJSON* cable_diagnostic_object(int gui_count, int app_count, const CableDiagValues& v);

}  // namespace telvar

#endif
