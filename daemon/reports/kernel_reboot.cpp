// SPDX-License-Identifier: MIT
#include "reports/kernel_reboot.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/text_read.h"
#include "bounded_copy.h"

namespace telvar {

namespace {

// Reason codes, numbered in this order.
constexpr const char* kReasonCodes[] = {
    "UNKNOWN_REBOOT",        "KERNEL_CRASH", "REBOOT_VIA_RESET_BUTTON", "FACTORY_RESET_VIA_RESET_BUTTON",
    "FACTORY_RESET_VIA_GUI", "GUI_REBOOT",   "FIRMWARE_UPGRADE",        "REBOOT_DUE_TO_CONFIG_CHANGES",
};
// The index of "KERNEL_CRASH" in kReasonCodes.
constexpr int kKernelCrash = 1;

}  // namespace

// The index of the code in kReasonCodes. Unknown or empty text gives 0, the index of
// "UNKNOWN_REBOOT".
int reboot_reason_number(const char* text) {
    for (std::size_t i = 0; i < sizeof kReasonCodes / sizeof kReasonCodes[0]; ++i)
        if (std::strcmp(text, kReasonCodes[i]) == 0) return static_cast<int>(i);
    return 0;
}

std::string crash_log_from(const char* text, const CrashTime& t) {
    std::string log;
    char marker[64];
    // The fields print in the order they were parsed. For example, 3-7-2024 10:05:00 becomes the
    // marker "Boot time 03/07/2024 10:05:00".
    vs::format_text(marker, sizeof marker, "Boot time %02d/%02d/%d %02d:%02d:%02d", t.v[0], t.v[1], t.v[2], t.v[3],
                    t.v[4], t.v[5]);
    bool found = false;
    LineReader lines(text);
    const char* at = nullptr;
    std::size_t n = 0;
    char piece[kCrashLogPiece];
    while (lines.next_fgets(&at, &n, sizeof piece)) {
        // The piece is copied into a terminated buffer so that strstr searches only this piece.
        vs::copy_text_n(piece, sizeof piece, at, n);
        // Pieces before the first one containing the marker are skipped. From that piece on, every
        // piece is kept.
        if (!found && std::strstr(piece, marker) == nullptr) continue;
        found = true;
        // Uses >, so the log may reach exactly kCrashLogLimit characters. The loop stops at the
        // first piece that would pass it.
        if (log.size() + n > kCrashLogLimit) break;
        log.append(at, n);
    }
    return log;
}

std::string crash_log_since(const char* path, const CrashTime& t) {
    std::string text;
    if (!read_file_capped(path, text, kCrashLogFileCap)) return text;
    return crash_log_from(text.c_str(), t);
}

CrashTime reboot_time_from(const char* stamp) {
    char line[256];
    vs::copy_text(line, stamp);
    // Only the first line of the stamp is parsed.
    line[std::strcspn(line, "\n")] = '\0';
    CrashTime t = {};
    // A partial parse resets all six fields, so the time is reported as "00/00/0 00:00:00".
    if (std::sscanf(line, "%d-%d-%d %2d:%2d:%2d,", &t.v[0], &t.v[1], &t.v[2], &t.v[3], &t.v[4], &t.v[5]) != 6)
        t = CrashTime{};
    return t;
}

cJSON* kernel_reboot_object(const RebootPaths& p) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) {
        console("Not enough memory!");
        return nullptr;
    }
    char reason[256];
    read_file_text(p.reason, reason, sizeof reason);
    // Trailing CR and LF are removed so that the exact comparison with the reason codes can match.
    reason[std::strcspn(reason, "\r\n")] = '\0';
    int number = reboot_reason_number(reason);

    char stamp[256];
    read_file_text(p.timestamp, stamp, sizeof stamp);
    CrashTime t = reboot_time_from(stamp);

    std::string crash_log;
    // The crash log is read before the files are removed.
    if (number == kKernelCrash) crash_log = crash_log_since(p.crash_log, t);
    // The files are removed whatever was read, so the same reboot is not reported again.
    unlink(p.reason);
    unlink(p.timestamp);
    unlink(p.crash_log);

    char when[96];
    vs::format_text(when, sizeof when, "%02d/%02d/%d %02d:%02d:%02d", t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5]);
    cJSON_AddStringToObject(obj.get(), "lastRebootTimestamp", when);
    cJSON_AddNumberToObject(obj.get(), "lastRebootReason", number);
    if (number == kKernelCrash) cJSON_AddStringToObject(obj.get(), "kernelCrashLog", crash_log.c_str());
    return obj.release();
}

cJSON* build_kernel_reboot(dev_info*, int) { return kernel_reboot_object(kRebootPaths); }

bool kernel_reboot_due(const DueContext& ctx) { return ctx.info->reboot_report_pending != 0; }

}  // namespace telvar
