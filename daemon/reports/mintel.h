// SPDX-License-Identifier: MIT
// mintel: whether USB storage is attached and whether a USB printer is served
// through the NetUSB driver, each sent when it changed.
#ifndef TELVAR_MINTEL_H
#define TELVAR_MINTEL_H

#include "reports/builders.h"

namespace telvar {

// The object for a number of storage devices found by the last scan; sets
// mintel_item_count.
cJSON* mintel_object(dev_info* info, int update_method, int storage_count);
cJSON* build_mintel_state(dev_info* info, int update_method);

}  // namespace telvar

#endif
