// SPDX-License-Identifier: MIT
#include "sampling/reboot_reason.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "base/commands.h"
#include "base/own_files.h"
#include "base/text_read.h"
#include "bounded_copy.h"

namespace telvar {

// These are the default locations. check_reboot_reason_at takes the set as a parameter, so the
// same steps can run on other paths.
const RebootPaths kRebootPaths = {
    "/nvram/reboot_reason",
    "/nvram/reboot_reason_timestamp",
    "/tmp/reboot_reason_timestamp",
    "/nvram/kernel_crash_log",
    "/nvram/last_kernel_crash_timestamp",
    "/nvram/kernel_crash_timestamp",
    "/proc/mtd",
};

namespace {

constexpr std::size_t kSmallFileCap = 4096;
// Records beyond this many make the crash partition be erased.
constexpr int kCrashRecordsKept = 4;

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// The first line of a file without its line end; empty when the file is missing.
void first_line(const char* path, char* out, std::size_t size) {
    // The read's result is ignored: a missing file leaves out empty, and strcspn on an empty text
    // gives 0, so this still terminates at index 0.
    read_file_text(path, out, size);
    out[std::strcspn(out, "\r\n")] = '\0';
}

void write_line(const char* path, const char* text) {
    char line[128];
    vs::format_text(line, sizeof line, "%s\n", text);
    write_own_file(path, line);
}

void format_crash_time(const CrashTime& t, char* out, std::size_t size) {
    // Month, day and year print unpadded and the time fields print with two digits. This text is
    // compared with the stored last-crash text, so the format must stay the same from one boot to
    // the next.
    vs::format_text(out, size, "%d-%d-%d %02d:%02d:%02d", t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5]);
}

}  // namespace

bool crash_partition(const char* mtd_table, int* number) {
    LineReader lines(mtd_table);
    char line[256];
    while (lines.next(line, sizeof line)) {
        if (std::strstr(line, "oops") == nullptr) continue;
        // The line without ':' and "mtd", first blank-separated field.
        char bare[256];
        std::size_t n = 0;
        // Every ':' and every "mtd" is dropped wherever it appears. For example, mtd3: 00020000
        // 00020000 "oops" becomes 3 00020000 00020000 "oops", and the first field is 3.
        for (const char* p = line; *p != '\0';) {
            if (*p == ':') {
                ++p;
            } else if (std::strncmp(p, "mtd", 3) == 0) {
                p += 3;
            } else {
                bare[n++] = *p++;
            }
        }
        bare[n] = '\0';
        const char* field = bare + std::strspn(bare, " \t");
        std::size_t len = std::strcspn(field, " \t");
        uint64_t value = 0;
        const char* end = nullptr;
        // Only the first line naming oops is tried. A field that is empty, longer than six
        // characters or not made only of digits ends the search with false.
        if (len == 0 || len > 6 || !parse_u64(field, &value, &end) || end != field + len) return false;
        *number = static_cast<int>(value);
        return true;
    }
    return false;
}

bool crash_boot_time(const char* line, CrashTime* time) {
    const char* at = std::strstr(line, "Boot time");
    if (at == nullptr) return false;
    CrashTime t;
    // The blanks in the format match any run of whitespace, including none. Each of the six fields
    // is read as a signed int.
    if (std::sscanf(at, "Boot time  %d/%d/%d %2d:%2d:%2d", &t.v[0], &t.v[1], &t.v[2], &t.v[3], &t.v[4], &t.v[5]) != 6)
        return false;
    *time = t;
    return true;
}

CrashRecords crash_records(const char* text) {
    CrashRecords r = {0, false, {}};
    LineReader lines(text);
    char line[1024];
    while (lines.next_piece(line, sizeof line)) {
        if (std::strstr(line, "Boot time") == nullptr) continue;
        ++r.records;
        // Each matching line counts as a record even when its time is unreadable. newest is
        // overwritten on each success, so it ends as the last timed record in the text, not the
        // latest time.
        if (crash_boot_time(line, &r.newest)) r.have_time = true;
    }
    return r;
}

int check_reboot_reason_at(const RebootPaths& p) {
    int result = 0;
    if (exists(p.reason) && exists(p.timestamp)) {
        // The copy marks this boot's reason as already taken up, so only a check that finds no
        // copy reports 1. The copy is made in both cases, so the next check reports 0.
        result = exists(p.timestamp_copy) ? 0 : 1;
        copy_to_own_file(p.timestamp, p.timestamp_copy, kSmallFileCap);
    } else if (!exists(p.timestamp_copy)) {
        // Nobody said why: record that, with the time it was found.
        result = 1;
        write_line(p.reason, "UNKNOWN_REBOOT");
        time_t now = std::time(nullptr);
        struct tm tm;
        char stamp[64] = "";
        // If localtime_r fails, the timestamp file gets an empty line.
        if (localtime_r(&now, &tm) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        write_line(p.timestamp, stamp);
    }

    int partition = -1;
    std::string table;
    // partition stays -1 when the table cannot be read or has no oops entry. In that case strings
    // is not run, and the crash log read below is whatever an earlier run left.
    if (read_file_capped(p.mtd_table, table, kSmallFileCap) && crash_partition(table.c_str(), &partition)) {
        char device[32];
        vs::format_text(device, sizeof device, "/dev/mtdblock%d", partition);
        const char* argv[] = {"strings", device, nullptr};
        vs::SpawnIo io;
        io.stdout_path = p.crash_log;
        telvar::run_logged(argv, io);
    }

    char last[64];
    first_line(p.last_crash, last, sizeof last);

    std::string log;
    // When there is no readable log or no record in it, the result stays what the reason files
    // gave.
    if (!read_file_capped(p.crash_log, log, kCrashLogFileCap)) return result;
    CrashRecords found = crash_records(log.c_str());
    if (found.records == 0) return result;
    int records = found.records;
    bool have_time = found.have_time;
    CrashTime newest = found.newest;

    if (have_time) {
        char text[64];
        format_crash_time(newest, text, sizeof text);
        write_line(p.crash_timestamp, text);
        // A crash counts as new when its formatted time differs from the stored last one. It then
        // becomes the reason, the reboot time and the new last crash, so the same log is not
        // reported again on the next call.
        if (std::strcmp(text, last) != 0) {
            result = 1;
            write_line(p.reason, "KERNEL_CRASH");
            write_line(p.timestamp, text);
            write_line(p.last_crash, text);
        }
    }
    // The partition is erased from offset 0 with a block count of 0, which flash_erase treats as
    // the whole device. This needs the partition number found in this same call and greater than
    // 0.
    if (records > kCrashRecordsKept && partition > 0) {
        char device[32];
        vs::format_text(device, sizeof device, "/dev/mtd%d", partition);
        const char* argv[] = {"flash_erase", device, "0", "0", nullptr};
        telvar::run_logged(argv);
    }
    return result;
}

int check_reboot_reason() { return check_reboot_reason_at(kRebootPaths); }

}  // namespace telvar
