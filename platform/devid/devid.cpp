// SPDX-License-Identifier: MIT
// Device-identification stand-in: the calls the daemon makes at start, and
// the per-client lookups answering from a table file.
//
// Table lines (blank lines and "#" comments are skipped):
//   MAC FIELD VALUE   FIELD one of name, model, type, customized, agent,
//                     fingerprint, vendor, brand, os, osver, autotype; the
//                     VALUE is the rest of the line, where "\xHH" stands for
//                     one byte and "\\" for a backslash
//   typeid ID TYPE    the identifier of a device type text
// MACs match without regard to case. The file is read again when it changes.
#include "devid.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

// These checks pin device_info_record_t to the size and field offsets that devid.h states, so a
// change to any array length fails the build instead of silently shifting every later field.
static_assert(sizeof(device_info_record_t) == 1408, "device record layout");
static_assert(offsetof(device_info_record_t, dhcp_fingerprint) == 256 &&
                  offsetof(device_info_record_t, mac_vendor) == 512 && offsetof(device_info_record_t, brand) == 832 &&
                  offsetof(device_info_record_t, os_name) == 928 && offsetof(device_info_record_t, os_version) == 960 &&
                  offsetof(device_info_record_t, device_type) == 1057,
              "device record offsets");

namespace {

constexpr const char* kDefaultTable = "/etc/sim/devid.txt";

// Holds one parsed table file. The path, size and mtime identify which version of the file was
// parsed. The initial size of -1 and the empty path differ from any successful stat, so the first
// lookup always loads.
struct Table {
    std::map<std::string, std::map<std::string, std::string>> devices;  // lower-case MAC -> field -> value
    std::map<std::string, int> type_ids;
    std::string path;
    struct timespec mtime = {0, 0};
    off_t size = -1;
};

Table g_table;

std::string lower(std::string s) {
    // The cast to unsigned char keeps bytes above 0x7f from reaching tolower as negative values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A pair of backslashes becomes one backslash, and a backslash, 'x' and two hex digits become one
// byte. Anything else is copied as written. For example, a trailing "\x4" with too few digits, or
// "\q", stays literal.
std::string unescape(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x' && hex_digit(in[i + 2]) >= 0 &&
                   hex_digit(in[i + 3]) >= 0) {
            out += static_cast<char>(hex_digit(in[i + 2]) * 16 + hex_digit(in[i + 3]));
            i += 3;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Rebuilds both maps from scratch. A line needs at least two words. A later line for the same MAC
// and field, or for the same type text, overwrites the earlier one. Example: "typeid 7 Smart TV"
// gives type_ids["Smart TV"] = 7, and "AA:BB:CC:DD:EE:FF name Den" gives
// devices["aa:bb:cc:dd:ee:ff"]["name"] = "Den". FIELD is matched case-sensitively.
void load(Table& t, const std::string& text) {
    t.devices.clear();
    t.type_ids.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return so files with CRLF line endings parse the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string first, second;
        if (!(words >> first) || first[0] == '#' || !(words >> second)) continue;
        std::string rest;
        std::getline(words, rest);
        // Only the blanks between the second word and the value are stripped; trailing blanks stay
        // part of the value.
        std::size_t b = rest.find_first_not_of(" \t");
        rest = b == std::string::npos ? "" : rest.substr(b);
        if (first == "typeid") {
            // A non-numeric ID parses as 0 through atoi, which callers cannot tell apart from an
            // unknown type.
            t.type_ids[unescape(rest)] = std::atoi(second.c_str());
        } else {
            t.devices[lower(first)][second] = unescape(rest);
        }
    }
}

// The table as the file now holds it.
const Table& table() {
    // The environment is read on every call, so changing DEVID_TABLE switches files at the next
    // lookup.
    const char* env = std::getenv("DEVID_TABLE");
    std::string path = env != nullptr && *env != '\0' ? env : kDefaultTable;
    struct stat st;
    // A missing file answers as an empty table. The reset also clears the path and size, so a file
    // that reappears is loaded again.
    if (stat(path.c_str(), &st) != 0) {
        g_table = Table();
        return g_table;
    }
    // A reload is triggered by any difference in path, size or modification time, down to the
    // nanosecond.
    if (path != g_table.path || st.st_size != g_table.size || st.st_mtim.tv_sec != g_table.mtime.tv_sec ||
        st.st_mtim.tv_nsec != g_table.mtime.tv_nsec) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        load(g_table, text.str());
        g_table.path = path;
        g_table.size = st.st_size;
        g_table.mtime = st.st_mtim;
    }
    return g_table;
}

// Returns nullptr for a null MAC, an unknown MAC or an absent field. The pointer refers into
// g_table and stays valid only until table() next reloads.
const std::string* field_of(const char* mac, const char* field) {
    if (mac == nullptr) return nullptr;
    const Table& t = table();
    auto d = t.devices.find(lower(mac));
    if (d == t.devices.end()) return nullptr;
    auto f = d->second.find(field);
    return f == d->second.end() ? nullptr : &f->second;
}

void copy_to(char* buf, std::size_t size, const std::string& value) {
    if (size == 0) return;
    // Copies at most size - 1 bytes and always terminates. For example, "Phone" into a buffer of
    // size 4 gives "Pho".
    std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
}

int answer(const char* mac, const char* field, char* buf, int size) {
    const std::string* v = field_of(mac, field);
    // On failure buf is left untouched.
    if (v == nullptr || buf == nullptr || size <= 0) return -1;
    copy_to(buf, static_cast<std::size_t>(size), *v);
    return 0;
}

}  // namespace

