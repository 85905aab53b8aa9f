// State the report stage keeps across calls, shared with publishing.
#ifndef TELVAR_REPORT_STATE_H
#define TELVAR_REPORT_STATE_H

namespace telvar {

struct ReportState {
    int group2_pass_counter = 1;  // grows on every group-2 call that builds
    int fw_in_flight = 0;         // a firmwareUpgradeAnalytics document awaits its result
    char backup_time[64] = "";    // "%04d%02d%02d-%02d%02d%02d" of the last envelope
};

extern ReportState g_report_state;

}  // namespace telvar

#endif
