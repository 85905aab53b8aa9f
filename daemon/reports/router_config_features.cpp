// SPDX-License-Identifier: MIT
#include "reports/router_config_features.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include <vantorshared.h>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "syscfg.h"

namespace telvar {

namespace {

// Builds the feature sections of the routerConfig JSON: the security subscription keys, the
// traffic meter, the WAN settings, port forwarding and triggering, and Ethernet port aggregation.
// Most sections pair a build_* function with a *_object function. The build_* function reads the
// configuration store (syscfg_get) or the data model (getStr) into local buffers. The *_object
// function turns those texts into a new cJSON object, taking null for a value that could not be
// read, so it can be exercised without the device. The security section works differently: it asks
// the config database tool one key at a time and adds its keys straight into the caller's
// routerConfig.
constexpr std::size_t kMaxBondingStatus = 64 * 1024;

// Maps a SecurityStatus code to the key the database tool is asked for; any other code gives null,
// which query_security_status_with takes as "ask nothing".
const char* security_key(int code) {
    switch (code) {
        case kSecurityActivated:
            return "bastelstatus.activateState";
        case kSecurityExpiry:
            return "bastelstatus.expiryDate";
        case kSecurityProtection:
            return "bastelstatus.protectionStatus";
        case kSecuritySubscription:
            return "bastelstatus.subscriptionStatus";
        case kSecurityAgentVersion:
            return "bastelstatus.bdaVersion";
        default:
            return nullptr;
    }
}

// Compares only strlen(prefix) bytes, so "true" followed by further text still matches "true", and
// an empty prefix matches any text.
bool begins_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A value of the configuration store; false (out empty) when it has none.
bool store_value(const char* key, char* out, int size) {
    // size must be at least 1, since out[0] is written before anything is read.
    out[0] = '\0';
    if (syscfg_get(nullptr, key, out, size) == 0) return true;
    // Whatever the failed lookup left in out is dropped, so an empty out always means "no value"
    // to the caller.
    out[0] = '\0';
    return false;
}

// A data-model value; false (out empty) when it cannot be read.
bool dm_value(const char* name, char* out, int size) {
    out[0] = '\0';
    // getStr follows the same convention as syscfg_get here: 0 means success.
    if (getStr(name, out, size) == 0) return true;
    out[0] = '\0';
    return false;
}

}  // namespace

// The program path, its name and the file whose text is read back as the answer after each query.
const ConfigDatabaseTool kSecurityStatusTool = {"/usr/bin/ravx", "ravx", "/tmp/bastel.txt"};

// ---- security subscription ----

void query_security_status_with(const ConfigDatabaseTool& tool, int code, char* answer, std::size_t size) {
    const char* key = security_key(code);
    // Every early return leaves answer untouched, so it keeps whatever the caller put there;
    // fill_bastel_obj_with zeroes it first.
    if (answer == nullptr || size == 0 || key == nullptr || !config_database_present(tool)) return;
    char line[64];
    // Both the query and the read of the answer file must succeed; only up to 64 bytes of the file
    // are considered.
    if (!ask_config_database(tool, key) || !read_file_text(tool.answer_file, line, sizeof line)) return;
    // strcspn gives the index of the first newline, or the length when there is none, so only the
    // first line is kept.
    line[std::strcspn(line, "\n")] = '\0';
    // For example, an answer line of "true extra" leaves "true" in answer, cut to size.
    first_word(line, answer, size);
    console("line: %s, result:%s\n", line, answer);
}

void expiry_date_text(const char* answer, char* out, std::size_t size) {
    int64_t seconds = leading_int64(answer);
    struct tm tm;
    // A value of 0 covers both a literal 0 and an answer with no leading number. Values outside
    // time_t's range are also rejected, because the cast below could not hold them.
    if (seconds == 0 || seconds > std::numeric_limits<time_t>::max() || seconds < std::numeric_limits<time_t>::min()) {
        vs::copy_text(out, size, "NA");
        return;
    }
    time_t t = static_cast<time_t>(seconds);
    // localtime_r fails for times it cannot break down; the text is then "NA" as well.
    if (localtime_r(&t, &tm) == nullptr) {
        vs::copy_text(out, size, "NA");
        return;
    }
    // tm_year counts from 1900 and tm_mon from 0, which is why those offsets are added.
    vs::format_text(out, size, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

void add_security_keys(cJSON* router_config, const SecurityAnswers& a) {
    // An empty answer, left by a query that asked nothing or failed, gives false here.
    cJSON_AddBoolToObject(router_config, "bastelActivate", begins_with(a.activate, "true"));
    cJSON_AddBoolToObject(router_config, "bastelEnable", begins_with(a.protection, "true"));
    // Any answer not starting with "vali", including an empty one, reports "off".
    cJSON_AddStringToObject(router_config, "bastelSubscriptionStatus",
                            begins_with(a.subscription, "vali") ? "on" : "off");
    char date[32];
    expiry_date_text(a.expiry, date, sizeof date);
    cJSON_AddStringToObject(router_config, "bastelSubscriptionExpirationDate", date);
    // This key is always "NA"; no query feeds it.
    cJSON_AddStringToObject(router_config, "bastelVAReportDate", "NA");
    // An empty answer and the literal "Unknown" are both reported as "NA".
    bool unknown = a.agent_version[0] == '\0' || std::strcmp(a.agent_version, "Unknown") == 0;
    cJSON_AddStringToObject(router_config, "bastelAgentVersion", unknown ? "NA" : a.agent_version);
}

void fill_bastel_obj_with(const ConfigDatabaseTool& tool, cJSON* router_config) {
    console("%s >> \n", "fill_bastel_obj");
    SecurityAnswers a;
    // Zeroing makes each unanswered field an empty string, which add_security_keys turns into
    // false, "off" or "NA".
    std::memset(&a, 0, sizeof a);
    // The five queries run one after another. Each asks the tool and reads the shared answer file
    // before the next query overwrites it.
    query_security_status_with(tool, kSecurityActivated, a.activate, sizeof a.activate);
    query_security_status_with(tool, kSecurityProtection, a.protection, sizeof a.protection);
    query_security_status_with(tool, kSecuritySubscription, a.subscription, sizeof a.subscription);
    query_security_status_with(tool, kSecurityExpiry, a.expiry, sizeof a.expiry);
    query_security_status_with(tool, kSecurityAgentVersion, a.agent_version, sizeof a.agent_version);
    add_security_keys(router_config, a);
}

// Uses the router's own tool; fill_bastel_obj_with lets a different tool description be passed in.
void fill_bastel_obj(cJSON* router_config) { fill_bastel_obj_with(kSecurityStatusTool, router_config); }

// ---- traffic meter ----

cJSON* traffic_meter_enabled_object(const char* enable, const char* direction) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    // Only the exact text "1" counts as enabled; a null or any other value gives false.
    cJSON_AddBoolToObject(obj.get(), "enabled", enable != nullptr && std::strcmp(enable, "1") == 0);
    static const char* const kControlTypes[] = {"traffic volume-nolimit", "traffic volume-download",
                                                "traffic volume-bi-direction"};
    // Only a single digit from 0 to 2 selects a control type. For example, "1" gives index 1,
    // "traffic volume-download"; "3", "10" or null leave controlType out.
    if (direction != nullptr && direction[0] >= '0' && direction[0] <= '2' && direction[1] == '\0')
        cJSON_AddStringToObject(obj.get(), "controlType", kControlTypes[direction[0] - '0']);
    return obj.release();
}

cJSON* build_traffic_meter_enabled() {
    char direction[64], enable[64];
    bool have_direction = store_value("traffic_meter_volume_ctrl_dir", direction, sizeof direction);
    bool have_enable = store_value("traffic_meter_enable", enable, sizeof enable);
    // Passes null instead of an empty buffer for a value the store lacks, as
    // traffic_meter_enabled_object expects.
    return traffic_meter_enabled_object(have_enable ? enable : nullptr, have_direction ? direction : nullptr);
}

// ---- WAN settings ----

cJSON* wan_config_object(const WanSettings& s) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    cJSON* o = obj.get();
    // In bridge mode the address mode decides type and ipSetting: "DHCP" gives dhcp/dynamic, and
    // anything else, including null, gives static. wan_proto is ignored.
    if (s.device_mode != nullptr && std::strcmp(s.device_mode, "Bridge") == 0) {
        bool dhcp = s.wan_address_mode != nullptr && std::strcmp(s.wan_address_mode, "DHCP") == 0;
        cJSON_AddStringToObject(o, "type", dhcp ? "dhcp" : "static");
        cJSON_AddStringToObject(o, "connectionMode", "na");
        cJSON_AddStringToObject(o, "ipSetting", dhcp ? "dynamic" : "static");
    } else {
        const char* proto = s.wan_proto != nullptr ? s.wan_proto : "";
        cJSON_AddStringToObject(o, "type", proto);
        // In router mode type is wan_proto as read, or empty when unread. "dhcp" and "static" add
        // fixed keys; other protocols get only type before the DNS key.
        if (std::strcmp(proto, "dhcp") == 0) {
            cJSON_AddStringToObject(o, "connectionMode", "na");
            cJSON_AddStringToObject(o, "ipSetting", "dynamic");
        } else if (std::strcmp(proto, "static") == 0) {
            cJSON_AddStringToObject(o, "connectionMode", "na");
            cJSON_AddStringToObject(o, "ipSetting", "static");
            cJSON_AddStringToObject(o, "dnsSetting", "manual setting");
            // Static mode always reports manual DNS and skips the name-server check below.
            return obj.release();
        }
    }
    // Reached for bridge mode, dhcp and any other protocol. Only the exact text "false" gives
    // "from ISP"; null or any other text gives "manual setting".
    bool from_isp = s.static_name_server != nullptr && std::strcmp(s.static_name_server, "false") == 0;
    cJSON_AddStringToObject(o, "dnsSetting", from_isp ? "from ISP" : "manual setting");
    return obj.release();
}

cJSON* build_wan_config() {
    char mode[64], address_mode[64], proto[64], name_server[64];
    // All fields start null so that a failed read leaves its field null for wan_config_object.
    WanSettings s = {nullptr, nullptr, nullptr, nullptr};
    if (dm_value("Device.X_CISCO_COM_DeviceControl.DeviceMode", mode, sizeof mode)) s.device_mode = mode;
    if (dm_value("Device.X_CISCO_COM_DeviceControl.WanAddressMode", address_mode, sizeof address_mode))
        s.wan_address_mode = address_mode;
    if (store_value("wan_proto", proto, sizeof proto)) s.wan_proto = proto;
    if (dm_value("Device.X_CISCO_COM_DeviceControl.EnableStaticNameServer", name_server, sizeof name_server))
        s.static_name_server = name_server;
    return wan_config_object(s);
}

// ---- port forwarding and triggering ----

cJSON* port_forwarding_object(const char* rule_count) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    // Port forwarding is always reported as enabled; only the rule count varies.
    cJSON_AddBoolToObject(obj.get(), "enabled", true);
    cJSON_AddNumberToObject(obj.get(), "ruleCount", leading_int(rule_count));
    return obj.release();
}

