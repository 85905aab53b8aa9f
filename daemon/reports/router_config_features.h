// SPDX-License-Identifier: MIT
// The feature sections of routerConfig: the security subscription keys, the
// traffic meter, the WAN settings, port forwarding and triggering, and
// Ethernet port aggregation. (The Circle sections are in circle.h.) Each
// builder returns a new object the caller owns, or null when none can be made.
#ifndef TELVAR_ROUTER_CONFIG_FEATURES_H
#define TELVAR_ROUTER_CONFIG_FEATURES_H

#include <cstddef>

#include <cjson/cJSON.h>

#include "reports/config_database.h"

namespace telvar {

// ---- security subscription ----

// Status codes of the security status query.
enum SecurityStatus {
    kSecurityActivated = 1,
    kSecurityExpiry = 2,
    kSecurityProtection = 3,
    kSecuritySubscription = 4,
    kSecurityAgentVersion = 5,
};
constexpr std::size_t kSecurityAnswerSize = 12;

// The router's database tool with the status query's answer file (left in place).
extern const ConfigDatabaseTool kSecurityStatusTool;

// Puts the first word of the database's answer for one status code into
// answer (cleared by the caller), cut to the buffer; without the database, or
// for an unknown code, nothing is asked and the answer stays as it was.
void query_security_status_with(const ConfigDatabaseTool& tool, int code, char* answer, std::size_t size);

struct SecurityAnswers {
    char activate[kSecurityAnswerSize];
    char expiry[kSecurityAnswerSize];
    char protection[kSecurityAnswerSize];
    char subscription[kSecurityAnswerSize];
    char agent_version[kSecurityAnswerSize];
};

// Adds the six security subscription keys to routerConfig.
void fill_bastel_obj(cJSON* router_config);
void fill_bastel_obj_with(const ConfigDatabaseTool& tool, cJSON* router_config);
void add_security_keys(cJSON* router_config, const SecurityAnswers& a);
// The expiry answer (seconds since the epoch) as the local date "YYYY/MM/DD";
// "NA" for 0 or no number.
void expiry_date_text(const char* answer, char* out, std::size_t size);

// ---- traffic meter ----

// "trafficMeterEnabled"; enable and direction are null when the store has no value.
cJSON* build_traffic_meter_enabled();
cJSON* traffic_meter_enabled_object(const char* enable, const char* direction);

// ---- WAN settings ----

// What "wanConfig" is made of; null where a value could not be read.
struct WanSettings {
    const char* device_mode;         // "Bridge" or "Router"
    const char* wan_address_mode;    // bridge mode: "DHCP" or another mode
    const char* wan_proto;           // router mode: "dhcp", "static", "pppoe"...
    const char* static_name_server;  // "false" when the ISP's name servers are used
};
cJSON* build_wan_config();
cJSON* wan_config_object(const WanSettings& s);

// ---- port forwarding and triggering ----

cJSON* build_port_forwarding();
cJSON* port_forwarding_object(const char* rule_count);
cJSON* build_port_triggering();
cJSON* port_triggering_object(const char* enable, const char* rule_count);

// ---- Ethernet port aggregation ----

// The bonding driver's status of the aggregated LAN ports.
constexpr const char* kLanBondingStatus = "/proc/net/bonding/lag0";

cJSON* build_ethernet_port_aggregation();
// lag_enable is null when the store has no value; bonding_status when the
// driver's status could not be read.
cJSON* ethernet_port_aggregation_object(const char* lag_enable, const char* bonding_status);
// "Number of ports: N" of the bonding status; 0 when it has none.
int bonding_port_count(const char* bonding_status);

}  // namespace telvar

#endif
