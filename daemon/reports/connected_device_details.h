// SPDX-License-Identifier: MIT
// connectedDeviceDetails: one entry per active host of the data model's host
// table, with its Wi-Fi link, its parental-control verdict and what device
// identification and the device database know of it. Clients of the bridged
// OpenVPN server are left out.
#ifndef TELVAR_CONNECTED_DEVICE_DETAILS_H
#define TELVAR_CONNECTED_DEVICE_DETAILS_H

#include "base/dm_table.h"
#include "config/policy.h"
#include "reports/category_row.h"

namespace telvar {

// Both arguments are unused; the signature is the report builders'.
cJSON* build_connected_device_details(dev_info* info, int update_method);

// The connType of a Layer1Interface text.
const char* connection_type(const char* interface);

// The entry of one active host row; allow is its verdict. Null when it cannot
// be built.
cJSON* connected_device_entry(TableRow& row, const char* mac, bool allow);

// The category's row.
constexpr ReportCategory kConnectedDeviceDetailsCategory =
    category(kGroupDaily, "connectedDeviceDetails", build_connected_device_details)
        .on_interval(kConnectedDeviceDetails);

}  // namespace telvar

#endif
