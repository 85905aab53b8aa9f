// SPDX-License-Identifier: MIT
// routerConfig: how the router is configured - the administrator password's
// strength class, time sync and time zone, optional services, WAN and port
// settings, the feature sections, and per Wi-Fi network its radio, SSID
// broadcast, channel, nominal speed and security type. Most values go out
// only when they changed since they were last reported (every value when the
// update method is 1); what counts goes to routerconfig_item_count.
#ifndef TELVAR_ROUTER_CONFIG_H
#define TELVAR_ROUTER_CONFIG_H

#include <cstddef>

#include "config/policy.h"
#include "reports/category_row.h"

namespace telvar {

// The feature sections that come as objects of their own.
enum RouterConfigFeature {
    kFeatureCircleParentalControl,
    kFeatureTrafficMeterEnabled,
    kFeatureWanConfig,
    kFeaturePortForwarding,
    kFeaturePortTriggering,
    kFeatureEthernetPortAggregation,
};
// The feature sections that add their keys to routerConfig itself.
enum RouterConfigKeys {
    kKeysCircleConfig,
    kKeysSecuritySubscription,
};

// Everything the builder reads from outside dev_info.
struct RouterConfigSources {
    int (*dm_get)(const char* name, char* out, int size);            // 0 on success
    int (*store_get)(const char* key, char* out, int size);          // 0 on success
    int (*store_get_encrypt)(const char* key, char* out, int size);  // 0 on success
    bool (*driver_setting)(const char* name, char* out, std::size_t size);
    bool (*cloud_agent)(unsigned code, char* answer, std::size_t size);
    cJSON* (*feature)(RouterConfigFeature which, dev_info* info, int full_report);  // null: left out
    void (*feature_keys)(RouterConfigKeys which, cJSON* router_config);
};
// The router's own.
extern const RouterConfigSources kRouterConfigSources;

// The builder of the dispatch table. Null (after "Not enough memory!!!!!!")
// when its objects cannot be made.
cJSON* build_router_config(dev_info* info, int update_method);
cJSON* build_router_config_with(dev_info* info, int update_method, const RouterConfigSources& src);

// The nominal speed texts of the last build, band 0 (2.4 GHz) or 1 (5 GHz),
// rewritten by every build whether or not they were reported; empty before
// the first build (and for any other band). wifiAnalytics reads them.
const char* wifi_speed_text(int band);
void reset_wifi_speed_texts();

// ---- the values, one rule each ----

// "passwordStrength" of the administrator password; null when it could not
// be read.
const char* password_strength(const char* password);
// "timeZoneOffset" of the store's time-zone index.
void time_zone_offset_text(int index, char* out, std::size_t size);
// "securityType" of an access point's ModeEnabled value.
const char* security_type_text(const char* mode_enabled);
// The HE (802.11ax) switch of one radio's he_features setting.
bool he_features_on(const char* he_features);
// Nominal speed texts: bandwidth is null when it could not be read, nmode is
// the 2.4 GHz radio's wl0_nmode setting.
const char* speed_text_2g(bool he, const char* nmode, const char* bandwidth);
const char* speed_text_5g(bool he, const char* bandwidth);

inline bool router_config_items(const dev_info* i) { return i->routerconfigbackup.routerconfig_item_count != 0; }

// The category's row.
constexpr ReportCategory kRouterConfigCategory = category(kGroupDaily, "routerConfig", build_router_config)
                                                     .on_interval(kRouterConfig)
                                                     .items_when(router_config_items);

}  // namespace telvar

#endif
