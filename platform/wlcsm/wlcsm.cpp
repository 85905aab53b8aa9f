// SPDX-License-Identifier: MIT
// Wi-Fi driver settings stand-in: answers from a KEY=VALUE file.
#include "wlcsm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kDefaultFile = "/etc/sim/nvram.txt";
// A setting's value is at most this long; a longer line is no setting.
char g_value[1024];

}  // namespace

extern "C" {

WLCSM_API char* wlcsm_nvram_get(const char* name) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) return nullptr;
    const char* path = std::getenv("WLCSM_NVRAM_FILE");
    std::FILE* f = std::fopen(path != nullptr && *path != '\0' ? path : kDefaultFile, "r");
    if (f == nullptr) return nullptr;
    std::size_t name_len = std::strlen(name);
    char line[sizeof g_value + 256];
    char* found = nullptr;
    while (found == nullptr && std::fgets(line, sizeof line, f) != nullptr) {
        std::size_t len = std::strcspn(line, "\r\n");
        bool whole = line[len] != '\0' || std::feof(f);
        if (!whole) {  // too long: skip the rest of it
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        line[len] = '\0';
        if (std::strncmp(line, name, name_len) != 0 || line[name_len] != '=') continue;
        const char* value = line + name_len + 1;
        if (std::strlen(value) >= sizeof g_value) continue;
        std::strcpy(g_value, value);
        found = g_value;
    }
    std::fclose(f);
    return found;
}

}  // extern "C"
