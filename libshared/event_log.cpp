// SPDX-License-Identifier: MIT
// The router's event log: a ring of entries in the configuration store,
// oldest at index 1, newest at "routerLogNum".
#include "vantorshared/event_log.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "event_log_text.h"
#include "outside_files.h"
#include "raii.h"
#include "run_program.h"
#include "timed_lock.h"
#include "syscfg.h"
#include "vantorshared/string_utils.h"
#include "vantorshared/time_text.h"

static_assert(sizeof(router_log_entry) == 776, "a log entry is 776 bytes");
static_assert(offsetof(router_log_entry, event_type) == 0, "type first");
static_assert(offsetof(router_log_entry, first_addr) == 4, "first address after the type");
static_assert(offsetof(router_log_entry, first_port) == 68, "first port after 64 bytes of address");
static_assert(offsetof(router_log_entry, second_addr) == 70, "second address right after the first port");
static_assert(offsetof(router_log_entry, second_port) == 134, "second port after 64 bytes of address");
static_assert(offsetof(router_log_entry, first_mac) == 136, "MAC addresses after the second port");
static_assert(offsetof(router_log_entry, second_mac) == 200, "second MAC after 64 bytes");
static_assert(offsetof(router_log_entry, message) == 264, "message last");
static_assert(sizeof(router_log_entry{}.message) == 512, "512-byte message");

