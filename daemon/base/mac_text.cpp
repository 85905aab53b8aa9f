// SPDX-License-Identifier: MIT
// The daemon's own trimMacAddr, exported under that name (exported_names.list)
// so that inside the daemon it takes the place of the library's.
#include <cstddef>

#include <vantorshared.h>

// Removes every ':' and keeps at most the first 17 characters that remain.
extern "C" __attribute__((visibility("default"))) char* trimMacAddr(char* mac) {
    if (mac == nullptr) return nullptr;
    std::size_t out = 0;
    for (std::size_t in = 0; mac[in] != '\0'; ++in)
        if (mac[in] != ':' && out < 17) mac[out++] = mac[in];
    mac[out] = '\0';
    return mac;
}
