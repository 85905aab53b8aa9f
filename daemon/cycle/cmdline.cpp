// SPDX-License-Identifier: MIT
#include "cycle/cmdline.h"

#include <cctype>
#include <unistd.h>

#include "base/log.h"
#include "base/paths.h"
#include "bounded_copy.h"

namespace telvar {

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine cl;
    opterr = 0;  // the daemon prints its own messages, on standard output
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, "vc:")) != -1) {
        switch (c) {
            case 'c':
                vs::copy_text(cl.publisher_dir, optarg);  // longer paths are cut to 127 characters
                cl.dir_given = true;
                break;
            case 'v':
                console("Version %s\n", kVersion);
                console("Date    %s %s\n", __DATE__, __TIME__);
                cl.exit_now = true;
                return cl;
            case '?':
                if (optopt == 'c') console("Option -%c requires an argument.\n", optopt);
                else if (std::isprint(static_cast<unsigned char>(optopt))) console("Unknown option '-%c'.\n", optopt);
                else console("Unknown option character '\\x%x'.\n", static_cast<unsigned>(optopt));
                cl.exit_now = true;
                return cl;
            default:
                console("Error in command line argument parsing");
                cl.exit_now = true;
                return cl;
        }
    }
    return cl;
}

}  // namespace telvar
