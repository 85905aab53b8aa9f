// SPDX-License-Identifier: MIT
// dmquery: reads and writes data-model values through libvantorshared, as a
// firmware program would; for scenarios and for looking at a running router.
//
//   dmquery get NAME...        one "NAME=VALUE" line each
//   dmquery set NAME VALUE     set and commit
//   dmquery ids TABLE.         instance numbers of a table
//   dmquery stats              requests the data-model simulator has served:
//                              "sets=N gets=N listings=N lookups=N"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dbus/dbus.h>
#include <vantorshared.h>

#include "bus_names.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: dmquery get NAME... | set NAME VALUE | ids TABLE. | stats\n");
    return 2;
}

// The simulator's counters, asked over a connection of this program's own.
int print_stats() {
    const char* config = std::getenv("CCSP_BUS_CONFIG");
    char address[512] = "";
    std::FILE* f = std::fopen(config != nullptr && *config != '\0' ? config : "/tmp/ccsp_msg.cfg", "r");
    if (f != nullptr) {
        if (std::fgets(address, sizeof address, f) == nullptr) address[0] = '\0';
        std::fclose(f);
    }
    address[std::strcspn(address, "\r\n")] = '\0';
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* conn = address[0] != '\0' ? dbus_connection_open_private(address, &err) : nullptr;
    int status = 1;
    if (conn != nullptr && dbus_bus_register(conn, &err)) {
        DBusMessage* msg =
            dbus_message_new_method_call(ccsp::kComponentName, ccsp::kComponentPath, ccsp::kSimInterface, "Stats");
        DBusMessage* reply =
            msg ? dbus_connection_send_with_reply_and_block(conn, msg, ccsp::kCallTimeoutMs, &err) : nullptr;
        dbus_uint32_t v[4] = {0, 0, 0, 0};
        if (reply != nullptr &&
            dbus_message_get_args(reply, &err, DBUS_TYPE_UINT32, &v[0], DBUS_TYPE_UINT32, &v[1], DBUS_TYPE_UINT32,
                                  &v[2], DBUS_TYPE_UINT32, &v[3], DBUS_TYPE_INVALID)) {
            std::printf("sets=%u gets=%u listings=%u lookups=%u\n", v[0], v[1], v[2], v[3]);
            status = 0;
        }
        if (reply != nullptr) dbus_message_unref(reply);
        if (msg != nullptr) dbus_message_unref(msg);
    }
    if (status != 0) std::fprintf(stderr, "dmquery: no counters from the simulator\n");
    if (conn != nullptr) {
        dbus_connection_close(conn);
        dbus_connection_unref(conn);
    }
    dbus_error_free(&err);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "stats") == 0) return print_stats();
    if (argc < 3) return usage();
    const char* cmd = argv[1];
    bool get = std::strcmp(cmd, "get") == 0;
    bool set = std::strcmp(cmd, "set") == 0 && argc == 4;
    bool ids = std::strcmp(cmd, "ids") == 0 && argc == 3;
    if (!get && !set && !ids) return usage();
    init_cosa();
    int status = 0;
    static char value[4096];
    if (get) {
        for (int i = 2; i < argc; ++i) {
            if (getStr(argv[i], value, sizeof value) == 0) {
                std::printf("%s=%s\n", argv[i], value);
            } else {
                std::fprintf(stderr, "dmquery: cannot read %s\n", argv[i]);
                status = 1;
            }
        }
    } else if (set) {
        if (setStr(argv[2], argv[3], 1) != 0) {
            std::fprintf(stderr, "dmquery: cannot set %s\n", argv[2]);
            status = 1;
        }
    } else if (getInstanceIds(argv[2], value, sizeof value) == 0) {
        std::printf("%s\n", value);
    } else {
        std::fprintf(stderr, "dmquery: cannot list %s\n", argv[2]);
        status = 1;
    }
    shutdown_cosa();
    return status;
}
