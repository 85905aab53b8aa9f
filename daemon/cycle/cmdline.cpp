// SPDX-License-Identifier: MIT
#include "cycle/cmdline.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <getopt.h>
#include <unistd.h>

#include "base/log.h"
#include "base/paths.h"
#include "bounded_copy.h"

namespace telvar {

namespace {

// Long options only: their values lie past every option character.
// In the order of their values: a missing argument is named from here.
enum LongOption { kPseudonymizeKey = 0x100, kSpread, kOutboxOption, kOutboxMaxKbOption, kStatus, kJson };
// On a missing argument a row is found at value - kPseudonymizeKey, so the rows must stay in the
// enum's order. The zero row ends the table.
const struct option kLongOptions[] = {
    {"pseudonymize-key", required_argument, nullptr, kPseudonymizeKey},
    {"spread", required_argument, nullptr, kSpread},
    {"outbox", required_argument, nullptr, kOutboxOption},
    {"outbox-max-kb", required_argument, nullptr, kOutboxMaxKbOption},
    {"status", no_argument, nullptr, kStatus},
    {"json", no_argument, nullptr, kJson},
    {nullptr, 0, nullptr, 0},
};

// Whole seconds of a day at most; the text alone, no sign or suffix.
bool parse_spread(const char* text, unsigned& out) {
    // A leading digit is required, which refuses the sign, blanks and empty text that strtoul
    // would accept.
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    // The *end check refuses trailing text such as "60s". The limit of 86400 is one day.
    if (errno != 0 || *end != '\0' || v > 86400) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// An empty text keeps the default: the unit passes an unset setting so.
bool parse_outbox_kb(const char* text, unsigned* kb) {
    // An empty text leaves *kb as it is and still succeeds.
    if (*text == '\0') return true;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    // "0" is refused, and the top is 1048576 KiB.
    if (errno != 0 || *end != '\0' || v < 1 || v > 1024 * 1024) return false;
    *kb = static_cast<unsigned>(v);
    return true;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine cl;
    opterr = 0;  // the daemon prints its own messages, on standard output
    // optind is reset to 1 so parsing starts at the first argument even if getopt has run before.
    optind = 1;
    int c;
    // json is held back until the loop ends so option order does not matter: "--json --status" is
    // accepted.
    bool json = false;
    // -v takes no argument and -c needs one. Long options come back as their enum values.
    while ((c = getopt_long(argc, argv, "vc:", kLongOptions, nullptr)) != -1) {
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
                // -v stops at once without looking at later options, and exit_status is not set.
                return cl;
            case kPseudonymizeKey:
                // Points into argv rather than holding a copy.
                cl.pseudonymize_key = optarg;
                break;
            case kSpread:
                if (!parse_spread(optarg, cl.spread_seconds)) {
                    console("Option --spread takes whole seconds from 0 to 86400, not '%s'.\n", optarg);
                    cl.exit_now = true;
                    cl.exit_status = 1;
                    return cl;
                }
                break;
            case kOutboxOption:
                // Marking the option as given stops take_outbox_environment from overriding it
                // with TELVAR_OUTBOX_DIR.
                cl.outbox_given = true;
                if (!vs::copy_text(cl.outbox_dir, optarg)) {
                    console("Option --outbox: path too long.\n");
                    cl.exit_now = true;
                    cl.exit_status = 1;
                    return cl;
                }
                break;
            case kOutboxMaxKbOption:
                // Even an empty --outbox-max-kb, which keeps the default, blocks
                // TELVAR_OUTBOX_MAX_KB.
                cl.outbox_max_given = true;
                if (!parse_outbox_kb(optarg, &cl.outbox_max_kb)) {
                    console("Option --outbox-max-kb needs a size in KiB from 1 to 1048576.\n");
                    cl.exit_now = true;
                    cl.exit_status = 1;
                    return cl;
                }
                break;
            case '?':
                // A long option missing its argument leaves its enum value in optopt. --spread
                // alone gives 0x101, which is row 1, "spread". optopt 0 is treated as an unknown
                // long option, named from argv[optind - 1].
                if (optopt >= kPseudonymizeKey)
                    console("Option --%s requires an argument.\n", kLongOptions[optopt - kPseudonymizeKey].name);
                else if (optopt == 0) console("Unknown option '%s'.\n", argv[optind - 1]);
                else if (optopt == 'c') console("Option -%c requires an argument.\n", optopt);
                else if (std::isprint(static_cast<unsigned char>(optopt))) console("Unknown option '-%c'.\n", optopt);
                else console("Unknown option character '\\x%x'.\n", static_cast<unsigned>(optopt));
                // Unknown or incomplete options stop parsing without setting exit_status, unlike
                // the value errors above.
                cl.exit_now = true;
                return cl;
            default:
                console("Error in command line argument parsing");
                cl.exit_now = true;
                return cl;
        }
    }
    // --json without --status stops the same way.
    if (json && !cl.status) {
        console("--json goes with --status.\n");
        cl.exit_now = true;
        return cl;
    }
    cl.status_json = json;
    return cl;
}

bool take_outbox_environment(CommandLine& cl) {
    const char* dir = std::getenv("TELVAR_OUTBOX_DIR");
    // The environment is read only for settings the command line did not give. A TELVAR_OUTBOX_DIR
    // too long to copy makes the whole call fail.
    if (!cl.outbox_given && dir != nullptr && !vs::copy_text(cl.outbox_dir, dir)) {
        console("TELVAR_OUTBOX_DIR: path too long.\n");
        return false;
    }
    const char* kb = std::getenv("TELVAR_OUTBOX_MAX_KB");
    // An empty TELVAR_OUTBOX_MAX_KB keeps the current size, since parse_outbox_kb accepts it
    // unchanged.
    if (!cl.outbox_max_given && kb != nullptr && !parse_outbox_kb(kb, &cl.outbox_max_kb)) {
        console("TELVAR_OUTBOX_MAX_KB needs a size in KiB from 1 to 1048576.\n");
        return false;
    }
    return true;
}

}  // namespace telvar
