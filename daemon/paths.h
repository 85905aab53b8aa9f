// Fixed paths and names of the daemon.
#ifndef TELVAR_PATHS_H
#define TELVAR_PATHS_H

#include "host_names.h"

namespace telvar {

constexpr const char* kVersion = "V1.5.0.16";
constexpr const char* kPidFile = "/var/run/telvar.pid";
constexpr const char* kWorkDir = "/tmp/telvar_dir";
constexpr const char* kLogDir = "/tmp/router-analytics";
constexpr const char* kRunLogName = "ra_run_log";
constexpr const char* kInitLogName = "ra_init_log";
constexpr const char* kDefaultPublisherDir = "/tmp/media/nand/router-analytics";
constexpr const char* kPolicyFile = "/tmp/media/nand/router-analytics/ZAD_Policy.json";
constexpr const char* kWanLocationFile = "/tmp/skyrelay_MAXmind";
constexpr const char* kCloudSyncMarker = "/tmp/skyrelay_syncTime";
constexpr const char* kClockSyncMarker = "/var/lib/systemd/clock_syncd";

// The vendor web host pinged once at start to learn whether the router can
// reach the internet; set at build time for each product.
constexpr const char* kPingHost = TELVAR_PING_HOST;

}  // namespace telvar

#endif