namespace {

using vs_event_log::Fields;
using vs_event_log::parse_stored;
using vs_event_log::Stored;

constexpr int kMaxEntries = ROUTER_LOG_MAX_ENTRIES;
constexpr int kTypeCount = 35;
constexpr int kClearedType = 32;
constexpr const char* kClearedMessage = "[Log Cleared]";
constexpr const char* kMailFlag = "/tmp/sending_mail";
constexpr std::size_t kEntryTextSize = 2048;
// Writers of the log in all processes take this lock for the read of
// "routerLogNum" up to the commit; otherwise two of them write the same index.
constexpr const char* kLockName = "router_log.lock";
constexpr const char* kDefaultStore = "/tmp/syscfg/syscfg.db";
constexpr int kLockTimeoutMs = 5000;

// Category bit of each event type, which "logFilter" must hold for it to be kept.
constexpr unsigned int kCategoryOf[kTypeCount] = {
    0x8,  0x8,   0x8, 0x8,   0x8,   0x8,   0x40,  0x8, 0x8,   0x8,   // 0-9
    0x8,  0x4,   0x4, 0x1,   0x2,   0x2,   0x8,   0x8, 0x40,  0x40,  // 10-19
    0x10, 0x20,  0x8, 0x200, 0x200, 0x400, 0x400, 0x8, 0x100, 0x8,   // 20-29
    0x8,  0x800, 0x8, 0x8,   0x8,                                    // 30-34
};
static_assert(sizeof kCategoryOf / sizeof kCategoryOf[0] == kTypeCount, "one category per event type");

unsigned int category_of(int type) { return (type >= 0 && type < kTypeCount) ? kCategoryOf[type] : 0; }

// Types that are never thinned out as a burst.
bool burst_exempt(int type) { return type == 28 || type == 32 || type == 33 || type == 34; }

// The last call that passed the filter, per process.
std::atomic<long long> g_last_time{0};
std::atomic<int> g_last_type{0};

// The text fields of an entry as they are stored: "|" separates the stored
// fields and a line break would split the store's record, so neither may
// reach it from a caller's text.
template <std::size_t N>
void stored_form(char (&dst)[N], const char* src, std::size_t src_size) {
    vs::copy_text_n(dst, N, src, src_size);
    for (char* p = dst; *p != '\0'; ++p) {
        if (*p == '|') *p = '/';
        else if (*p == '\n' || *p == '\r') *p = ' ';
    }
}

Fields fields_of(const router_log_entry& e) {
    Fields f;
    stored_form(f.first_addr, e.first_addr, sizeof e.first_addr);
    stored_form(f.second_addr, e.second_addr, sizeof e.second_addr);
    stored_form(f.first_mac, e.first_mac, sizeof e.first_mac);
    stored_form(f.second_mac, e.second_mac, sizeof e.second_mac);
    stored_form(f.message, e.message, sizeof e.message);
    f.first_port = e.first_port;
    f.second_port = e.second_port;
    return f;
}

bool same_event(const Fields& a, const Fields& b) {
    return std::strcmp(a.message, b.message) == 0 && std::strcmp(a.first_addr, b.first_addr) == 0 &&
           std::strcmp(a.second_addr, b.second_addr) == 0 && a.first_port == b.first_port &&
           a.second_port == b.second_port;
}

void entry_key(char (&key)[32], int index) { vs::format_text(key, sizeof key, "routerLogentry_%d", index); }

// The highest index that holds an entry, 0 for none.
int highest_entry_index() {
    char key[32];
    char text[kEntryTextSize];
    for (int i = kMaxEntries; i > 0; --i) {
        entry_key(key, i);
        if (syscfg_get(nullptr, key, text, sizeof text) == 0) return i;
    }
    return 0;
}

// Index of the newest entry; false when the log has none recorded.
bool read_newest_index(int& n) {
    n = 0;
    char text[16];
    if (syscfg_get(nullptr, "routerLogNum", text, sizeof text) != 0) return false;
    // Read as a number the way the other programs read it (a text without
    // digits is 0), but saturated: a huge value means full, not empty.
    long long v = std::strtoll(text, nullptr, 10);
    // No writer stores a negative index; it comes from an edited or torn
    // store, and taken as 0 the next entry would overwrite the oldest.
    if (v < 0) n = highest_entry_index();
    else n = v > INT_MAX ? INT_MAX : static_cast<int>(v);
    return true;
}

bool read_entry(int index, Stored& out) {
    char key[32];
    entry_key(key, index);
    char text[kEntryTextSize];
    if (syscfg_get(nullptr, key, text, sizeof text) != 0) return false;
    return parse_stored(text, out);
}

int write_entry(int index, int count, const char* when, const Fields& f) {
    char key[32];
    entry_key(key, index);
    char text[kEntryTextSize];
    vs::format_text(text, sizeof text, "%d|%s|%s|%d|%s|%d|%s|%s|%s", count, when, f.first_addr, f.first_port,
                    f.second_addr, f.second_port, f.first_mac, f.second_mac, f.message);
    return syscfg_set(nullptr, key, text);
}

// Drops the oldest entry: every entry moves one index down and the last
// index is left free. A missing entry moves down as a missing one.
void shift_down() {
    char text[kEntryTextSize];
    char from[32], to[32];
    for (int i = 2; i <= kMaxEntries; ++i) {
        entry_key(from, i);
        entry_key(to, i - 1);
        if (syscfg_get(nullptr, from, text, sizeof text) == 0) syscfg_set(nullptr, to, text);
        else syscfg_unset(nullptr, to);
    }
    entry_key(from, kMaxEntries);
    syscfg_unset(nullptr, from);
}

// The lock file beside the live store: a directory the store's owner keeps,
// not /tmp itself, where anyone could hold a lock of a file they planted.
std::string lock_path() {
    const char* store = std::getenv("SYSCFG_STORE");
    std::string path = store != nullptr && *store != '\0' ? store : kDefaultStore;
    std::size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    return path + kLockName;
}

vs::TimedLock lock_log() {
    std::string path = lock_path();
    // A store that keeps its files elsewhere may not have made the directory.
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0755);
    return vs::TimedLock(path.c_str(), true, kLockTimeoutMs, 0600);
}

// Mails the log once per wrap until the mail script removes its flag file.
// Writers are serialised by the log's lock, so two processes wrapping at once
// mail once; when the flag cannot be made the log is not mailed rather than
// mailed on every later wrap. Called once the log's lock is released: the
// script may take a while.
bool mail_wanted() {
    char type[8];
    if (syscfg_get(nullptr, "email_schedule_type", type, sizeof type) != 0 || std::strcmp(type, "1") != 0) return false;
    struct stat st;
    if (::lstat(kMailFlag, &st) == 0) return false;
    vs::UniqueFd flag(vs::open_output_file(kMailFlag, false));
    return flag.valid();
}

