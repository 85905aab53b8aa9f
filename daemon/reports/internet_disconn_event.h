// SPDX-License-Identifier: MIT
// InternetDisconnEvent: the connectivity failures since the last published
// routerInfo and their likely reason; asked for whenever routerInfo is due.
#ifndef TELVAR_INTERNET_DISCONN_EVENT_H
#define TELVAR_INTERNET_DISCONN_EVENT_H

#include "reports/category_row.h"
#include "sampling/connectivity.h"

namespace telvar {

// Body of "InternetDisconnEvent" (the arguments are not used).
cJSON* build_internet_disconn_event(dev_info* info, int update_method);

// wan_mode is null when the address mode could not be read.
const char* disconnect_reason(int traffic_stop, bool erouter_has_ip, const ConnectivityRecord& rec);
cJSON* internet_disconn_event_object(const ConnectivityRecord& rec, const char* wan_mode, int traffic_stop,
                                     bool erouter_has_ip);

// The category's row: whenever routerInfo is due.
constexpr ReportCategory kInternetDisconnEventCategory =
    category(kGroupDaily, "InternetDisconnEvent", build_internet_disconn_event).with_leader();

}  // namespace telvar

#endif
