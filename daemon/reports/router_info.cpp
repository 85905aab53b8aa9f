// SPDX-License-Identifier: MIT
#include "reports/router_info.h"

#include <cstring>
#include <iterator>

#include <vantorshared.h>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "config/policy.h"
#include "reports/cloud_agent.h"
#include "reports/config_database.h"
#include "reports/date_text.h"
#include "reports/router_info_measures.h"
#include "reports/traffic_meter.h"
#include "sampling/event_values.h"
#include "syscfg.h"

namespace telvar {

namespace {

// Assembles the routerInfo document from dev_info, the policy and a RouterInfoSources table.
// build_router_info_with creates the root and five sub-objects up front, fills scalar keys and
// adopts each sub-object into the root. It then walks the RouterInfoMeasure values through
// src.measure. It also writes to dev_info: it counts selected keys into routerinfo_item_count and
// resets the memory accumulators. Every outside read goes through the sources table, and
// kRouterInfoSources binds that table to the router's own functions.
constexpr const char* kCableModemMac = "Device.X_CISCO_COM_CableModem.MACAddress";
constexpr const char* kCableModemFirmware = "Device.DeviceInfo.AdditionalSoftwareVersion";
// After trimMacAddr, the MAC text is cut to this many characters to form the OUI.
constexpr std::size_t kOuiLength = 6;

// Indexed by RouterInfoMeasure. The static_assert stops a new measure from compiling without its
// key.
const char* const kMeasureKeys[] = {"internetConnInfo", "trafficMeter",       "internetBandwidth",
                                    "lanPort",          "cpuAveUtilizations", "cableDiagnostic"};
static_assert(std::size(kMeasureKeys) == kRouterInfoMeasureCount, "one key per measurement object");

// Dispatches each measure to its builder; the traffic meter is built with 0 as its second
// argument. An unknown value gives null, which leaves that key out.
cJSON* measure_object(RouterInfoMeasure which, dev_info* info) {
    switch (which) {
        case kMeasureInternetConnInfo:
            return build_internet_conn_info();
        case kMeasureTrafficMeter:
            return build_traffic_meter(info, 0);
        case kMeasureInternetBandwidth:
            return build_internet_bandwidth(info);
        case kMeasureLanPort:
            return build_lan_port();
        case kMeasureCpuAveUtilizations:
            return build_cpu_ave_utilizations(info);
        case kMeasureCableDiagnostic:
            return build_cable_diagnostic(info);
        default:
            return nullptr;
    }
}

// Adapts syscfg_get, with a null first argument, to the store_get signature of RouterInfoSources.
int store_get(const char* key, char* out, int size) { return syscfg_get(nullptr, key, out, size); }

// A fixed text field of dev_info, terminated whatever it holds.
template <std::size_t N>
cJSON* add_field(cJSON* obj, const char* key, const char (&field)[N]) {
    // One byte more than the field, so a field that fills all N bytes with no terminator still
    // becomes a terminated string.
    char text[N + 1];
    vs::copy_text_n(text, sizeof text, field, N);
    return cJSON_AddStringToObject(obj, key, text);
}

// Moves a finished sub-object into its parent; false (the object deleted)
// when it cannot go in.
bool adopt(cJSON* parent, const char* key, JsonPtr& child) {
    // A null child, whether its creation failed or a measure was left out, is neither added nor
    // counted.
    if (!child) return false;
    if (!cJSON_AddItemToObject(parent, key, child.get())) {
        // The parent did not take the object, so it is deleted here. On success it is released
        // instead, so that JsonPtr does not free what the parent now owns.
        child.reset();
        return false;
    }
    child.release();
    return true;
}

// A store value; empty when the store has none.
void store_text(const RouterInfoSources& src, const char* key, char* out, int size) {
    // A failed lookup clears out, so callers compare against an empty string.
    if (src.store_get(key, out, size) != 0) out[0] = '\0';
}

void add_firmware_date(const RouterInfoSources& src, cJSON* firmware, const char* name, const char* key) {
    char text[128] = "";
    store_text(src, key, text, sizeof text);
    // A missing store value reaches convertDateText as an empty text; the conversion works in
    // place on text.
    convertDateText(text);
    cJSON_AddStringToObject(firmware, name, text);
}

}  // namespace

// The initialiser's order must follow the field order of RouterInfoSources.
const RouterInfoSources kRouterInfoSources = {
    read_event_value, getStr, store_get, query_cloud_agent, measure_object, circle_status_query, vantorRavxConfig_get,
};

cJSON* build_router_info_with(dev_info* info, const RouterInfoSources& src) {
    JsonPtr root(cJSON_CreateObject());
    JsonPtr ip(cJSON_CreateObject());
    JsonPtr firmware(cJSON_CreateObject());
    JsonPtr memory(cJSON_CreateObject());
    JsonPtr zad(cJSON_CreateObject());
    JsonPtr cm(cJSON_CreateObject());
    // If any creation failed, nothing is built; the JsonPtrs free the objects that were created.
    if (!root || !ip || !firmware || !memory || !zad || !cm) {
        console("Not enough memory!\n");
        return nullptr;
    }
    cJSON* r = root.get();
    // A reference into info, so each increment below writes dev_info directly; the count restarts
    // at 0 on every call.
    int32_t& count = info->routerinfo_item_count;
    count = 0;

    char address[128] = "";
    src.event_value("current_wan_ipaddr", "current_wan_ipaddr", address, sizeof address);
    cJSON_AddStringToObject(ip.get(), "ipWAN", address);
    // Cleared between the two reads so that a failed LAN read does not repeat the WAN address.
    address[0] = '\0';
    src.event_value("current_lan_ipaddr", "current_lan_ipaddr", address, sizeof address);
    cJSON_AddStringToObject(ip.get(), "ipLAN", address);
    if (adopt(r, "ipAddress", ip)) ++count;

    char mac[128] = "";
    if (src.dm_get(kCableModemMac, mac, sizeof mac) != 0) cJSON_AddStringToObject(r, "cableModemMacAddr", "na");
    else cJSON_AddStringToObject(r, "cableModemMacAddr", trimMacAddr(mac));
    // The MAC is read a second time because the OUI path trims and cuts the buffer itself.
    mac[0] = '\0';
    if (src.dm_get(kCableModemMac, mac, sizeof mac) != 0) {
        cJSON_AddStringToObject(r, "cableModemMacOui", "na");
    } else {
        trimMacAddr(mac);
        // mac holds 128 bytes, so index 6 is in range. A trimmed text shorter than six characters
        // is unchanged by this terminator.
        mac[kOuiLength] = '\0';
        cJSON_AddStringToObject(r, "cableModemMacOui", mac);
    }

    add_field(r, "wanIpCountry", info->wan_country);
    add_field(r, "wanIpTimeZone", info->wan_time_zone);
    cJSON_AddNumberToObject(r, "wanIpZoneOffset", info->wan_zone_offset);
    add_field(r, "wanIpRegion", info->wan_region);
    add_field(r, "wanIpCity", info->wan_city);
    add_field(r, "wanIpZip", info->wan_zip);
    add_field(r, "wanIpExternal", info->wan_ip);
    add_field(r, "wanIpIsp", info->wan_isp);

    // Every answer starts empty, so a failed cloud agent query reads as not registered, not
    // acquired and not connected.
    char agent_id[64] = "", claim_code[64] = "", registered[8] = "", claimed[8] = "", version[64] = "",
         connected[8] = "";
    src.cloud_agent(kAgentId, agent_id, sizeof agent_id);
    src.cloud_agent(kAgentClaimCode, claim_code, sizeof claim_code);
    src.cloud_agent(kAgentRegistered, registered, sizeof registered);
    src.cloud_agent(kAgentClaimed, claimed, sizeof claimed);
    src.cloud_agent(kAgentVersion, version, sizeof version);
    src.cloud_agent(kAgentConnected, connected, sizeof connected);
    cJSON_AddBoolToObject(r, "skyrelayRegistered", std::strcmp(registered, "1") == 0);
    cJSON_AddBoolToObject(r, "skyrelayIdAcquired", agent_id[0] != '\0');
    cJSON_AddBoolToObject(r, "skyrelayClaimed", std::strcmp(claimed, "1") == 0);
    cJSON_AddBoolToObject(r, "skyrelayClaimCodeAcquired", claim_code[0] != '\0');
    cJSON_AddStringToObject(r, "skyrelayAgentVersion", version);
    // Unlike the other skyrelay keys, this one is the number 1 or 0, not a boolean.
    cJSON_AddNumberToObject(r, "skyrelayConnected", std::strcmp(connected, "true") == 0 ? 1 : 0);

    add_field(firmware.get(), "fwVersion", info->fw_version);
    add_firmware_date(src, firmware.get(), "fwLastUpdate", "aws_fw_last_upgrade_time");
    add_firmware_date(src, firmware.get(), "fwLastChecked", "aws_fw_last_check_time");
    cJSON_AddStringToObject(firmware.get(), "fwupgrade_Method", "HTTPS");
    if (adopt(r, "firmware", firmware)) ++count;

    cJSON_AddStringToObject(zad.get(), "zadAgentVersion", kVersion);
    add_field(zad.get(), "zadPolicyVersion", g_policy.version);
    if (adopt(r, "zadLibrary", zad)) ++count;

    char cm_version[128] = "";
    // cmFWVersion is added only for a successful, non-empty read. cmModule is still adopted,
    // possibly empty, and counted.
    if (src.dm_get(kCableModemFirmware, cm_version, sizeof cm_version) == 0 && cm_version[0] != '\0')
        cJSON_AddStringToObject(cm.get(), "cmFWVersion", cm_version);
    if (adopt(r, "cmModule", cm)) ++count;

    char install[128] = "";
    store_text(src, "installByGuiApp", install, sizeof install);
    // Only "APP" and "GUI" are reported as stored; anything else, including no value, becomes
    // "NA".
    bool known = std::strcmp(install, "APP") == 0 || std::strcmp(install, "GUI") == 0;
    // Only some keys add to the count; language and ntpFailReason, like the wanIp, skyrelay and
    // MAC keys, do not. With every add succeeding, the count ends at 14.
    if (cJSON_AddStringToObject(r, "installByGuiApp", known ? install : "NA")) ++count;
    char latest[128] = "";
    store_text(src, "RA_installFwUpgradeLatest", latest, sizeof latest);
    if (cJSON_AddBoolToObject(r, "installFwUpgradeLatest", std::strcmp(latest, "1") == 0)) ++count;
    if (cJSON_AddStringToObject(r, "wifiRegion", "North America")) ++count;
    cJSON_AddStringToObject(r, "language", "English");
    if (cJSON_AddNumberToObject(r, "countryCode", 11)) ++count;
    if (add_field(r, "regionCode", info->region_code)) ++count;
    if (add_field(r, "ntpResult", info->ntp_result)) ++count;
    add_field(r, "ntpFailReason", info->ntp_fail_reason);
    if (add_field(r, "ntpPortNumber", info->ntp_port)) ++count;
    if (add_field(r, "upTime", info->up_time)) ++count;

    char text[sizeof info->mem_free + 1];
    vs::copy_text_n(text, sizeof text, info->mem_free, sizeof info->mem_free);
    cJSON_AddNumberToObject(memory.get(), "memoryFree", leading_int(text));
    vs::copy_text_n(text, sizeof text, info->mem_used, sizeof info->mem_used);
    cJSON_AddNumberToObject(memory.get(), "memoryUsed", leading_int(text));
    // Each counted high-memory sample contributes 10 to highMemTime.
    cJSON_AddNumberToObject(memory.get(), "highMemTime", info->high_mem_count * 10.0);
    if (adopt(r, "memoryInfo", memory)) ++count;

    for (int m = 0; m < kRouterInfoMeasureCount; ++m) {
        auto which = static_cast<RouterInfoMeasure>(m);
        // The cable diagnostic runs only when feature_cable_diag is exactly 1.
        if (which == kMeasureCableDiagnostic && info->feature_cable_diag != 1) continue;
        JsonPtr obj(src.measure(which, info));
        // Of the measurement objects, only internetConnInfo adds to the count.
        if (adopt(r, kMeasureKeys[m], obj) && which == kMeasureInternetConnInfo) ++count;
    }

    // Guarded against a zero sample count. Unsigned integer division truncates, so for example 250
    // over 3 samples traces 83.
    unsigned average = info->mem_sample_count != 0 ? info->mem_used_total / info->mem_sample_count : 0;
    trace(" memory_average_used=%u, memory_total_used=%u, count=%u\n", average, info->mem_used_total,
          info->mem_sample_count);
    // The accumulators restart after every report, even when some objects failed, so the next
    // report covers a fresh period.
    info->mem_used_total = 0;
    info->high_mem_count = 0;
    info->mem_sample_count = 0;

    // The Circle status is added only when feature_circle is non-zero.
    if (info->feature_circle != 0) add_circle_status_with(r, src.circle_status, src.config_database);
    return root.release();
}

// The update method is ignored; every call builds the full document from the router's own sources.
cJSON* build_router_info(dev_info* info, int) { return build_router_info_with(info, kRouterInfoSources); }

}  // namespace telvar