void send_log_mail() {
    const char* const argv[] = {"send_log_mail.sh", nullptr};
    vs::run_program(argv);
}

void now_text(char (&when)[32]) {
    sys_set_timezone_offset();
    time_t now = std::time(nullptr);
    char text[64];
    if (ctime_r(&now, text) == nullptr) text[0] = '\0';
    text[std::strcspn(text, "\n")] = '\0';
    vs::copy_text(when, text);
}

}  // namespace

extern "C" {

VANTOR_API int logEntryInit(router_log_entry* entry) {
    if (entry == nullptr) return 0;
    std::memset(entry, 0, sizeof *entry);
    vs::copy_text(entry->first_addr, "0.0.0.0");
    vs::copy_text(entry->second_addr, "0.0.0.0");
    vs::copy_text(entry->first_mac, "00:00:00:00:00:00");
    vs::copy_text(entry->second_mac, "00:00:00:00:00:00");
    return 0;
}

VANTOR_API int numOfLogEntry(int /*unused*/) {
    if (syscfg_init() != 0) return 0;
    int n = 0;
    read_newest_index(n);
    // Callers walk indexes 1..n; never hand them one the ring cannot hold.
    return n > kMaxEntries ? kMaxEntries : n;
}

VANTOR_API int _addLogEntry(const router_log_entry* entry) {
    if (entry == nullptr) return -1;
    const Fields fields = fields_of(*entry);
    char when[32];
    now_text(when);
    int rc = syscfg_init();
    if (rc != 0) return rc;

    bool mail = false;
    {
        vs::TimedLock lock = lock_log();
        if (!lock) return -1;
        int n = 0;
        bool recorded = read_newest_index(n);
        Stored newest;
        if (n > 0 && read_entry(n, newest) && same_event(newest.fields, fields)) {
            int count = newest.count < INT_MAX ? newest.count + 1 : INT_MAX;
            rc = write_entry(n, count, when, fields);
            int committed = syscfg_commit();
            return rc != 0 ? rc : committed;
        }

        int index = 1;
        if (recorded && n < kMaxEntries) {
            index = n + 1;
        } else if (recorded) {
            shift_down();
            index = kMaxEntries;
            mail = mail_wanted();
        }
        rc = write_entry(index, 1, when, fields);
        if (rc == 0) rc = syscfg_set(nullptr, "routerLogNum", itoa(static_cast<unsigned int>(index)));
        int committed = syscfg_commit();
        if (rc == 0) rc = committed;
    }
    if (mail) send_log_mail();
    return rc;
}

VANTOR_API int addLogEntry(const router_log_entry* entry) {
    if (entry == nullptr) return 0;
    int rc = syscfg_init();
    if (rc != 0) return rc;
    char text[16];
    unsigned int filter = 0;
    if (syscfg_get(nullptr, "logFilter", text, sizeof text) == 0)
        filter = static_cast<unsigned int>(std::strtoll(text, nullptr, 10));
    if ((filter & category_of(entry->event_type)) == 0) return 0;

    sys_set_timezone_offset();
    long long now = static_cast<long long>(std::time(nullptr));
    long long last_time = g_last_time.exchange(now);
    int last_type = g_last_type.exchange(entry->event_type);
    bool keep = now - last_time > 1 || entry->event_type != last_type || burst_exempt(entry->event_type);
    return keep ? _addLogEntry(entry) : 0;
}

VANTOR_API int clearAllLogEntry(int /*unused*/) {
    int rc = syscfg_init();
    if (rc != 0) return rc;
    {
        vs::TimedLock lock = lock_log();
        if (!lock) return -1;
        int n = 0;
        if (read_newest_index(n)) {
            char key[32];
            for (int i = 1; i <= n && i <= kMaxEntries; ++i) {
                entry_key(key, i);
                syscfg_unset(nullptr, key);
            }
        }
        syscfg_set(nullptr, "routerLogNum", "0");
    }
    router_log_entry cleared;
    logEntryInit(&cleared);
    cleared.event_type = kClearedType;
    vs::copy_text(cleared.message, kClearedMessage);
    return addLogEntry(&cleared);
}

}  // extern "C"
