// SPDX-License-Identifier: MIT
// trafficMeter: the WAN traffic totals of the last traffic period, sent once
// the traffic watch closed a period.
#ifndef TELVAR_TRAFFIC_METER_H
#define TELVAR_TRAFFIC_METER_H

#include "reports/category_row.h"

namespace telvar {

// Both arguments are unused; the signature is the report builders'.
cJSON* build_traffic_meter(dev_info* info, int update_method);
// Due while a closed period awaits its report.
bool traffic_meter_due(const DueContext& ctx);
// Lets the traffic watch start the next period.
void traffic_meter_added();

// The category's row.
constexpr ReportCategory kTrafficMeterCategory = category(kGroupDaily, "trafficMeter", build_traffic_meter)
                                                     .due_when(traffic_meter_due)
                                                     .after_added(traffic_meter_added);

}  // namespace telvar

#endif
