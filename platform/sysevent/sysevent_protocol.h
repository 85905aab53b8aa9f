// SPDX-License-Identifier: MIT
// The line protocol between the event clients and the server. One request or
// reply per line; values escape "\\" and newlines so a line is always whole.
//   HELLO <version> <client>   -> TOKEN <n>
//   GET <name>                 -> VAL <escaped value>
//   SET <name> <escaped value> -> OK
//   anything wrong             -> ERR <reason>
#ifndef PLATFORM_SYSEVENT_PROTOCOL_H
#define PLATFORM_SYSEVENT_PROTOCOL_H

#include <cstddef>
#include <string>

namespace sysevent {

constexpr unsigned short kDefaultPort = 52367;
constexpr std::size_t kMaxLine = 8192;
constexpr std::size_t kMaxName = 255;

inline bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxName) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

inline std::string escape(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

inline std::string unescape(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out += (n == 'n') ? '\n' : (n == 'r') ? '\r' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

}  // namespace sysevent

#endif
