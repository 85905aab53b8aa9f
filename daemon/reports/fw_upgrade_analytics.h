// firmwareUpgradeAnalytics: the firmware check and upgrade report, sent in the
// first group-2 document of a run and on request.
#ifndef TELVAR_FW_UPGRADE_ANALYTICS_H
#define TELVAR_FW_UPGRADE_ANALYTICS_H

#include "reports/builders.h"

namespace telvar {

bool fw_upgrade_analytics_due(const DueContext& ctx);
// Marks the report in flight until its document is published or given up.
void fw_upgrade_analytics_added();

}  // namespace telvar

#endif
