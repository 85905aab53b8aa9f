// SPDX-License-Identifier: MIT
#include "cycle/cmdline.h"

#include <cctype>
#include <getopt.h>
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
    enum { kStatus = 256, kJson };
    static const option kLong[] = {
        {"status", no_argument, nullptr, kStatus}, {"json", no_argument, nullptr, kJson}, {nullptr, 0, nullptr, 0}};
    bool json = false;
    while ((c = getopt_long(argc, argv, "vc:", kLong, nullptr)) != -1) {
        switch (c) {
            case kStatus:
                cl.status = true;
                break;
            case kJson:
                json = true;
                break;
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
                if (optopt == 0) console("Unknown option '%s'.\n", argv[optind - 1]);
                else if (optopt == 'c') console("Option -%c requires an argument.\n", optopt);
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
    if (json && !cl.status) {
        console("--json goes with --status.\n");
        cl.exit_now = true;
        return cl;
    }
    cl.status_json = json;
    return cl;
}

}  // namespace telvar
