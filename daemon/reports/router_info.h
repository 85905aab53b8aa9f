// SPDX-License-Identifier: MIT
// routerInfo: the router's summary (addresses, cable modem, WAN location,
// cloud agent, firmware, region, time sync, uptime, memory), its measurement
// objects and, where the Circle agent runs, that agent's status. Every key on
// every call; the count of counted keys goes to routerinfo_item_count and the
// memory accumulators start again.
#ifndef TELVAR_ROUTER_INFO_H
#define TELVAR_ROUTER_INFO_H

#include <cstddef>

#include "config/policy.h"
#include "reports/category_row.h"
#include "reports/circle.h"

namespace telvar {

// The measurement objects, in the order they are added.
enum RouterInfoMeasure {
    kMeasureInternetConnInfo,
    kMeasureTrafficMeter,
    kMeasureInternetBandwidth,
    kMeasureLanPort,
    kMeasureCpuAveUtilizations,
    kMeasureCableDiagnostic,
    kRouterInfoMeasureCount
};

// Everything the builder reads from outside dev_info.
struct RouterInfoSources {
    // An event value (false, out empty, when the server cannot be reached).
    bool (*event_value)(const char* client_name, const char* name, char* out, int size);
    int (*dm_get)(const char* name, char* out, int size);    // 0 on success
    int (*store_get)(const char* key, char* out, int size);  // 0 on success
    bool (*cloud_agent)(unsigned code, char* answer, std::size_t size);
    cJSON* (*measure)(RouterInfoMeasure which, dev_info* info);  // null: left out
    CircleStatusReader circle_status;
    ConfigDatabaseReader config_database;
};
// The router's own.
extern const RouterInfoSources kRouterInfoSources;

// The builder of the dispatch table (update_method is not used: routerInfo
// always carries every key).
cJSON* build_router_info(dev_info* info, int update_method);
cJSON* build_router_info_with(dev_info* info, const RouterInfoSources& src);

// Whether the document has any item.
inline bool router_info_items(const dev_info* i) { return i->routerinfo_item_count != 0; }

// The category's row: it leads the daily group.
constexpr ReportCategory kRouterInfoCategory = category(kGroupDaily, "routerInfo", build_router_info)
                                                   .on_interval(kRouterInfo)
                                                   .items_when(router_info_items)
                                                   .leads_group();

}  // namespace telvar

#endif
