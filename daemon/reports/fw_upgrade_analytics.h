// SPDX-License-Identifier: MIT
// firmwareUpgradeAnalytics: the firmware check and upgrade report, sent in the
// first group-2 document of a run and on request.
#ifndef TELVAR_FW_UPGRADE_ANALYTICS_H
#define TELVAR_FW_UPGRADE_ANALYTICS_H

#include <cstddef>
#include <ctime>
#include <string>

#include "reports/category_row.h"

namespace telvar {

// Files the report reads: the firmware version as the configuration
// database gives it, the image's own version file, the upgrade log.
struct FwReportFiles {
    const char* version;
    const char* image_version;
    const char* upgrade_log;
};
extern const FwReportFiles kFwReportFiles;

// The upgrade log carries fewer characters than this.
constexpr std::size_t kFwLogLimit = 10240;
// Lines are taken in pieces of at most these sizes less one, as fgets takes them.
constexpr std::size_t kFwLogLine = 512;
constexpr std::size_t kFwVersionLine = 128;
// A version file is a line or two: no more of it is read.
constexpr std::size_t kFwVersionFileCap = 4096;

// "2025_2.3_9:5:3": year, month, day, hours, minutes, seconds without leading zeros.
void format_fw_checked_date(const struct tm& tm, char* out, std::size_t size);
// The version in a version file's text: its second line, else its first.
std::string fw_version_from(const char* text);
// The version from the first file that opens (a regular file only).
void read_fw_version(const char* path, const char* fallback, char* out, std::size_t size);
// The upgrade log's lines joined unchanged, stopping before the line that
// would bring it to kFwLogLimit characters.
std::string fw_upgrade_log_from(const char* text);
std::string read_fw_upgrade_log(const char* path);

// The object of a manual or automatic check, the version and log read from
// the files, the current time as the check date when the store has none.
cJSON* fw_upgrade_analytics_object(bool manual, const FwReportFiles& files, time_t now);
cJSON* build_fw_upgrade_analytics(dev_info* info, int update_method);

bool fw_upgrade_analytics_due(const DueContext& ctx);
// Marks the report in flight until its document is published or given up.
void fw_upgrade_analytics_added();

// The category's row.
constexpr ReportCategory kFwUpgradeAnalyticsCategory =
    category(kGroupAlarm, "firmwareUpgradeAnalytics", build_fw_upgrade_analytics)
        .due_when(fw_upgrade_analytics_due)
        .after_added(fw_upgrade_analytics_added);

}  // namespace telvar

#endif
