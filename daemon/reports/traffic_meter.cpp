// SPDX-License-Identifier: MIT
#include "reports/traffic_meter.h"

#include "base/json_doc.h"
#include "sampling/connectivity.h"

namespace telvar {

// Reads the shared totals as they stand at call time. A failed allocation returns null rather than
// an empty object.
cJSON* build_traffic_meter(dev_info*, int) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    cJSON_AddNumberToObject(obj.get(), "Uplink", g_traffic.uplink_total);
    cJSON_AddNumberToObject(obj.get(), "Downlink", g_traffic.downlink_total);
    return obj.release();
}

// Only the exact value 1 makes the category due. The 0 written after adding, or any other value,
// keeps it quiet.
bool traffic_meter_due(const DueContext&) { return g_traffic_report_ready == 1; }

// Clearing the flag keeps the category from being due again until the flag returns to 1.
void traffic_meter_added() { g_traffic_report_ready = 0; }

}  // namespace telvar
