// SPDX-License-Identifier: MIT
#include "cycle/main_cycle.h"

#include <cstring>
#include <malloc.h>
#include <unistd.h>

#include <vantorshared.h>

#include "base/log.h"
#include "base/service_notify.h"
#include "config/firmware_request.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/envelope.h"
#include "cycle/publish.h"
#include "cycle/report_groups.h"
#include "cycle/report_stage.h"
#include "cycle/self_status.h"
#include "run_program.h"
#include "sampling/connectivity.h"
#include "sampling/event_values.h"
#include "sampling/sampler.h"
#include "syscfg.h"

namespace telvar {

namespace {

// True only for the exact text "1"; a missing key or any other value counts as off.
bool analytics_enabled(char* buf, int size) {
    return syscfg_get(nullptr, "RA_enable", buf, size) == 0 && std::strcmp(buf, "1") == 0;
}

// A signal must not cut the wait short: sleep out whatever is left.
void sleep_fully(unsigned seconds) {
    while (seconds > 0) seconds = sleep(seconds);
}

}  // namespace

// A pending retry takes precedence, and the hold counters are then left alone. Otherwise each held
// group counts one more long wait. On the sixth wait (kHoldWaits) it gets one late retry and its
// count starts over.
unsigned plan_wait() {
    if (any_retry_pending()) return kRetryWaitSeconds;
    bool holding = false;
    for (GroupRetry& g : g_group_retry) {
        if (g.hold == 0) continue;
        holding = true;
        if (++g.hold_wait_count >= kHoldWaits) {
            g.late_retry_count = 1;
            g.hold_wait_count = 0;
        }
    }
    if (holding) run_log("*** Wait %d min for retry again  ***\n", 10);
    else run_log("*** Wait %d min  ***\n", 10);
    return kPassWaitSeconds;
}

void main_cycle_pass(CycleState& st, dev_info* info) {
    status_pass_begin();
    // This must come before any report, so that every document of this pass reads the store and
    // the firmware files afresh.
    envelope_new_pass();
    // A tool that hung last pass gets one more chance in this one.
    vs::forget_hung_programs();
    sys_set_timezone_offset();
    // traffic_watch runs on the first pass, and again after any full wait with analytics on,
    // because that resets first_pass to 1.
    if (st.first_pass == 1) {
        st.first_pass = 0;
        traffic_watch();
    }
    read_event_value("current_wan_state", "current_wan_state", st.wan_state, sizeof st.wan_state);
    getStr("Device.X_CISCO_COM_DeviceControl.DeviceMode", st.mode, sizeof st.mode);
    run_log("value = %s, wan_state = %s, mode = %s\r\n", g_settings.ping_result, st.wan_state, st.mode);

    // Example: ping "0", WAN "down" and mode "Bridge" still count as reachable; any ping result
    // other than "0" never does.
    bool reachable = std::strcmp(g_settings.ping_result, "0") == 0 &&
                     (std::strcmp(st.wan_state, "up") == 0 || std::strcmp(st.mode, "Bridge") == 0);
    PassOutcome outcome = PassOutcome::kReported;
    if (!reachable) {
        run_log("WAN connection fail, wait 1 min then retry\n");
        outcome = PassOutcome::kNoConnection;
    } else {
        // st.mode is reused to hold RA_enable, so the device mode logged above is replaced here.
        bool enabled = syscfg_get(nullptr, "RA_enable", st.mode, sizeof st.mode) == 0 && std::strcmp(st.mode, "1") == 0;
        run_log("RA_enable = %s\r\n", st.mode);
        if (!enabled) {
            outcome = PassOutcome::kReportingOff;
            // With analytics off, only the user-option group is reported, and nothing is sampled.
            report_stage(info, st.pass_time, kReportGroups[kGroupUserOption].code);
        } else {
            run_log("===Start to create device json===\r\n");
            sampler_cycle(info, &st.pass_time);
            for (const ReportGroup& group : kReportGroups) {
                report_stage(info, st.pass_time, group.code);
                if (group.index == kReportGroupCount - 1) run_log("===End of create all device json===\r\n");
                else run_log("===End of create %d device json===\r\n", group.code);
            }
            resend_kept_documents(info);
        }
    }

    // The wait is planned after reporting, so the retry state this pass left chooses between 20 s
    // and 600 s.
    unsigned wait = plan_wait();
    // The documents' trees are gone by now; hand their pages back rather than
    // keep a pass's peak dirty through ten minutes of sleep.
    malloc_trim(0);
    status_pass_end(outcome, wait);
    notify_status(status_summary().c_str());
    // The wait is one sleep, so the ping on each side of it bounds the gap.
    notify_watchdog();
    sleep_fully(wait);
    notify_watchdog();
    // Connectivity is checked only after a full 600 s wait, never after a 20 s retry wait.
    if (wait == kPassWaitSeconds) {
        char enable[128];
        if (analytics_enabled(enable, sizeof enable)) {
            connectivity_check();
            st.first_pass = 1;
        }
    }

    // A reload requested during the pass or the wait takes effect only here, between passes.
    if (g_reload_request) {
        policy_load(0);
        g_reload_request = 0;
        take_fw_report_request();
    }
}

void main_cycle(dev_info* info) {
    static CycleState state;
    // serve_passes is called again and again; the static state carries first_pass and the rest
    // across passes.
    for (;;) serve_passes([info] { main_cycle_pass(state, info); });
}

}  // namespace telvar
