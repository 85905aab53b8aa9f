// SPDX-License-Identifier: MIT
// kernelReboot: the once-per-boot document of why the router restarted.
#ifndef TELVAR_KERNEL_REBOOT_H
#define TELVAR_KERNEL_REBOOT_H

#include <string>

#include "config/policy.h"
#include "reports/category_row.h"
#include "sampling/reboot_reason.h"

namespace telvar {

// Most of the crash log a document carries.
constexpr std::size_t kCrashLogLimit = 65535;

// The number reported for a reason code text (0 for an unknown one).
int reboot_reason_number(const char* text);
// The time of the reboot-time file's text ("M-D-Y H:M:S" as the check writes
// it, first line); all zero when it is not whole.
CrashTime reboot_time_from(const char* stamp);
// Crash log lines are taken in pieces of at most this size less one.
constexpr std::size_t kCrashLogPiece = 256;

// The crash log text from the record whose "Boot time" is t on, whole lines
// (as read in pieces of 255 characters) while they fit kCrashLogLimit.
std::string crash_log_from(const char* text, const CrashTime& t);
// The same from the crash log file (a regular file only, its first
// kCrashLogFileCap bytes).
std::string crash_log_since(const char* path, const CrashTime& t);

// Reads the reason and its time, takes the crash log for a kernel crash and
// removes the reason files, so that the reboot is reported once.
cJSON* kernel_reboot_object(const RebootPaths& paths);
cJSON* build_kernel_reboot(dev_info* info, int update_method);

// Due while the sampler's reboot check has a reboot to report.
bool kernel_reboot_due(const DueContext& ctx);

// The category's row: once per boot, by its own rule.
constexpr ReportCategory kKernelRebootCategory =
    category(kGroupBoot, "kernelReboot", build_kernel_reboot).policy_entry(kKernelReboot).due_when(kernel_reboot_due);

}  // namespace telvar

#endif
