// SPDX-License-Identifier: MIT
// The reboot-reason check: whether this boot has a restart to report, with
// the reason other firmware components left in persistent storage, or the
// kernel crash found in the crash partition's records.
#ifndef TELVAR_REBOOT_REASON_H
#define TELVAR_REBOOT_REASON_H

#include <cstddef>

namespace telvar {

// The reason files and the crash partition's table.
struct RebootPaths {
    const char* reason;           // reason code text, one line
    const char* timestamp;        // time of the reboot, "Y-M-D H:M:S"
    const char* timestamp_copy;   // copy in /tmp: this boot's reason was taken up
    const char* crash_log;        // printable strings of the crash partition
    const char* last_crash;       // time of the last crash already recorded
    const char* crash_timestamp;  // time of the newest crash record found
    const char* mtd_table;        // the kernel's table of flash partitions
};
extern const RebootPaths kRebootPaths;

// A crash record's "Boot time" as it gives it: month, day, year, hours,
// minutes, seconds.
struct CrashTime {
    int v[6];
};

// The number of the flash partition named "oops" in a partition table text
// ("mtd3: 00020000 00020000 \"oops\""); false when there is none or what
// stands in place of its number is no number.
bool crash_partition(const char* mtd_table, int* number);
// The time of a line holding "Boot time"; false when it has none or its
// date and time are not whole.
bool crash_boot_time(const char* line, CrashTime* time);

// The crash log is what strings(1) finds in the crash partition, kept as
// run_program keeps a program's output: no more than this is read of it.
constexpr std::size_t kCrashLogFileCap = 1024 * 1024;

// What a crash log text holds: its records (lines holding "Boot time", taken
// in pieces of 1023 characters) and the time of the last one that has one.
struct CrashRecords {
    int records;
    bool have_time;
    CrashTime newest;
};
CrashRecords crash_records(const char* text);

// 1 when a reboot is to be reported, else 0.
int check_reboot_reason_at(const RebootPaths& paths);
int check_reboot_reason();

}  // namespace telvar

#endif
