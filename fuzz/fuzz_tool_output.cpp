// SPDX-License-Identifier: MIT
// The daemon's parsers of tool output and of the small files other programs
// leave: top, mpstat, /proc/meminfo, ifconfig, the speed test, the publisher
// log, the firmware updater's check time and ravx's answer, and the shared
// line, field and number readers under them.
#include <cstring>
#include <string>

#include "base/text_read.h"
#include "cycle/envelope.h"
#include "cycle/identity.h"
#include "cycle/publish.h"
#include "fuzz_input.h"
#include "reports/router_info_measures.h"
#include "sampling/connectivity.h"
#include "sampling/cpu_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fz::text_of(data, size);
    const char* s = text.c_str();

    double v = 0;
    if (telvar::parse_top_cpu(s, &v) && !(v >= 0 && v <= 100)) __builtin_trap();
    if (telvar::parse_mpstat_busy(s, &v) && !(v >= 0 && v <= 100)) __builtin_trap();
    telvar::MemInfo m = telvar::parse_meminfo(s);
    telvar::memory_used_percent(m);
    uint64_t rx = 0, tx = 0;
    telvar::parse_ifconfig_bytes(s, &rx, &tx);
    telvar::SpeedTestResult r;
    telvar::parse_speedtest(s, &r);
    telvar::publish_outcome(telvar::ReportMethod::kIoT, s);
    telvar::publish_outcome(telvar::ReportMethod::kMcs, s);
    char out[256];
    telvar::last_check_time(s, out, sizeof out);
    if (std::strlen(out) >= sizeof out) __builtin_trap();

    // ravx's answer: its first two lines as fgets hands them out.
    char first[128] = "", second[128] = "";
    telvar::LineReader lines(s);
    lines.next_piece(first, sizeof first);
    lines.next_piece(second, sizeof second);
    char version[32];
    telvar::firmware_version_from(first, second, version, sizeof version);

    telvar::LineReader walk(s);
    char line[64];
    while (walk.next(line, sizeof line)) {
        char work[64];
        char* fields[8];
        telvar::split_fields(line, std::strlen(line), work, sizeof work, fields, 8);
        telvar::leading_int(line);
        telvar::leading_double(line);
        uint64_t n = 0;
        telvar::u64_after(line, ":", &n);
    }
    return 0;
}
