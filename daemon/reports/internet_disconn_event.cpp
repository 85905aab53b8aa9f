// SPDX-License-Identifier: MIT
#include "reports/internet_disconn_event.h"

#include <cstring>

#include <vantorshared.h>

#include "base/json_doc.h"
#include "base/text_read.h"
#include "reports/router_info_measures.h"
#include "sampling/event_values.h"

namespace telvar {

// The reasons are checked in order of precedence: the traffic meter stop, then a missing erouter0
// address, then counted failures. "NA" is returned when none of them applies.
const char* disconnect_reason(int traffic_stop, bool erouter_has_ip, const ConnectivityRecord& rec) {
    if (traffic_stop != 0) return "Reach traffic meter limitation";
    if (!erouter_has_ip) return "EROUTER0 no IP";
    if (rec.internet_fail_count > 0 || rec.gateway_fail_count > 0) return "ISP gateway no response";
    return "NA";
}

cJSON* internet_disconn_event_object(const ConnectivityRecord& rec, const char* wan_mode, int traffic_stop,
                                     bool erouter_has_ip) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    cJSON* o = obj.get();
    // With no counted failure, every timestamp and duration is reported as 0.
    bool failed = rec.internet_fail_count > 0 || rec.gateway_fail_count > 0;
    cJSON_AddNumberToObject(o, "disconnTimeStamp", failed ? rec.disconn_time : 0);
    cJSON_AddNumberToObject(o, "recoveredTimeStamp", failed ? rec.recovery_time : 0);
    // A duration is its failure count times 10, so 3 internet failures give 30.
    cJSON_AddNumberToObject(o, "internetDisconnDuration",
                            failed && rec.internet_fail_count >= 1 ? rec.internet_fail_count * 10.0 : 0);
    cJSON_AddNumberToObject(o, "gwDisconnDuration",
                            failed && rec.gateway_fail_count >= 1 ? rec.gateway_fail_count * 10.0 : 0);
    // Any readable mode other than "DHCP" is reported as "Static". An unreadable mode (null) is
    // reported as "DHCP".
    bool is_static = wan_mode != nullptr && std::strcmp(wan_mode, "DHCP") != 0;
    cJSON_AddStringToObject(o, "internetConfig", is_static ? "Static" : "DHCP");
    cJSON_AddStringToObject(o, "InternetDisconnReason", disconnect_reason(traffic_stop, erouter_has_ip, rec));
    return obj.release();
}

cJSON* build_internet_disconn_event(dev_info*, int) {
    char mode[64] = "";
    bool mode_read = getStr("Device.X_CISCO_COM_DeviceControl.WanAddressMode", mode, sizeof mode) == 0;
    char stop[64];
    read_event_value("traffic_stop_wan", "traffic_stop_wan", stop, sizeof stop);
    char address[46];
    // Only a result of 1 counts as erouter0 having an IPv4 address.
    bool has_ip = interface_ipv4_address("erouter0", address, sizeof address) == 1;
    // Passes the mode only when it was read, and passes the numeric prefix of the traffic-stop
    // value.
    return internet_disconn_event_object(g_connectivity, mode_read ? mode : nullptr, leading_int(stop), has_ip);
}

}  // namespace telvar