cJSON* build_port_forwarding() {
    char count[64];
    // The result is ignored: on failure dm_value leaves count empty rather than uninitialised, and
    // leading_int parses that.
    dm_value("Device.NAT.PortMappingNumberOfEntries", count, sizeof count);
    return port_forwarding_object(count);
}

cJSON* port_triggering_object(const char* enable, const char* rule_count) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    // Unlike the traffic meter, this flag compares against "true", not "1".
    cJSON_AddBoolToObject(obj.get(), "enabled", enable != nullptr && std::strcmp(enable, "true") == 0);
    cJSON_AddNumberToObject(obj.get(), "ruleCount", leading_int(rule_count));
    return obj.release();
}

cJSON* build_port_triggering() {
    char enable[64], count[64];
    dm_value("Device.NAT.X_CISCO_COM_PortTriggers.Enable", enable, sizeof enable);
    dm_value("Device.NAT.X_CISCO_COM_PortTriggers.TriggerNumberOfEntries", count, sizeof count);
    return port_triggering_object(enable, count);
}

// ---- Ethernet port aggregation ----

int bonding_port_count(const char* bonding_status) {
    const char* marker = "Number of ports:";
    LineReader lines(bonding_status);
    char line[128];
    // Only the first line containing the marker is examined; the function returns from inside the
    // loop.
    while (lines.next_piece(line, sizeof line)) {
        if (std::strstr(line, marker) == nullptr) continue;
        const char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
        // The marker must open the line after leading whitespace. A line that contains it later
        // gives 0 without searching further lines.
        return begins_with(p, marker) ? leading_int(p + std::strlen(marker)) : 0;
    }
    return 0;
}

cJSON* ethernet_port_aggregation_object(const char* lag_enable, const char* bonding_status) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    bool lac = lag_enable != nullptr && std::strcmp(lag_enable, "1") == 0;
    cJSON_AddStringToObject(obj.get(), "mode", lac ? "LAC" : "OFF");
    // Active requires LAC mode, a readable status and at least two ports in the bond. For example,
    // a count of 1 reports "idle".
    bool active = lac && bonding_status != nullptr && bonding_port_count(bonding_status) >= 2;
    cJSON_AddStringToObject(obj.get(), "status", active ? "active" : "idle");
    return obj.release();
}

cJSON* build_ethernet_port_aggregation() {
    char lag[64];
    bool have_lag = store_value("lan_lag_enable", lag, sizeof lag);
    std::string status;
    bool lac = have_lag && std::strcmp(lag, "1") == 0;
    // The status file is read only in LAC mode and is capped at kMaxBondingStatus bytes. A failed
    // read passes null, which gives "idle".
    bool have_status = lac && read_file_capped(kLanBondingStatus, status, kMaxBondingStatus);
    return ethernet_port_aggregation_object(have_lag ? lag : nullptr, have_status ? status.c_str() : nullptr);
}

}  // namespace telvar
