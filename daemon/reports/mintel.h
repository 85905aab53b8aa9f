// SPDX-License-Identifier: MIT
// mintel: whether USB storage is attached and whether a USB printer is served
// through the NetUSB driver, each sent when it changed.
#ifndef TELVAR_MINTEL_H
#define TELVAR_MINTEL_H

#include "config/policy.h"
#include "reports/category_row.h"

namespace telvar {

// The object for a number of storage devices found by the last scan; sets
// mintel_item_count.
cJSON* mintel_object(dev_info* info, int update_method, int storage_count);
cJSON* build_mintel_state(dev_info* info, int update_method);

inline bool mintel_items(const dev_info* i) { return i->mintelbackup.mintel_item_count != 0; }
// USB storage is reported only where the router shares it.
inline bool storage_shared(const dev_info* i) { return i->feature_smbd != 0; }

// The category's row.
constexpr ReportCategory kMintelCategory = category(kGroupDaily, "mintel", build_mintel_state)
                                               .on_interval(kMintel)
                                               .only_when(storage_shared)
                                               .items_when(mintel_items);

}  // namespace telvar

#endif
