// SPDX-License-Identifier: MIT
#include "cycle/report_categories.h"

#include <iterator>

#include "config/policy.h"
#include "config/settings.h"
#include "reports/alarm_documents.h"
#include "reports/connected_device.h"
#include "reports/connected_device_details.h"
#include "reports/fw_upgrade_analytics.h"
#include "reports/internet_disconn_event.h"
#include "reports/kernel_reboot.h"
#include "reports/media_device.h"
#include "reports/mintel.h"
#include "reports/router_config.h"
#include "reports/router_info.h"
#include "reports/traffic_meter.h"
#include "reports/wifi_analytics.h"

namespace telvar {

// In document order: group by group, and within a group as the documents list them.
constexpr ReportCategory kReportCategories[] = {
    kKernelRebootCategory,  kRouterInfoCategory,  kInternetDisconnEventCategory, kRouterConfigCategory,
    kMintelCategory,        kMediaDeviceCategory, kConnectedDeviceCategory,      kConnectedDeviceDetailsCategory,
    kTrafficMeterCategory,  kCpuAlarmCategory,    kMemoryAlarmCategory,          kFwUpgradeAnalyticsCategory,
    kWifiAnalyticsCategory,
};
const std::size_t kReportCategoryCount = std::size(kReportCategories);

namespace {

constexpr bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// Documents list their categories group by group.
constexpr bool grouped_in_order() {
    for (std::size_t i = 1; i < std::size(kReportCategories); ++i)
        if (kReportCategories[i].group < kReportCategories[i - 1].group) return false;
    return true;
}

// A category with a policy entry goes by that entry's key. (Function
// addresses are no constants under the sanitizers: the due rules are checked
// by a test.)
constexpr bool policy_rows_sound() {
    for (const ReportCategory& c : kReportCategories) {
        if (c.group < 0 || c.group >= kReportGroupCount) return false;
        if (c.policy < -1 || c.policy >= kPolicyCategoryCount) return false;
        if (c.policy >= 0 && !same_text(c.key, kPolicyKeys[c.policy].key)) return false;
        if ((c.flags & kOnInterval) != 0 && c.policy < 0) return false;
    }
    return true;
}

constexpr bool keys_unique() {
    for (std::size_t i = 0; i < std::size(kReportCategories); ++i)
        for (std::size_t j = i + 1; j < std::size(kReportCategories); ++j)
            if (same_text(kReportCategories[i].key, kReportCategories[j].key)) return false;
    return true;
}

static_assert(grouped_in_order(), "categories are listed group by group");
static_assert(policy_rows_sound(), "a category's policy entry matches its key");
static_assert(keys_unique(), "one row per category");

}  // namespace

void mark_first_reports_pending() {
    for (const ReportCategory& c : kReportCategories)
        if (c.policy >= 0) g_policy.entries[c.policy].first_pending = 1;
}

}  // namespace telvar
