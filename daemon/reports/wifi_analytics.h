// SPDX-License-Identifier: MIT
// wifiAnalytics: the radios' identity and channel, their channel-utilisation
// statistics, the associated stations, the driver's error counters (these
// four only with what changed since they were last reported), a fresh
// neighbour scan and a description of each Wi-Fi interface.
#ifndef TELVAR_WIFI_ANALYTICS_H
#define TELVAR_WIFI_ANALYTICS_H

#include <cstddef>

#include "config/policy.h"
#include "reports/category_row.h"

namespace telvar {

// Everything the builder reads from outside dev_info.
struct WifiAnalyticsSources {
    int (*dm_get)(const char* name, char* out, int size);  // 0 on success
    bool (*driver_setting)(const char* name, char* out, std::size_t size);
    const char* wl;                  // the driver's tool, looked up in PATH
    void (*wait)(unsigned seconds);  // lets the scans complete
    const char* net_class_dir;       // "/sys/class/net"
    const char* work_dir;            // where the counters and scan results are left
};
// The router's own.
extern const WifiAnalyticsSources kWifiAnalyticsSources;

constexpr int kMaxScanResults = 60;

// The builder of the dispatch table: update_method 1 reports every value of
// the first three sections. Sets wifi_analytics_sections.
cJSON* create_wifiAnalytics_obj(dev_info* info, int update_method);
cJSON* create_wifiAnalytics_obj_with(dev_info* info, int update_method, const WifiAnalyticsSources& src);

// The interface name of radio 1 or 2 (at most 31 characters); false, out
// empty, for any other radio or when it cannot be read.
bool get_radio_name_with(const WifiAnalyticsSources& src, int radio, char* out, std::size_t size);
// Starts a neighbour scan on an interface (none for a name that is not one).
int start_wifi_scan_with(const WifiAnalyticsSources& src, const char* ifname);

// Scan results of band 1 (2.4 GHz) or 2 (5 GHz) on radio interface ifname
// appended to results; their number, or -1 for another band.
int read_scan_results_with(const WifiAnalyticsSources& src, int band, const char* ifname, cJSON* results);
// The same from the tool's output text: at most kMaxScanResults entries.
int parse_scan_results(int band, const char* text, cJSON* results);

// The counters of band 0 (2.4 GHz) or 1 (5 GHz) that changed since they were
// last reported appended as one entry to counters; their number.
int read_wifi_counters_with(const WifiAnalyticsSources& src, int band, cJSON* counters, WifiAnalyticBackup* backup);
// The counters d11_txretry, txfail, txretrans, rxbadfcs, rxbadplcp and
// rxcrsglitch, in this order, found in the tool's output text; a counter not
// found is left as it was.
void parse_wifi_counters(const char* text, char values[kWifiCounters][32]);
int add_changed_counters(int band, const char values[kWifiCounters][32], cJSON* counters, WifiAnalyticBackup* backup);

// The station entries of the current table that are new or changed since the
// last build (every value of a known station when full); the last table
// becomes the current one. Their number.
int add_station_entries(dev_info* info, bool full, cJSON* stations);

// One interface entry; null when the interface does not exist (or is none of
// wl0, wl1, wl0.1, wl1.1).
cJSON* build_wifi_iface_with(const WifiAnalyticsSources& src, const char* ifname);
// dropped * 100 / (packets + dropped) of two counter texts; 0 when the sum is
// not positive.
long long tx_drop_percent(const char* dropped, const char* packets);

inline bool wifi_sections(const dev_info* i) { return i->wifianalyticbackup.wifi_analytics_sections != 0; }
inline bool wifi_analytics_on(const dev_info*) { return g_policy.wifi_analytics_off == 0; }

// The category's row: its last-report time moves only with some section.
constexpr ReportCategory kWifiAnalyticsCategory = category(kGroupWifi, "wifiAnalytics", create_wifiAnalytics_obj)
                                                      .on_interval(kWifiAnalytics)
                                                      .only_when(wifi_analytics_on)
                                                      .items_when(wifi_sections)
                                                      .stamp_needs_items();

}  // namespace telvar

#endif
