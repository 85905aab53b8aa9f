// SPDX-License-Identifier: MIT
// The QoS device table: one configuration-store key per entry, numbered from 1.
#include "vantorshared/qos_table.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"
#include "syscfg.h"

// Keeps a table of per-device QoS records in the configuration store, one text entry under
// "iqos_dev_N" for each N from 1 to the count stored under its own key. Readers go through
// GetQosDevNum, which clamps that count, then read an entry's text and parse it into the caller's
// record. Writers keep the entries packed: a delete shifts every later key down by one, and an add
// first drops any entry with the same MAC, and entry 1 when the table is full, then appends at
// count + 1. Each write path ends with syscfg_commit. The asserts hold the record's layout fixed,
// with second_number stored before first_number.
static_assert(offsetof(QosDevEntry, mac) == 0, "mac offset");
static_assert(offsetof(QosDevEntry, second_number) == 8, "second_number offset");
static_assert(offsetof(QosDevEntry, first_number) == 12, "first_number offset");
static_assert(offsetof(QosDevEntry, third_number) == 16, "third_number offset");
static_assert(offsetof(QosDevEntry, fourth_number) == 20, "fourth_number offset");
static_assert(offsetof(QosDevEntry, label) == 24, "label offset");
static_assert(sizeof(QosDevEntry) == 24 + QOS_DEV_LABEL_SIZE, "entry size");

