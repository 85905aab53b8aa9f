// SPDX-License-Identifier: MIT
// Command line and the first-report delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cycle/cmdline.h"
#include "cycle/startup.h"
#include "daemon_fixture.h"
#include "syscfg.h"

namespace {

struct Parsed {
    telvar::CommandLine cl;
    std::string out;
};

// Prepends "telvar" as argv[0], so {"-c", "/opt/pub"} becomes argc 3. The argv entries point into
// the strings of args, so args must stay alive until parse_command_line returns.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "telvar");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    // The trailing null entry follows the argv[argc] == nullptr convention of a real main().
    argv.push_back(nullptr);
    // Capture starts before parsing so that every message the parser prints ends up in p.out.
    testing::internal::CaptureStdout();
    Parsed p;
    p.cl = telvar::parse_command_line(static_cast<int>(args.size()), argv.data());
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

// Each case lists the arguments, whether the parser asks to exit, a prefix of what it prints, and
// the publisher_dir it keeps.
TEST(CommandLine, Options) {
    struct Case {
        std::vector<std::string> args;
        bool exit_now;
        std::string out;  // prefix of what is printed
        std::string dir;
    } cases[] = {
        {{}, false, "", ""},
        {{"-c", "/opt/pub"}, false, "", "/opt/pub"},
        {{"-c/opt/pub", "extra", "args"}, false, "", "/opt/pub"},
        {{"-v"}, true, "Version V1.5.0.16\nDate    ", ""},
        {{"-c"}, true, "Option -c requires an argument.\n", ""},
        {{"-x"}, true, "Unknown option '-x'.\n", ""},
        {{"-\x01"}, true, "Unknown option character '\\x1'.\n", ""},
        {{"-c", "/a", "-q"}, true, "Unknown option '-q'.\n", "/a"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(c.exit_now, p.cl.exit_now) << p.out;
        // A find() result of 0 means c.out is a prefix of the output. An empty prefix matches any
        // output at 0, so the check below insists that nothing at all was printed.
        EXPECT_EQ(0u, p.out.find(c.out)) << p.out;
        if (c.out.empty()) {
            EXPECT_EQ("", p.out);
        }
        // Checked even when exiting: "-c /a -q" still keeps "/a", which was parsed before the
        // unknown option.
        EXPECT_EQ(c.dir, p.cl.publisher_dir);
    }
}

// --json is accepted only together with --status, in either order. Alone it makes the parser exit
// with a message.
TEST(CommandLine, StatusOptions) {
    struct Case {
        std::vector<std::string> args;
        bool exit_now, status, json;
        std::string out;
    } cases[] = {
        {{"--status"}, false, true, false, ""},
        {{"--status", "--json"}, false, true, true, ""},
        {{"--json", "--status"}, false, true, true, ""},
        {{"--json"}, true, false, false, "--json goes with --status.\n"},
        {{"--stats-of-all"}, true, false, false, "Unknown option '--stats-of-all'.\n"},
        {{"-c", "/opt/pub"}, false, false, false, ""},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(c.exit_now, p.cl.exit_now) << c.args[0];
        EXPECT_EQ(c.status, p.cl.status) << c.args[0];
        EXPECT_EQ(c.json, p.cl.status_json) << c.args[0];
        // Here the output must match exactly, not just by prefix.
        EXPECT_EQ(c.out, p.out) << c.args[0];
    }
}

TEST(CommandLine, OutboxOptions) {
    struct Case {
        std::vector<std::string> args;
        bool exit_now;
        std::string out;
        std::string outbox;
        unsigned max_kb;
    } cases[] = {
        {{}, false, "", "", 256},
        {{"-c", "/p", "--outbox", "/nvram/box"}, false, "", "/nvram/box", 256},
        {{"--outbox=/b", "--outbox-max-kb", "64"}, false, "", "/b", 64},
        // An unset setting of the unit arrives empty: off, or the default.
        {{"--outbox=", "--outbox-max-kb="}, false, "", "", 256},
        {{"--outbox"}, true, "Option --outbox requires an argument.\n", "", 256},
        {{"--outbox-max-kb", "0"}, true, "Option --outbox-max-kb needs a size", "", 256},
        {{"--outbox-max-kb", "12k"}, true, "Option --outbox-max-kb needs a size", "", 256},
        {{"--outbox-max-kb", "-1"}, true, "Option --outbox-max-kb needs a size", "", 256},
        {{"--outbox", std::string(200, 'd')}, true, "Option --outbox: path too long.\n", "", 256},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(c.exit_now, p.cl.exit_now) << p.out;
        EXPECT_EQ(0u, p.out.find(c.out)) << p.out;
        if (c.out.empty()) {
            EXPECT_EQ("", p.out);
        }
        // Settings are compared only for cases that do not exit, because after a rejected option
        // these cases make no claim about the fields.
        if (!c.exit_now) {
            EXPECT_EQ(c.outbox, p.cl.outbox_dir);
            EXPECT_EQ(c.max_kb, p.cl.outbox_max_kb);
        }
    }
}

// take_outbox_environment fills the outbox fields from the environment only where the command line
// left them unset. plain takes "/env/box" and 32. given keeps "" and 8, since "--outbox=" still
// counts as given. A non-numeric size makes the call return false, and its printed output is
// captured only to be discarded.
TEST(CommandLine, OutboxFromTheEnvironmentUnlessGiven) {
    setenv("TELVAR_OUTBOX_DIR", "/env/box", 1);
    setenv("TELVAR_OUTBOX_MAX_KB", "32", 1);
    Parsed plain = parse({});
    EXPECT_TRUE(telvar::take_outbox_environment(plain.cl));
    EXPECT_STREQ("/env/box", plain.cl.outbox_dir);
    EXPECT_EQ(32u, plain.cl.outbox_max_kb);
    Parsed given = parse({"--outbox=", "--outbox-max-kb=8"});
    EXPECT_TRUE(telvar::take_outbox_environment(given.cl));
    EXPECT_STREQ("", given.cl.outbox_dir);
    EXPECT_EQ(8u, given.cl.outbox_max_kb);
    setenv("TELVAR_OUTBOX_MAX_KB", "lots", 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(telvar::take_outbox_environment(plain.cl));
    testing::internal::GetCapturedStdout();
    // Unset so that later tests in the same process do not see these variables.
    unsetenv("TELVAR_OUTBOX_DIR");
    unsetenv("TELVAR_OUTBOX_MAX_KB");
}

TEST(CommandLine, VersionPrintsTwoLines) {
    Parsed p = parse({"-v"});
    ASSERT_EQ(2, std::count(p.out.begin(), p.out.end(), '\n'));
    // The + 8 skips the label "Date    " itself. The 21 counted below is 20 characters of date and
    // time plus the newline, as in the example.
    std::string date = p.out.substr(p.out.find("Date    ") + 8);
    EXPECT_EQ(21u, date.size()) << date;  // "Aug  1 2022 16:19:47\n"
}

// An over-long publisher path is cut to 127 characters without an error, whereas a 200-character
// --outbox path is refused.
TEST(CommandLine, PublisherDirectoryIsCutTo127Characters) {
    Parsed p = parse({"-c", std::string(200, 'd')});
    EXPECT_FALSE(p.cl.exit_now);
    EXPECT_EQ(std::string(127, 'd'), p.cl.publisher_dir);
}

// exit_status tells the failures apart. A bad --spread value exits with status 1, while a missing
// argument or an unknown option exits with 0.
TEST(CommandLine, LongOptions) {
    struct Case {
        std::vector<std::string> args;
        bool exit_now;
        int status;
        std::string out;
        std::string key;
        unsigned spread;
    } cases[] = {
        {{"-c", "/a", "--pseudonymize-key", "/etc/k"}, false, 0, "", "/etc/k", 0},
        {{"--pseudonymize-key=", "--spread=0"}, false, 0, "", "", 0},  // the unit's defaults: off
        {{"--spread=600", "-c", "/a"}, false, 0, "", "", 600},
        {{"--spread", "86400"}, false, 0, "", "", 86400},
        {{"--spread=86401"}, true, 1, "Option --spread takes whole seconds from 0 to 86400, not '86401'.\n", "", 0},
        {{"--spread=-5"}, true, 1, "Option --spread takes", "", 0},
        {{"--spread=10s"}, true, 1, "Option --spread takes", "", 0},
        {{"--spread"}, true, 0, "Option --spread requires an argument.\n", "", 0},
        {{"--pseudonymize-key"}, true, 0, "Option --pseudonymize-key requires an argument.\n", "", 0},
        {{"--bogus"}, true, 0, "Unknown option '--bogus'.\n", "", 0},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(c.exit_now, p.cl.exit_now) << c.args[0];
        EXPECT_EQ(c.status, p.cl.exit_status) << c.args[0];
        EXPECT_EQ(0u, p.out.find(c.out)) << p.out;
        if (c.out.empty()) {
            EXPECT_EQ("", p.out);
        }
        if (!c.exit_now) {
            EXPECT_EQ(c.key, p.cl.pseudonymize_key);
            EXPECT_EQ(c.spread, p.cl.spread_seconds);
        }
    }
}

// A range of 0 always gives 0. Otherwise the delay depends only on the address, ignoring letter
// case and colons. Over 200 addresses that differ only in the last byte, more than 150 distinct
// values and a low half holding between 70 and 130 of them (100 expected) show the values spread
// out.
TEST(SpreadDelay, FixedPerRouterAndSpreadOverTheRange) {
    EXPECT_EQ(0u, telvar::spread_delay("A4:83:E7:11:22:33", 0));
    unsigned d = telvar::spread_delay("A483E7112233", 600);
    EXPECT_LT(d, 600u);
    EXPECT_EQ(d, telvar::spread_delay("A483E7112233", 600)) << "the same after every boot";
    EXPECT_EQ(d, telvar::spread_delay("a4:83:e7:11:22:33", 600)) << "case and separators aside";
    // Routers of one production run: neighbouring addresses.
    std::vector<unsigned> seen;
    unsigned low_half = 0;
    for (int i = 0; i < 200; ++i) {
        // 13 bytes hold 12 hex digits plus the terminator. %02X keeps every i up to 199 (C7) at
        // two digits.
        char mac[13];
        std::snprintf(mac, sizeof mac, "A483E71122%02X", i);
        unsigned v = telvar::spread_delay(mac, 600);
        ASSERT_LT(v, 600u) << mac;
        seen.push_back(v);
        if (v < 300) ++low_half;
    }
    std::sort(seen.begin(), seen.end());
    // After sorting, unique moves the distinct values to the front, so the iterator difference is
    // their count.
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 150);
    EXPECT_GT(low_half, 70u);
    EXPECT_LT(low_half, 130u);
}

// Only a positive leading number forces the delay. Zero, negative, non-numeric and empty text give
// 0. Trailing text is ignored ("45s" gives 45), a leading space is accepted, and a value too large
// for int gives 2147483647.
TEST(FirstReportDelay, OnlyAPositiveNumberForcesIt) {
    struct Case {
        const char* text;
        int forced;
    } cases[] = {{"0", 0},     {"-5", 0},   {"abc", 0},  {"", 0},
                 {"120", 120}, {"45s", 45}, {" 30", 30}, {"99999999999", 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(c.forced, telvar::forced_report_delay(c.text)) << c.text;
}

class Delay : public vt::DaemonFixture {};

TEST_F(Delay, DrawnDelayIsStoredAndCanBeForced) {
    char stored[32];
    // nullptr leaves the test key unset; the other values are not positive. Each case must
    // therefore draw a delay below 79000, store it as decimal text in ra_init_report_time, and
    // print exactly one line.
    for (const char* test_value : {static_cast<const char*>(nullptr), "0", "-5", "abc"}) {
        if (test_value) syscfg_set(nullptr, "ra_test_init_report_time", test_value);
        testing::internal::CaptureStdout();
        unsigned d = telvar::draw_first_report_delay();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_LT(d, 79000u);
        ASSERT_EQ(0, syscfg_get(nullptr, "ra_init_report_time", stored, sizeof stored));
        EXPECT_EQ(std::to_string(d), stored);
        EXPECT_EQ("Randomized init time is " + std::to_string(d) + " secs\n", out);
    }
    // A positive test value replaces the drawn delay. An extra "force to" line is printed before
    // the usual one, and the same text reaches the ra_init_log file in the fixture's directory.
    syscfg_set(nullptr, "ra_test_init_report_time", "120");
    testing::internal::CaptureStdout();
    EXPECT_EQ(120u, telvar::draw_first_report_delay());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Randomized init time force to 120 secs\nRandomized init time is 120 secs\n", out);
    EXPECT_NE(std::string::npos, vt::read_file(dir.file("ra_init_log")).find("force to 120"));
}

}  // namespace
