// SPDX-License-Identifier: MIT
// connectedDevice: client counts by connection type (wired, wireless with its
// bands, VPN), in full or only where a count changed since the last report.
#ifndef TELVAR_CONNECTED_DEVICE_H
#define TELVAR_CONNECTED_DEVICE_H

#include "config/policy.h"
#include "reports/category_row.h"

namespace telvar {

// The array of entries (possibly empty); sets connected_device_entries.
// update_method 1 reports every entry.
cJSON* build_connected_device(dev_info* info, int update_method);

inline bool connected_entries(const dev_info* i) { return i->connected.connected_device_entries != 0; }

// The category's row.
constexpr ReportCategory kConnectedDeviceCategory = category(kGroupDaily, "connectedDevice", build_connected_device)
                                                        .on_interval(kConnectedDevice)
                                                        .items_when(connected_entries);

}  // namespace telvar

#endif
