// SPDX-License-Identifier: MIT
#include "cycle/cmdline.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <getopt.h>
#include <unistd.h>

#include "base/log.h"
#include "base/paths.h"
#include "bounded_copy.h"

namespace telvar {

namespace {

enum LongOption { kOutboxOption = 256, kOutboxMaxKbOption };
const option kLongOptions[] = {
    {"outbox", required_argument, nullptr, kOutboxOption},
    {"outbox-max-kb", required_argument, nullptr, kOutboxMaxKbOption},
    {nullptr, 0, nullptr, 0},
};

// An empty text keeps the default: the unit passes an unset setting so.
bool parse_outbox_kb(const char* text, unsigned* kb) {
    if (*text == '\0') return true;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1 || v > 1024 * 1024) return false;
    *kb = static_cast<unsigned>(v);
    return true;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine cl;
    opterr = 0;  // the daemon prints its own messages, on standard output
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, "vc:", kLongOptions, nullptr)) != -1) {
        switch (c) {
            case kOutboxOption:
                cl.outbox_given = true;
                if (!vs::copy_text(cl.outbox_dir, optarg)) {
                    console("Option --outbox: path too long.\n");
                    cl.exit_now = true;
                    return cl;
                }
                break;
            case kOutboxMaxKbOption:
                cl.outbox_max_given = true;
                if (!parse_outbox_kb(optarg, &cl.outbox_max_kb)) {
                    console("Option --outbox-max-kb needs a size in KiB from 1 to 1048576.\n");
                    cl.exit_now = true;
                    return cl;
                }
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
                if (optopt == kOutboxOption) console("Option --outbox requires an argument.\n");
                else if (optopt == kOutboxMaxKbOption) console("Option --outbox-max-kb requires an argument.\n");
                else if (optopt == 0) console("Unknown option '%s'.\n", argv[optind - 1]);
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
    return cl;
}

bool take_outbox_environment(CommandLine& cl) {
    const char* dir = std::getenv("TELVAR_OUTBOX_DIR");
    if (!cl.outbox_given && dir != nullptr && !vs::copy_text(cl.outbox_dir, dir)) {
        console("TELVAR_OUTBOX_DIR: path too long.\n");
        return false;
    }
    const char* kb = std::getenv("TELVAR_OUTBOX_MAX_KB");
    if (!cl.outbox_max_given && kb != nullptr && !parse_outbox_kb(kb, &cl.outbox_max_kb)) {
        console("TELVAR_OUTBOX_MAX_KB needs a size in KiB from 1 to 1048576.\n");
        return false;
    }
    return true;
}

}  // namespace telvar