extern "C" {

DEVID_API int gUseCacheOnly = 0;

// There is nothing to start: the table is read lazily at the first lookup.
DEVID_API int ravx_init(void) { return 0; }
DEVID_API int pym_init(void) { return 0; }

DEVID_API int pym_getDeviceNameByPriority(const char* mac, char* buf, int size) {
    return answer(mac, "name", buf, size);
}

DEVID_API int pym_getDeviceModelByPriority(const char* mac, char* buf, int size) {
    return answer(mac, "model", buf, size);
}

DEVID_API int pym_getDeviceTypeByPriority(const char* mac, char* buf, int size) {
    return answer(mac, "type", buf, size);
}

DEVID_API int pym_customizationType(const char* mac) {
    const std::string* v = field_of(mac, "customized");
    // Only a value whose atoi is non-zero counts: "1" gives 1, while "0" and "yes" both give 0.
    return v != nullptr && std::atoi(v->c_str()) != 0 ? 1 : 0;
}

DEVID_API int get_halden_device_id(const char* type, int len) {
    if (type == nullptr || len < 0) return 0;
    const Table& t = table();
    // strnlen stops at len or at the first zero byte, so type need not be terminated. For example,
    // "TVx" with len 2 looks up "TV".
    auto it = t.type_ids.find(std::string(type, strnlen(type, static_cast<std::size_t>(len))));
    return it == t.type_ids.end() ? 0 : it->second;
}

DEVID_API int get_device_info_by_mac(device_info_record_t* record, const char* mac) {
    if (record == nullptr) return -1;
    // The record is zeroed first, so fields with no table entry read as empty strings. Each of the
    // seven fields is filled independently and cut to its array size. The result is 0 if at least
    // one field was found.
    std::memset(record, 0, sizeof *record);
    struct Field {
        const char* name;
        char* buf;
        std::size_t size;
    } fields[] = {
        {"agent", record->user_agent, sizeof record->user_agent},
        {"fingerprint", record->dhcp_fingerprint, sizeof record->dhcp_fingerprint},
        {"vendor", record->mac_vendor, sizeof record->mac_vendor},
        {"brand", record->brand, sizeof record->brand},
        {"os", record->os_name, sizeof record->os_name},
        {"osver", record->os_version, sizeof record->os_version},
        {"autotype", record->device_type, sizeof record->device_type},
    };
    bool known = false;
    for (const Field& f : fields) {
        const std::string* v = field_of(mac, f.name);
        if (v == nullptr) continue;
        copy_to(f.buf, f.size, *v);
        known = true;
    }
    return known ? 0 : -1;
}

}  // extern "C"
