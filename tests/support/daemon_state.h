// SPDX-License-Identifier: MIT
// Puts the daemon's process-wide state back to what a fresh start has, so that
// no test sees what an earlier one left behind.
#ifndef TELVAR_TEST_DAEMON_STATE_H
#define TELVAR_TEST_DAEMON_STATE_H

#include <cstring>

#include "base/log.h"
#include "config/firmware_request.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/envelope.h"
#include "cycle/outbox.h"
#include "cycle/report_groups.h"
#include "cycle/self_status.h"
#include "reports/connected_device_lookups.h"
#include "reports/router_config.h"
#include "sampling/attached_devices.h"
#include "sampling/connectivity.h"
#include "sampling/cpu_memory.h"
#include "sampling/sampler.h"
#include "sampling/vpn_clients.h"

namespace vt {

// Every piece of process-wide state a test can change gets put back here, so SetUp can call this
// before each test.
inline void reset_daemon_state() {
    telvar::settings_reset();
    // Detaches the outbox so output from an earlier test has nowhere to go.
    telvar::outbox().detach();
    telvar::g_reload_request = 0;
    telvar::policy_reset_all(telvar::g_policy);
    std::memset(telvar::g_group_retry, 0, sizeof telvar::g_group_retry);
    // Brought back to the same fixed values on every reset.
    telvar::g_firmware_request = telvar::FirmwareRequest{0, 0, 1};
    telvar::connectivity_reset();
    telvar::g_traffic = telvar::TrafficState{};
    telvar::g_traffic_report_ready = 0;
    telvar::g_alarm_runs = telvar::AlarmRuns{0, 0};
    telvar::sampler_reset_reboot_check();
    telvar::lookup_caches_reset();
    // Points back at the built-in file list, in case a test redirected it to scratch files.
    telvar::g_openvpn_files = telvar::kOpenVpnFiles;
    telvar::g_attached_devices.unreadable = false;
    telvar::reset_wifi_speed_texts();
    // Logging is switched back on, since a test may have turned it off.
    telvar::set_init_log_enabled(true);
    telvar::log_set_files_enabled(true);
    telvar::envelope_new_pass();
    telvar::status_reset();
}

}  // namespace vt

#endif
