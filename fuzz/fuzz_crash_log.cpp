// SPDX-License-Identifier: MIT
// The readers of what a reboot leaves: the crash partition's strings (its
// records and the log from one of them), the flash partition table, the
// reason code and the reboot-time file.
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "reports/kernel_reboot.h"
#include "sampling/reboot_reason.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fz::text_of(data, size);
    const char* s = text.c_str();

    telvar::CrashRecords r = telvar::crash_records(s);
    if (r.records < 0 || (r.have_time && r.records == 0)) __builtin_trap();

    // The log from the newest record on, and from a time no record has.
    std::string log = telvar::crash_log_from(s, r.newest);
    if (log.size() > telvar::kCrashLogLimit || log.size() > std::strlen(s)) __builtin_trap();
    if (!log.empty() && std::strstr(s, log.c_str()) == nullptr) __builtin_trap();
    telvar::crash_log_from(s, telvar::reboot_time_from(s));

    int partition = -1;
    if (telvar::crash_partition(s, &partition) && (partition < 0 || partition > 999999)) __builtin_trap();
    telvar::CrashTime t;
    telvar::crash_boot_time(s, &t);
    int number = telvar::reboot_reason_number(s);
    if (number < 0 || number > 7) __builtin_trap();
    return 0;
}
