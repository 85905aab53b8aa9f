// SPDX-License-Identifier: MIT
// Process-wide settings and flags of the daemon; one instance each, for the
// whole run.
#ifndef TELVAR_SETTINGS_H
#define TELVAR_SETTINGS_H

#include <csignal>

namespace telvar {

struct Settings {
    char publisher_dir[128];      // where awsiotpub and mcs_publish are found (-c)
    int publisher_stage_option;   // "-o" of awsiotpub: 1 prod, 2 qa/dev
    unsigned first_report_delay;  // seconds a pending first report waits
    char ping_result[4];          // "0" when the start-up ping succeeded, else ""
    bool work_dir_ok;             // the report directory is ours: documents may be written there
};

extern Settings g_settings;
// Set by SIGUSR1; the main cycle reloads the policy between passes.
extern volatile std::sig_atomic_t g_reload_request;

// The settings before the command line is read.
void settings_reset();

}  // namespace telvar

#endif