namespace {

constexpr char kCountKey[] = "qosDevCount";
// A stored entry holds at most 127 characters.
constexpr std::size_t kEntryTextSize = 128;
// Moving entries copies whatever a key holds, uncut.
constexpr std::size_t kMoveBufferSize = 1024;

struct EntryKey {
    // Index 3 gives "iqos_dev_3"; 24 bytes hold the prefix and any int.
    explicit EntryKey(int index) { vs::format_text(text, sizeof text, "iqos_dev_%d", index); }
    char text[24];
};

bool read_entry_text(int index, char (&text)[kEntryTextSize]) {
    return syscfg_get(nullptr, EntryKey(index).text, text, sizeof text) == 0;
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly twelve hex digits with no separators; a short text fails at its terminator, so nothing
// past it is read.
bool parse_mac(const char* text, unsigned char mac[6]) {
    for (int i = 0; i < 6; ++i) {
        int hi = hex_digit(static_cast<unsigned char>(text[2 * i]));
        if (hi < 0) return false;
        int lo = hex_digit(static_cast<unsigned char>(text[2 * i + 1]));
        if (lo < 0) return false;
        mac[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

// One ":<number>" field; advances p past it.
bool parse_number(const char*& p, int32_t& out) {
    if (*p != ':') return false;
    ++p;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    p = end;
    return true;
}

// "MMMMMMMMMMMM:first:second:third:fourth:label". The record is written only
// when the whole text parses, so that an unreadable entry changes nothing.
bool parse_entry(const char* text, QosDevEntry& entry, bool with_label) {
    QosDevEntry parsed{};
    if (!parse_mac(text, parsed.mac)) return false;
    // The numbers start right after the twelve hex digits.
    const char* p = text + 12;
    if (!parse_number(p, parsed.first_number) || !parse_number(p, parsed.second_number) ||
        !parse_number(p, parsed.third_number) || !parse_number(p, parsed.fourth_number))
        return false;
    // The label runs to the first blank or the end and is cut to the field by copy_text_n; with
    // false the caller's label is left as it was.
    if (with_label) {
        if (*p != ':') return false;
        ++p;
        std::size_t n = 0;
        while (p[n] != '\0' && !std::isspace(static_cast<unsigned char>(p[n]))) ++n;
        vs::copy_text_n(parsed.label, sizeof parsed.label, p, n);
        std::memcpy(entry.label, parsed.label, sizeof entry.label);
    }
    std::memcpy(entry.mac, parsed.mac, sizeof entry.mac);
    entry.first_number = parsed.first_number;
    entry.second_number = parsed.second_number;
    entry.third_number = parsed.third_number;
    entry.fourth_number = parsed.fourth_number;
    return true;
}

// Only stores the count; every caller commits afterwards.
void store_count(int count) {
    char text[16];
    vs::format_text(text, sizeof text, "%d", count);
    syscfg_set(nullptr, kCountKey, text);
}

}  // namespace

extern "C" {

VANTOR_API int GetQosDevNum(void) {
    char text[16];
    if (syscfg_get(nullptr, kCountKey, text, sizeof text) != 0) return 0;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // Trailing text is accepted, so "5x" reads as 5; a missing or negative count reads as 0.
    if (end == text || errno == ERANGE || v < 0 || v > INT_MAX) return 0;
    // A count past the table (a corrupt store) would make every lookup walk
    // billions of missing keys.
    return v > QOS_DEV_MAX_ENTRIES ? QOS_DEV_MAX_ENTRIES : static_cast<int>(v);
}

VANTOR_API int GetQosDevEntryByIndex(int index, QosDevEntry* entry) {
    if (entry == nullptr || index < 1 || index > GetQosDevNum()) return -1;
    char text[kEntryTextSize];
    if (!read_entry_text(index, text)) return -1;
    return parse_entry(text, *entry, false) ? 0 : -1;
}

// Linear scan from 1 that returns the first match; a missing entry or one whose MAC does not parse
// is skipped.
VANTOR_API int FindQosDevIndexByMac(const unsigned char* mac) {
    if (mac == nullptr) return -1;
    int count = GetQosDevNum();
    for (int i = 1; i <= count; ++i) {
        char text[kEntryTextSize];
        unsigned char stored[6];
        if (read_entry_text(i, text) && parse_mac(text, stored) && std::memcmp(stored, mac, 6) == 0) return i;
    }
    return -1;
}

VANTOR_API int GetQosDevEntryByMac(const unsigned char* mac, QosDevEntry* entry) {
    if (entry == nullptr) return -1;
    int index = FindQosDevIndexByMac(mac);
    if (index < 1) return -1;
    char text[kEntryTextSize];
    if (!read_entry_text(index, text)) return -1;
    // Unlike the lookup by index, this one also fills the label.
    return parse_entry(text, *entry, true) ? 0 : -1;
}

VANTOR_API int DeleteQosDevEntry(int index) {
    int count = GetQosDevNum();
    // Entry 0 does not exist: shifting from it would drop entry 1 instead.
    if (index < 1 || index > count) return -1;
    // Deleting 2 of 4: key 2 takes key 3, key 3 takes key 4, then key 4 is removed and the count
    // becomes 3. When index equals count the loop does nothing.
    for (int k = index; k < count; ++k) {
        char text[kMoveBufferSize];
        if (syscfg_get(nullptr, EntryKey(k + 1).text, text, sizeof text) == 0)
            syscfg_set(nullptr, EntryKey(k).text, text);
        else syscfg_unset(nullptr, EntryKey(k).text);  // a gap moves down as a gap
    }
    syscfg_unset(nullptr, EntryKey(count).text);
    store_count(count - 1);
    syscfg_commit();
    return 0;
}

VANTOR_API int AddQosDevEntry(const QosDevEntry* entry) {
    if (entry == nullptr) return -1;
    int existing = FindQosDevIndexByMac(entry->mac);
    // Readding a MAC moves its entry to the end; the results of these deletes are not checked.
    if (existing > 0) DeleteQosDevEntry(existing);
    // A full table drops entry 1, the oldest, to make room.
    if (GetQosDevNum() >= QOS_DEV_MAX_ENTRIES) DeleteQosDevEntry(1);

    int index = GetQosDevNum() + 1;
    // The caller's label need not be terminated within its field.
    int label_len = static_cast<int>(strnlen(entry->label, sizeof entry->label));
    char text[kEntryTextSize];
    const unsigned char* m = entry->mac;
    // Written in the layout parse_entry reads: a second number of 5 is written "05" and read back
    // as 5, and a label holding a blank is cut there on reading.
    vs::format_text(text, sizeof text, "%02X%02X%02X%02X%02X%02X:%d:%02d:%d:%d:%.*s", m[0], m[1], m[2], m[3], m[4],
                    m[5], static_cast<int>(entry->first_number), static_cast<int>(entry->second_number),
                    static_cast<int>(entry->third_number), static_cast<int>(entry->fourth_number), label_len,
                    entry->label);
    syscfg_set(nullptr, EntryKey(index).text, text);
    store_count(index);
    syscfg_commit();
    // Returns the new entry's index.
    return index;
}

}  // extern "C"
