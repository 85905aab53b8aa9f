// SPDX-License-Identifier: MIT
// The daemon's command line: options "vc:", and the long options below
// (--status [--json] shows the running daemon's self-status instead).
#ifndef TELVAR_CMDLINE_H
#define TELVAR_CMDLINE_H

#include <cstddef>
#include <string>

namespace telvar {

struct CommandLine {
    bool exit_now = false;  // the options asked to end at once (status 0)
    bool dir_given = false;
    char publisher_dir[128] = "";
    int exit_status = 0;           // with exit_now: 1 for a bad value of a long option
    std::string pseudonymize_key;  // --pseudonymize-key FILE; empty: off
    unsigned spread_seconds = 0;   // --spread SECONDS; 0: off
    bool status = false;           // --status: show the self-status and end
    bool status_json = false;      // --json with it: the file as it is
    // --outbox DIR (empty: no outbox), --outbox-max-kb N
    bool outbox_given = false;
    char outbox_dir[128] = "";
    unsigned outbox_max_kb = 256;
    bool outbox_max_given = false;
};

// Parses the options, printing what the daemon prints for each case.
CommandLine parse_command_line(int argc, char** argv);

// The service's settings file reaches the daemon as TELVAR_OUTBOX_DIR and
// TELVAR_OUTBOX_MAX_KB in its environment; the options win. False (with a
// message) for a value that is no size or a path that does not fit.
bool take_outbox_environment(CommandLine& cl);

}  // namespace telvar

#endif
