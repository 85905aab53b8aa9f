// SPDX-License-Identifier: MIT
#include "reports/connected_device.h"

#include <cstring>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/status_figures.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "sampling/attached_devices.h"

namespace telvar {

namespace {

// An entry of typeConnection and countTotal, added to the array.
cJSON* add_entry(cJSON* array, const char* type, int count) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj || cJSON_AddStringToObject(obj.get(), "typeConnection", type) == nullptr ||
        cJSON_AddNumberToObject(obj.get(), "countTotal", count) == nullptr || !cJSON_AddItemToArray(array, obj.get()))
        return nullptr;
    return obj.release();
}

bool add_band(cJSON* bands, const char* band, const char* count) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj || cJSON_AddStringToObject(obj.get(), "wifiBand", band) == nullptr ||
        cJSON_AddNumberToObject(obj.get(), "countDeviceTotal", leading_int(count)) == nullptr ||
        !cJSON_AddItemToArray(bands, obj.get()))
        return false;
    obj.release();
    return true;
}

}  // namespace

cJSON* build_connected_device(dev_info* info, int update_method) {
    ConnectedDeviceBackup& last = info->connected;
    last.connected_device_entries = 0;
    // Counts the sampler could not take are no counts: the category waits
    // for a pass that reads them, and the copies keep what was last sent.
    static bool skip_logged = false;
    if (!attached_counts_known()) {
        if (!skip_logged) run_log("connectedDevice left out: the host table could not be read\n");
        skip_logged = true;
        note_left_out("connectedDevice", "the host table could not be read");
        return nullptr;
    }
    skip_logged = false;
    JsonPtr array(cJSON_CreateArray());
    if (!array) return nullptr;
    const bool full = update_method == 1;

    // The copies move only once the whole array stands, so that a change is
    // never marked reported by a document that was not built.
    bool wired = full || std::strcmp(info->attached_wired, last.last_attached_wired) != 0;
    bool band_2g = full || std::strcmp(info->attached_2g, last.last_attached_2g) != 0;
    bool band_5g = full || std::strcmp(info->attached_5g, last.last_attached_5g) != 0;
    bool vpn = full || info->vpn_client_count != last.last_vpn_count;
    int entries = 0;

    if (wired) {
        // VPN clients are taken out of the wired hosts; never below none.
        int count = leading_int(info->attached_wired) - info->vpn_client_count;
        if (add_entry(array.get(), "wired", count > 0 ? count : 0) == nullptr) return nullptr;
        ++entries;
    }
    if (band_2g || band_5g || full) {
        JsonPtr bands(cJSON_CreateArray());
        if (!bands) return nullptr;
        if (band_2g && !add_band(bands.get(), "2.4G", info->attached_2g)) return nullptr;
        if (band_5g && !add_band(bands.get(), "5G", info->attached_5g)) return nullptr;
        cJSON* wireless = add_entry(array.get(), "wireless", leading_int(info->attached_wireless));
        if (wireless == nullptr || !cJSON_AddItemToObject(wireless, "wirelessType", bands.get())) return nullptr;
        bands.release();
        ++entries;
    }
    if (vpn) {
        if (add_entry(array.get(), "VPN", info->vpn_client_count) == nullptr) return nullptr;
        ++entries;
    }

    if (wired) vs::copy_text(last.last_attached_wired, info->attached_wired);
    if (band_2g) vs::copy_text(last.last_attached_2g, info->attached_2g);
    if (band_5g) vs::copy_text(last.last_attached_5g, info->attached_5g);
    if (vpn) last.last_vpn_count = info->vpn_client_count;
    last.connected_device_entries = entries;
    return array.release();
}

}  // namespace telvar
