// SPDX-License-Identifier: MIT
// "telvar --status [--json]": the running daemon's self-status for a person,
// or the file as it is. Reads only; never starts a daemon or takes its lock.
#ifndef TELVAR_STATUS_COMMAND_H
#define TELVAR_STATUS_COMMAND_H

#include <ctime>
#include <string>

#include "cycle/main_cycle.h"

namespace telvar {

// Exit statuses of --status.
constexpr int kStatusHealthy = 0;
constexpr int kStatusFailing = 1;     // a group is failing or retrying, or the last pass did not report
constexpr int kStatusNotRunning = 2;  // no running daemon, a stale status, or no usable status

// The oldest status that still counts as current: two passes and their
// waits, with room for a slow pass.
constexpr long kStatusMaxAgeSeconds = 2L * kPassWaitSeconds + 300;

struct StatusVerdict {
    int exit_status = kStatusNotRunning;
    std::string report;   // the person's table (empty for an unusable file)
    std::string problem;  // why it is not healthy, one line; empty when it is
};

// Judges a status document seen at now (wall clock) and uptime_now (seconds
// since boot, -1 unknown), with the pid the pid file names (0 for none) and
// whether that pid runs telvar.
StatusVerdict judge_status(const std::string& text, std::time_t now, long pid_file_pid, bool daemon_running,
                           long uptime_now = -1);

// The whole command; its exit status. TELVAR_STATUS_ROOT, for tests, puts
// the pid file and the status under another root.
int status_command(bool json);

}  // namespace telvar

#endif
