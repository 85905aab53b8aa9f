// SPDX-License-Identifier: MIT
#include "config/firmware_request.h"

#include <cstring>

#include "syscfg.h"

namespace telvar {

// group_pass starts at 1, so the first group-2 build carries the report; nothing is requested or
// in flight.
FirmwareRequest g_firmware_request = {0, 0, 1};

namespace {

void drop_request() {
    g_firmware_request.in_flight = 0;
    g_firmware_request.requested = 0;
}

}  // namespace

void take_fw_report_request() {
    char fw[16];
    // Only the exact value "1" counts. The key is reset to "0" and committed so the same request
    // is taken once.
    if (syscfg_get(nullptr, "aws_fw_report", fw, sizeof fw) == 0 && std::strcmp(fw, "1") == 0) {
        g_firmware_request.requested = 1;
        syscfg_set(nullptr, "aws_fw_report", "0");
        syscfg_commit();
    }
}

bool firmware_report_wanted() {
    int n = g_firmware_request.group_pass;
    // Example: after the first build group_pass is 2, so the report goes in only while requested
    // is 1.
    return n == 1 || (n > 0 && g_firmware_request.requested == 1);
}

void firmware_report_added() { g_firmware_request.in_flight = 1; }

void firmware_group_built() { ++g_firmware_request.group_pass; }

void firmware_report_published() {
    // With no report in flight, a publish leaves the request and the store alone.
    if (!g_firmware_request.in_flight) return;
    drop_request();
    syscfg_set(nullptr, "aws_fw_report_done", "1");
    syscfg_commit();
}

void firmware_report_given_up() {
    if (g_firmware_request.in_flight) drop_request();
}

}  // namespace telvar
