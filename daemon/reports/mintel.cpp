// SPDX-License-Identifier: MIT
#include "reports/mintel.h"

#include <cstring>

#include "base/json_doc.h"
#include "base/log.h"
#include "bounded_copy.h"
#include "sampling/usb_scan.h"

namespace telvar {

namespace {

// Adds the state when it differs from the copy last sent (or in full mode).
template <std::size_t N>
void add_state(cJSON* obj, const char* key, bool on, char (&copy)[N], int update_method, int32_t& count) {
    const char* state = on ? "on" : "off";
    // The state is compared with the copy as text, so a copy still empty before the first send
    // counts as changed; update method 1 sends it regardless. The copy is renewed only when the
    // state goes out.
    if (std::strncmp(state, copy, N) == 0 && update_method != 1) return;
    ++count;
    vs::copy_text(copy, state);
    cJSON_AddBoolToObject(obj, key, on);
}

}  // namespace

cJSON* mintel_object(dev_info* info, int update_method, int storage_count) {
    MintelBackup& b = info->mintelbackup;
    // Reset first, so that items_when sees only this build's states; each state that goes out adds
    // one.
    b.mintel_item_count = 0;
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) {
        console("Not enough memory!");
        return nullptr;
    }
    add_state(obj.get(), "usbStorage", storage_count > 0, b.usb_storage, update_method, b.mintel_item_count);
    add_state(obj.get(), "usbPrint", info->netusb_active != 0, b.usb_print, update_method, b.mintel_item_count);
    return obj.release();
}

// Uses the storage count left in usb_storage_count by the last USB scan.
cJSON* build_mintel_state(dev_info* info, int update_method) {
    return mintel_object(info, update_method, usb_storage_count);
}

}  // namespace telvar
