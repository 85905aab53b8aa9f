// SPDX-License-Identifier: MIT
// One line of `conntrack -L` as the port checks read it: the session's
// protocol, the source address and port of its original direction, and the
// destination addresses of both directions, each taken as a whole field so
// that an address is compared exactly, never as a prefix or a pattern.
// Internal to the library (and its fuzz target): no name is exported.
#ifndef VANTOR_CONNTRACK_SESSION_H
#define VANTOR_CONNTRACK_SESSION_H

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"

namespace vs_conntrack {

constexpr std::size_t kAddressSize = 64;
// The checks always read a session from its first 255 characters.
constexpr std::size_t kParsedLength = 255;
// A line carries two destinations (original and reply); a few more are kept
// for the odd listing that repeats one.
constexpr int kMaxDestinations = 4;

struct Session {
    bool tcp_or_udp = false;  // the line names tcp or udp anywhere
    bool tcp = false;         // its first 255 characters name tcp: "TCP", else "UDP"
    char src[kAddressSize] = "";
    int sport = 0;
    int destination_count = 0;
    char destinations[kMaxDestinations][kAddressSize] = {};
};

inline bool is_field_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

inline bool contains(const char* text, std::size_t len, const char* word) {
    std::size_t wlen = std::strlen(word);
    for (std::size_t i = 0; i + wlen <= len; ++i)
        if (std::memcmp(text + i, word, wlen) == 0) return true;
    return false;
}

// The value of the first field "key=value" within len characters; false when
// there is none or it does not fit.
inline bool field_value(const char* text, std::size_t len, const char* key, char* out, std::size_t size) {
    std::size_t klen = std::strlen(key);
    for (std::size_t i = 0; i < len;) {
        while (i < len && is_field_blank(text[i])) ++i;
        std::size_t start = i;
        while (i < len && !is_field_blank(text[i])) ++i;
        if (i - start > klen && std::memcmp(text + start, key, klen) == 0)
            return vs::copy_text_n(out, size, text + start + klen, i - start - klen);
    }
    return false;
}

// A port as the checks take it: decimal digits, the whole field.
inline bool port_value(const char* text, int& out) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Reads one line (len characters, not terminated, may hold NUL bytes). False
// when it has no source address or port in its first 255 characters.
inline bool parse_session(const char* line, std::size_t len, Session& out) {
    out = Session();
    out.tcp_or_udp = contains(line, len, "tcp") || contains(line, len, "udp");
    for (std::size_t i = 0; i < len && out.destination_count < kMaxDestinations;) {
        while (i < len && is_field_blank(line[i])) ++i;
        std::size_t start = i;
        while (i < len && !is_field_blank(line[i])) ++i;
        if (i - start > 4 && std::memcmp(line + start, "dst=", 4) == 0 &&
            vs::copy_text_n(out.destinations[out.destination_count], kAddressSize, line + start + 4, i - start - 4))
            ++out.destination_count;
    }
    std::size_t head = len < kParsedLength ? len : kParsedLength;
    out.tcp = contains(line, head, "tcp");
    char sport[32];
    return field_value(line, head, "src=", out.src, sizeof out.src) &&
           field_value(line, head, "sport=", sport, sizeof sport) && port_value(sport, out.sport);
}

// Whether one of the session's destinations is exactly addr.
inline bool goes_to(const Session& s, const char* addr) {
    for (int i = 0; i < s.destination_count; ++i)
        if (std::strcmp(s.destinations[i], addr) == 0) return true;
    return false;
}

}  // namespace vs_conntrack

#endif
