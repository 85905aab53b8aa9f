// SPDX-License-Identifier: MIT
// The analytics policy: report intervals per category, alarm thresholds and
// the publishing method, from ZAD_Policy.json.
#ifndef TELVAR_POLICY_H
#define TELVAR_POLICY_H

#include <cstddef>

namespace telvar {

enum PolicyCategory {
    kUpdaterInternal,
    kRouterInfo,
    kRouterConfig,
    kMintel,
    kKernelReboot,
    kMediaDevice,
    kConnectedDevice,
    kConnectedDeviceDetails,
    kBandwidthInfo,
    kOrrinAccess,
    kAccountProfile,
    kParentalControl,
    kWifiAnalytics,
    kPolicyCategoryCount
};

// Policy key of each category, indexed by PolicyCategory.
struct PolicyKey {
    PolicyCategory category;
    const char* key;
};
inline constexpr PolicyKey kPolicyKeys[] = {
    {kUpdaterInternal, "updaterInternal"}, {kRouterInfo, "routerInfo"},
    {kRouterConfig, "routerConfig"},       {kMintel, "mintel"},
    {kKernelReboot, "kernelReboot"},       {kMediaDevice, "mediaDevice"},
    {kConnectedDevice, "connectedDevice"}, {kConnectedDeviceDetails, "connectedDeviceDetails"},
    {kBandwidthInfo, "bandwidthInfo"},     {kOrrinAccess, "orrinAccess"},
    {kAccountProfile, "accountProfile"},   {kParentalControl, "parentalControl"},
    {kWifiAnalytics, "wifiAnalytics"},
};
static_assert(sizeof kPolicyKeys / sizeof kPolicyKeys[0] == kPolicyCategoryCount, "one key per category");
constexpr bool policy_keys_in_order() {
    for (int i = 0; i < kPolicyCategoryCount; ++i)
        if (kPolicyKeys[i].category != i) return false;
    return true;
}
static_assert(policy_keys_in_order(), "row i holds the key of category i");

struct PolicyEntry {
    unsigned last_report;  // uptime of the last build; 0 = never
    int interval;          // seconds
    int first_pending;     // 1 until the first report went into a document
};

struct Policy {
    PolicyEntry entries[kPolicyCategoryCount];
    int cpu_threshold;
    int cpu_duration;
    int mem_threshold;
    int mem_duration;
    char version[32];
    char report_method[16];
    int daily_update_method;
    int traffic_period_hours;
    int wifi_analytics_off;
    char stage[16];
    int publisher_stage_option;
};

constexpr int kDefaultInterval = 86400;
constexpr std::size_t kMaxPolicyFileSize = 1024 * 1024;

extern Policy g_policy;

// The state before the first load.
void policy_reset_all(Policy& p);
// Loads the policy file; mode 1 = first load (last-report times cleared),
// 0 = reload. Ends by switching the init log off. Returns 0.
int policy_load(int mode);
int policy_load_with(const char* path, int mode, Policy& p);

// Decimal value of a policy text the way the policy reads numbers: leading
// blanks and sign, then digits; anything else ends the number; no number is 0.
int policy_number(const char* text);

}  // namespace telvar

#endif
