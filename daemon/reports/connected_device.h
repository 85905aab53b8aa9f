// SPDX-License-Identifier: MIT
// connectedDevice: client counts by connection type (wired, wireless with its
// bands, VPN), in full or only where a count changed since the last report.
#ifndef TELVAR_CONNECTED_DEVICE_H
#define TELVAR_CONNECTED_DEVICE_H

#include "reports/builders.h"

namespace telvar {

// The array of entries (possibly empty); sets connected_device_entries.
// update_method 1 reports every entry.
cJSON* build_connected_device(dev_info* info, int update_method);

}  // namespace telvar

#endif
