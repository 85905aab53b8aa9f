// SPDX-License-Identifier: MIT
// sysevent: shell access to the event values.
//   sysevent get NAME | sysevent set NAME [VALUE]
// The server port is 52367 unless SYSEVENT_PORT says otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sysevent.h"
#include "sysevent_protocol.h"

// Request errors and an unreachable server exit with 1, a bad command line with 2.
int main(int argc, char** argv) {
    // "get" takes exactly a name; "set" takes a name and an optional value, and a missing value
    // stores the empty string.
    if (argc < 3 || (std::strcmp(argv[1], "get") == 0 && argc != 3) || (std::strcmp(argv[1], "set") == 0 && argc > 4) ||
        (std::strcmp(argv[1], "get") != 0 && std::strcmp(argv[1], "set") != 0)) {
        std::fprintf(stderr, "usage: sysevent get NAME | sysevent set NAME [VALUE]\n");
        return 2;
    }
    unsigned short port = sysevent::kDefaultPort;
    // A setting that strtol reads as outside 1 to 65535 leaves the default port, which
    // sysevent_open then checks against SYSEVENT_PORT by its own rule.
    if (const char* p = std::getenv("SYSEVENT_PORT")) {
        long v = std::strtol(p, nullptr, 10);
        if (v > 0 && v < 65536) port = static_cast<unsigned short>(v);
    }
    token_t token = 0;
    int fd = sysevent_open("127.0.0.1", port, 1, "sysevent_cmd", &token);
    if (fd <= 0) {
        std::fprintf(stderr, "sysevent: server not reachable\n");
        return 1;
    }
    int rc;
    if (std::strcmp(argv[1], "get") == 0) {
        // Static storage keeps this kMaxLine-byte buffer off the stack; a longer value prints cut
        // to kMaxLine - 1 characters.
        static char value[sysevent::kMaxLine];
        rc = sysevent_get(fd, token, argv[2], value, sizeof value);
        if (rc == 0) std::printf("%s\n", value);
    } else {
        rc = sysevent_set(fd, token, argv[2], argc == 4 ? argv[3] : "", 0);
    }
    sysevent_close(fd, token);
    return rc == 0 ? 0 : 1;
}
