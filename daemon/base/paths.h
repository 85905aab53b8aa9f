// SPDX-License-Identifier: MIT
// Fixed paths and names of the daemon.
#ifndef TELVAR_PATHS_H
#define TELVAR_PATHS_H

#include "host_names.h"

namespace telvar {

constexpr const char* kVersion = "V1.5.0.16";
constexpr const char* kPidFile = "/var/run/telvar.pid";

// Report files: the latest document and one numbered copy per group.
constexpr const char* kWorkDir = "/tmp/telvar_dir";
// Run log, init log and the identity probe's records.
constexpr const char* kLogDir = "/tmp/router-analytics";
constexpr const char* kRunLogName = "ra_run_log";
constexpr const char* kInitLogName = "ra_init_log";
// The analytics folder on the router's storage: the policy, the publishers
// (unless -c names another folder), backup copies and the traffic history.
constexpr const char* kAnalyticsDir = "/tmp/media/nand/router-analytics";
constexpr const char* kDefaultPublisherDir = kAnalyticsDir;
constexpr const char* kPolicyFile = "/tmp/media/nand/router-analytics/ZAD_Policy.json";

constexpr const char* kPublisherLog = "/tmp/ra_pub_log.txt";
constexpr const char* kDalEventFile = "/tmp/telvar_dal_dir/dal_event.json";
// Left once an alarm went into a document; never removed, so each alarm is
// sent at most once per boot.
constexpr const char* kCpuAlarmMarker = "/tmp/ra_cpu_alarm";
constexpr const char* kMemoryAlarmMarker = "/tmp/ra_memory_alarm";

// Firmware check and upgrade times left by the firmware updater.
constexpr const char* kNextFwCheckFile = "/tmp/next_fwcheck";
constexpr const char* kLastFwUpgradeFile = "/nvram/lastFwUpgrade";

constexpr const char* kWanLocationFile = "/tmp/skyrelay_MAXmind";
constexpr const char* kCloudSyncMarker = "/tmp/skyrelay_syncTime";
constexpr const char* kClockSyncMarker = "/var/lib/systemd/clock_syncd";

// The OpenVPN servers' status logs and pid files: bridged (tap) and routed (tun).
constexpr const char* kOpenVpnTapStatus = "/tmp/openvpn/openvpn-status_tap.log";
constexpr const char* kOpenVpnTunStatus = "/tmp/openvpn/openvpn-status_tun.log";
constexpr const char* kOpenVpnTapPid = "/tmp/openvpn/openvpnd_tap.pid";
constexpr const char* kOpenVpnTunPid = "/tmp/openvpn/openvpnd_tun.pid";

// The vendor web host pinged once at start to learn whether the router can
// reach the internet; set at build time for each product.
constexpr const char* kPingHost = TELVAR_PING_HOST;

}  // namespace telvar

#endif
