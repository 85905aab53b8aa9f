#include "reports/fw_upgrade_analytics.h"

#include "firmware_request.h"

namespace telvar {

bool fw_upgrade_analytics_due(const DueContext&) { return firmware_report_wanted(); }

void fw_upgrade_analytics_added() { firmware_report_added(); }

}  // namespace telvar
