// SPDX-License-Identifier: MIT
// The daemon's command line: options "vc:".
#ifndef TELVAR_CMDLINE_H
#define TELVAR_CMDLINE_H

#include <cstddef>

namespace telvar {

struct CommandLine {
    bool exit_now = false;  // the options asked to end at once (status 0)
    bool dir_given = false;
    char publisher_dir[128] = "";
};

// Parses the options, printing what the daemon prints for each case.
CommandLine parse_command_line(int argc, char** argv);

}  // namespace telvar

#endif
