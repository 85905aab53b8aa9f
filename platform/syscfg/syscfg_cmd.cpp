// SPDX-License-Identifier: MIT
// syscfg: shell access to the configuration store.
#include <cstdio>
#include <cstring>

#include "syscfg.h"

namespace {

// Exit status is 2 for misuse, 1 for a store failure and 0 on success.
int usage() {
    std::fprintf(stderr, "usage: syscfg get KEY | set KEY VALUE | set_encrypt KEY VALUE | unset KEY | commit\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (syscfg_init() != 0) {
        std::fprintf(stderr, "syscfg: store not available\n");
        return 1;
    }
    const char* cmd = argv[1];
    if (std::strcmp(cmd, "get") == 0 && argc == 3) {
        // The buffer is static to keep 64 KiB off the stack; longer values are cut to 65535
        // characters.
        static char value[65536];
        if (syscfg_get(nullptr, argv[2], value, sizeof value) != 0) return 1;
        std::printf("%s\n", value);
        return 0;
    }
    // "set KEY" without a value stores an empty string. The namespace is passed as null, so KEY
    // may carry its own "ns::" prefix.
    if (std::strcmp(cmd, "set") == 0 && (argc == 3 || argc == 4))
        return syscfg_set(nullptr, argv[2], argc == 4 ? argv[3] : "") == 0 ? 0 : 1;
    // A value the store keeps encrypted, as syscfg_set_encrypt writes it.
    if (std::strcmp(cmd, "set_encrypt") == 0 && argc == 4)
        return syscfg_set_encrypt(nullptr, argv[2], argv[3]) == 0 ? 0 : 1;
    if (std::strcmp(cmd, "unset") == 0 && argc == 3) return syscfg_unset(nullptr, argv[2]) == 0 ? 0 : 1;
    if (std::strcmp(cmd, "commit") == 0 && argc == 2) return syscfg_commit() == 0 ? 0 : 1;
    return usage();
}
