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

namespace {

bool router_info_items(const dev_info* i) { return i->routerinfo_item_count != 0; }
bool router_config_items(const dev_info* i) { return i->routerconfigbackup.routerconfig_item_count != 0; }
bool mintel_items(const dev_info* i) { return i->mintelbackup.mintel_item_count != 0; }
bool media_changed(const dev_info* i) { return i->mediadevicebackup.mediadevice_changed != 0; }
bool connected_entries(const dev_info* i) { return i->connected.connected_device_entries != 0; }
bool wifi_sections(const dev_info* i) { return i->wifianalyticbackup.wifi_analytics_sections != 0; }

// USB storage is reported only where the router shares it.
bool storage_shared(const dev_info* i) { return i->feature_smbd != 0; }
bool wifi_analytics_on(const dev_info*) { return g_policy.wifi_analytics_off == 0; }

}  // namespace

// A category whose builder has not arrived yet has none and is never added.
constexpr ReportCategory kReportCategories[] = {
    {kGroupBoot, "kernelReboot", kKernelReboot, build_kernel_reboot, kernel_reboot_due, nullptr, nullptr, nullptr, 0},
    {kGroupDaily, "routerInfo", kRouterInfo, build_router_info, due_by_interval, nullptr, router_info_items, nullptr,
     kLeader},
    {kGroupDaily, "InternetDisconnEvent", -1, build_internet_disconn_event, due_with_leader, nullptr, nullptr, nullptr,
     0},
    {kGroupDaily, "routerConfig", kRouterConfig, build_router_config, due_by_interval, nullptr, router_config_items,
     nullptr, 0},
    {kGroupDaily, "mintel", kMintel, build_mintel_state, due_by_interval, storage_shared, mintel_items, nullptr, 0},
    {kGroupDaily, "mediaDevice", kMediaDevice, build_media_device, due_by_interval, nullptr, media_changed, nullptr, 0},
    {kGroupDaily, "connectedDevice", kConnectedDevice, build_connected_device, due_by_interval, nullptr,
     connected_entries, nullptr, 0},
    {kGroupDaily, "connectedDeviceDetails", kConnectedDeviceDetails, build_connected_device_details, due_by_interval,
     nullptr, nullptr, nullptr, 0},
    {kGroupDaily, "trafficMeter", -1, build_traffic_meter, traffic_meter_due, nullptr, nullptr, traffic_meter_added, 0},
    {kGroupAlarm, "cpuUtilizations", -1, build_cpu_alarm_document, cpu_alarm_due, nullptr, nullptr, cpu_alarm_added, 0},
    {kGroupAlarm, "memoryUsage", -1, build_memory_alarm_document, memory_alarm_due, nullptr, nullptr,
     memory_alarm_added, 0},
    {kGroupAlarm, "firmwareUpgradeAnalytics", -1, build_fw_upgrade_analytics, fw_upgrade_analytics_due, nullptr,
     nullptr, fw_upgrade_analytics_added, 0},
    {kGroupWifi, "wifiAnalytics", kWifiAnalytics, create_wifiAnalytics_obj, due_by_interval, wifi_analytics_on,
     wifi_sections, nullptr, kStampNeedsItems},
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

bool category_due(unsigned now, unsigned last, int interval, int first_pending, unsigned first_delay) {
    if (last == 0) return true;
    unsigned elapsed = now - last;
    if (first_pending == 0) return elapsed > static_cast<unsigned>(interval);
    return first_pending == 1 && elapsed > first_delay;
}

bool due_by_interval(const DueContext& ctx) {
    const PolicyEntry& e = g_policy.entries[ctx.policy];
    return category_due(ctx.now, e.last_report, e.interval, e.first_pending, g_settings.first_report_delay);
}

bool due_with_leader(const DueContext& ctx) { return ctx.leader_due; }

void mark_first_reports_pending() {
    for (const ReportCategory& c : kReportCategories)
        if (c.policy >= 0) g_policy.entries[c.policy].first_pending = 1;
}

}  // namespace telvar
