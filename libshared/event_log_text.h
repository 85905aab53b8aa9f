// SPDX-License-Identifier: MIT
// The text an event-log entry is stored as in the configuration store:
// "count|time|addr|port|addr|port|mac|mac|message". Other programs write and
// edit the store, so the reader takes any text. Internal to the library (and
// its fuzz target): no name is exported.
#ifndef VANTOR_EVENT_LOG_TEXT_H
#define VANTOR_EVENT_LOG_TEXT_H

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "bounded_copy.h"

namespace vs_event_log {

struct Fields {
    char first_addr[64];
    int first_port;
    char second_addr[64];
    int second_port;
    char first_mac[64];
    char second_mac[64];
    char message[512];
};

struct Stored {
    int count = 0;
    Fields fields{};
};

inline bool parse_int(const char* text, long min, long max, long& out) {
    if (*text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

// Splits "count|time|addr|port|addr|port|mac|mac|message". Empty fields are
// fields too; the message is the rest of the text.
inline bool parse_stored(char* text, Stored& out) {
    char* field[9];
    int n = 0;
    field[n++] = text;
    for (char* p = text; *p != '\0' && n < 9; ++p) {
        if (*p == '|') {
            *p = '\0';
            field[n++] = p + 1;
        }
    }
    if (n < 9) return false;
    long count = 0, port1 = 0, port2 = 0;
    if (!parse_int(field[0], 0, INT_MAX, count) || !parse_int(field[3], INT_MIN, INT_MAX, port1) ||
        !parse_int(field[5], INT_MIN, INT_MAX, port2))
        return false;
    out.count = static_cast<int>(count);
    out.fields.first_port = static_cast<int>(port1);
    out.fields.second_port = static_cast<int>(port2);
    vs::copy_text(out.fields.first_addr, field[2]);
    vs::copy_text(out.fields.second_addr, field[4]);
    vs::copy_text(out.fields.first_mac, field[6]);
    vs::copy_text(out.fields.second_mac, field[7]);
    vs::copy_text(out.fields.message, field[8]);
    return true;
}

}  // namespace vs_event_log

#endif
