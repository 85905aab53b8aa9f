// SPDX-License-Identifier: MIT
#include "reports/media_device.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/text_read.h"
#include "bounded_copy.h"

namespace telvar {

namespace {

// Printers have no storage size, so "NA" is both sent and kept in the sent copy.
bool is_printer(const UsbRecord& rec) { return std::strcmp(rec.type, "usb-printer") == 0; }

// One device's entry; the copy last sent takes what was reported.
cJSON* device_entry(const UsbRecord& rec, UsbRecord& sent) {
    const char* size = is_printer(rec) ? "NA" : rec.size;
    // The sent copy is updated before the entry object is made, so it holds these values even when
    // the object cannot be created.
    vs::copy_text(sent.serial, rec.serial);
    vs::copy_text(sent.version, rec.version);
    vs::copy_text(sent.type, rec.type);
    vs::copy_text(sent.manufacturer, rec.manufacturer);
    vs::copy_text(sent.product, rec.product);
    vs::copy_text(sent.size, size);
    JsonPtr e(cJSON_CreateObject());
    if (!e) return nullptr;
    cJSON_AddStringToObject(e.get(), "usbType", rec.version);
    cJSON_AddStringToObject(e.get(), "deviceType", rec.type);
    cJSON_AddStringToObject(e.get(), "deviceBrand", rec.manufacturer);
    cJSON_AddStringToObject(e.get(), "deviceModel", rec.product);
    cJSON_AddStringToObject(e.get(), "deviceSize", size);
    return e.release();
}

}  // namespace

int fill_media_records(const char* kernel_list, UsbRecord* table, const StorageSizes& sizes) {
    int filled = 0;
    UsbListWalker walk(kernel_list);
    // Several interfaces can belong to one device. The recorded flag gives each device one record,
    // and other kinds are skipped.
    while (walk.next_interface()) {
        UsbListDevice& d = walk.device();
        UsbKind kind = walk.kind();
        if (d.recorded || kind == UsbKind::kOther) continue;
        d.recorded = true;
        // Devices beyond kUsbRecords are still marked recorded but get no record, so the count
        // never exceeds kUsbRecords.
        if (filled >= kUsbRecords) continue;
        UsbRecord& rec = table[filled++];
        fill_usb_record(rec, d, kind, true);
        // The size from the storage report is matched by serial. Without a match, the record keeps
        // what fill_usb_record set.
        int at = sizes.find(d.serial);
        if (at >= 0) vs::copy_text(rec.size, sizes.dev[at].size);
    }
    return filled;
}

bool media_set_changed(const dev_info& info) {
    const MediaDeviceBackup& sent = info.mediadevicebackup;
    int present = info.usb_present < kUsbRecords ? info.usb_present : kUsbRecords;
    if (present != sent.last_device_count) return true;
    // Checks that each serial sent last time is among the present ones. For example, sent {A,B}
    // against present {B,A} is unchanged, while against {A,C} it is changed.
    for (int i = 0; i < present; ++i) {
        bool found = false;
        for (int j = 0; j < present && !found; ++j)
            found = std::strcmp(sent.devices[i].serial, info.usb_info[j].serial) == 0;
        if (!found) return true;
    }
    return false;
}

cJSON* media_device_at(dev_info* info, int update_method, const UsbPaths& paths) {
    MediaDeviceBackup& sent = info->mediadevicebackup;
    // Cleared on every call and set only when the devices are listed.
    sent.mediadevice_changed = 0;
    JsonPtr obj(cJSON_CreateObject());
    JsonPtr devices(cJSON_CreateArray());
    if (!obj || !devices) {
        console("Not enough memory!");
        return nullptr;
    }
    std::string kernel_list;
    read_usb_device_list(paths, kernel_list);

    StorageSizes sizes{};
    std::string report;
    // Sizes are collected only when the report file can be read.
    if (read_file_capped(paths.report_file, report, kUsbReportCap))
        collect_report_sizes(report.c_str(), kernel_list.c_str(), sizes);
    info->usb_present = static_cast<uint8_t>(fill_media_records(kernel_list.c_str(), info->usb_info, sizes));
    read_segment_sizes(info->usb_info, info->usb_present, paths.lock_file);

    // An update_method of 1 lists the devices even when the set is unchanged.
    if (media_set_changed(*info) || update_method == 1) {
        sent.mediadevice_changed = 1;
        for (int i = 0; i < info->usb_present; ++i) {
            cJSON* e = device_entry(info->usb_info[i], sent.devices[i]);
            // On a successful add, the array owns the entry. An entry that fails to be added is
            // deleted here.
            if (e != nullptr && !cJSON_AddItemToArray(devices.get(), e)) cJSON_Delete(e);
        }
        cJSON_AddNumberToObject(obj.get(), "numberOfDevices", info->usb_present);
        // When the set is unchanged, the object stays empty and JsonPtr frees the unused array.
        if (cJSON_AddItemToObject(obj.get(), "usbDevice", devices.get())) devices.release();
    }
    // Stored on every call, so the next call compares against this one.
    sent.last_device_count = info->usb_present;
    // The list copy is removed after it has been read.
    unlink(paths.list_copy);
    return obj.release();
}

cJSON* build_media_device(dev_info* info, int update_method) { return media_device_at(info, update_method, kUsbPaths); }

}  // namespace telvar
