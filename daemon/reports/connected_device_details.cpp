// SPDX-License-Identifier: MIT
#include "reports/connected_device_details.h"

#include <cstddef>
#include <cstring>

#include <vantorshared.h>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/status_figures.h"
#include "bounded_copy.h"
#include "devid.h"
#include "reports/connected_device_lookups.h"
#include "reports/connected_device_vpn.h"

namespace telvar {

namespace {

// Read by allow_unlisted to decide for hosts that the parental-control table does not list.
constexpr const char* kAllowAll = "Device.X_Comcast_com_ParentalControl.ManagedDevices.AllowAll";
// Written into device_type before pym_getDeviceTypeByPriority, so it stands whenever that call
// leaves the buffer unchanged.
constexpr const char* kDefaultType = "Computer (Generic)";

// What the device database's record holds for the entry.
struct RecordField {
    // The JSON key, then the offset and byte size of its member in device_info_record_t, so one
    // loop can copy any member without naming it.
    const char* key;
    std::size_t offset;
    std::size_t size;
};
#define RECORD_FIELD(key, member) \
    { key, offsetof(device_info_record_t, member), sizeof(static_cast<device_info_record_t*>(nullptr)->member) }
// Each record member becomes one text field after the fixed ones, in this order; the macro takes
// offset and size from the record type, so the table follows its layout.
const RecordField kRecordFields[] = {
    RECORD_FIELD("deviceTypeV2AutoDetect", device_type),   RECORD_FIELD("deviceBrandAutoDetect", brand),
    RECORD_FIELD("deviceMacVendorAutoDetect", mac_vendor), RECORD_FIELD("deviceOSNameAutoDetect", os_name),
    RECORD_FIELD("deviceOSVerAutoDetect", os_version),     RECORD_FIELD("userAgent", user_agent),
    RECORD_FIELD("dhcpFingerPrint", dhcp_fingerprint),
};
#undef RECORD_FIELD

// Unlisted devices are allowed unless AllowAll reads as something other than "true".
bool allow_unlisted() {
    char value[512] = "";
    // A nonzero result from getStr counts as allowing, just like the exact text "true"; "True" or
    // "1" would block.
    return getStr(kAllowAll, value, sizeof value) != 0 || std::strcmp(value, "true") == 0;
}

}  // namespace

const char* connection_type(const char* interface) {
    // Any text without "SSID" is wired; only the exact SSID.1 to SSID.3 paths get their own names,
    // so "Device.WiFi.SSID.4" or any other SSID path reads as Guest 5G.
    if (std::strstr(interface, "SSID") == nullptr) return "wired";
    if (std::strcmp(interface, "Device.WiFi.SSID.1") == 0) return "2.4G";
    if (std::strcmp(interface, "Device.WiFi.SSID.2") == 0) return "5G";
    if (std::strcmp(interface, "Device.WiFi.SSID.3") == 0) return "Guest 2.4G";
    return "Guest 5G";
}

cJSON* connected_device_entry(TableRow& row, const char* mac, bool allow) {
    JsonPtr entry(cJSON_CreateObject());
    if (!entry) return nullptr;
    const char* type = connection_type(row.text("Layer1Interface"));
    bool wired = std::strcmp(type, "wired") == 0;
    char signal[kSignalSize] = "100";
    const char* link_rate = "";
    // Wired hosts carry an empty signal and link rate; a wireless host keeps signal "100" and gets
    // link "100" when its MAC has no association row.
    if (wired) signal[0] = '\0';
    else link_rate = lookup_wifi_association(mac, signal);
    char name[kDeviceNameSize] = "";
    if (lookup_device_name(mac, name) != 1) name[0] = '\0';

    char model[32];
    // Both buffers end in a forced NUL after the library calls, so a call that fills them to the
    // last byte still leaves a terminated string.
    std::memset(model, 0, sizeof model);
    pym_getDeviceModelByPriority(mac, model, sizeof model);
    char device_type[32];
    vs::copy_text(device_type, kDefaultType);
    pym_getDeviceTypeByPriority(mac, device_type, sizeof device_type);
    model[sizeof model - 1] = '\0';
    device_type[sizeof device_type - 1] = '\0';
    char type_id[16];
    // The numeric id is derived from the device-type text and stored as decimal text for both ID
    // keys.
    vs::copy_text(
        type_id,
        itoa(static_cast<unsigned>(get_halden_device_id(device_type, static_cast<int>(std::strlen(device_type))))));
    bool user_defined = pym_customizationType(mac) != 0;
    device_info_record_t record;
    // Only a return of 0 counts as found; otherwise every record field below is sent as an empty
    // string.
    bool known = get_device_info_by_mac(&record, mac) == 0;

    cJSON* e = entry.get();
    // The chain stops at the first failed add; the entry is then dropped and null returned.
    bool ok = add_text(e, "connType", type) && add_text(e, "linkspeed", link_rate) &&
              add_text(e, "signalStrength", signal) && add_text(e, "deviceName", name) &&
              add_text(e, "macAddress", mac) && add_text(e, "ipAddress", row.text("IPAddress")) &&
              add_text(e, "allowOrBlock", allow ? "allow" : "block") && add_text(e, "deviceModel", model) &&
              add_text(e, "deviceType", device_type) && add_text(e, "deviceTypeID", type_id) &&
              add_text(e, "deviceTypeV2", device_type) &&
              add_text(e, "deviceTypeV2UserDefined", user_defined ? "true" : "false") &&
              add_text(e, "deviceTypeV2ID", type_id);
    for (const RecordField& f : kRecordFields) {
        char value[400] = "";
        if (known) vs::copy_text_n(value, sizeof value, reinterpret_cast<const char*>(&record) + f.offset, f.size);
        ok = ok && add_text(e, f.key, value);
    }
    ok = ok && add_text(e, "detectEngine", "Fing 2.0");
    return ok ? entry.release() : nullptr;
}

cJSON* build_connected_device_details(dev_info*, int) {
    JsonPtr result(cJSON_CreateObject());
    JsonPtr devices(cJSON_CreateArray());
    if (!result || !devices) return nullptr;
    // Called before listing, so the instances read below follow it.
    refresh_host_tables();

    int count = 0;
    unsigned ids[kMaxTableInstances];
    int n = list_instances(kHostTable, ids);
    // A host table that cannot be read is not an empty home: the document is
    // left out until it reads again.
    static bool skip_logged = false;
    if (n < 0) {
        if (!skip_logged) run_log("connectedDeviceDetails left out: the host table could not be read\n");
        skip_logged = true;
        note_left_out("connectedDeviceDetails", "the host table could not be read");
        return nullptr;
    }
    bool allow_default = allow_unlisted();
    int rows_read = 0;
    TableRow row;
    for (int i = 0; i < n; ++i) {
        if (!row.read(kHostTable, ids[i])) continue;
        ++rows_read;
        char mac[64];
        vs::copy_text(mac, row.text("PhysAddress"));
        int verdict = lookup_parental_control(mac);
        // Verdict 0 allows, 1 blocks, and -1 (not listed) takes the AllowAll default.
        bool allow = verdict == 0 || (verdict < 0 && allow_default);
        const char* active = row.value("Active");
        // Inactive hosts and bridged VPN clients are skipped only after the verdict lookup; count
        // covers just the entries built.
        if (active == nullptr || std::strcmp(active, "true") != 0 || is_bridged_vpn_client(mac) != 0) continue;
        ++count;
        JsonPtr entry(connected_device_entry(row, mac, allow));
        if (!entry || !cJSON_AddItemToArray(devices.get(), entry.get())) return nullptr;
        entry.release();
    }
    // A table listing rows of which none could be read is treated like an unreadable one, while n
    // == 0 still yields numberOfDevices 0 with an empty array.
    if (n > 0 && rows_read == 0) {
        if (!skip_logged) run_log("connectedDeviceDetails left out: no host of the table could be read\n");
        skip_logged = true;
        note_left_out("connectedDeviceDetails", "no host of the table could be read");
        return nullptr;
    }
    // Cleared once a pass succeeds, so the next failure is logged again, once.
    skip_logged = false;
    if (cJSON_AddNumberToObject(result.get(), "numberOfDevices", count) == nullptr ||
        !cJSON_AddItemToObject(result.get(), "connDevices", devices.get()))
        return nullptr;
    devices.release();
    return result.release();
}

}  // namespace telvar
