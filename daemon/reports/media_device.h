// SPDX-License-Identifier: MIT
// mediaDevice: the USB storage devices and NetUSB printers attached, with
// their sizes, sent when the set of devices changed.
#ifndef TELVAR_MEDIA_DEVICE_H
#define TELVAR_MEDIA_DEVICE_H

#include "config/policy.h"
#include "reports/category_row.h"
#include "reports/usb_storage_sizes.h"
#include "sampling/usb_scan.h"

namespace telvar {

// The storage report file is small; more than this is no report of ours.
constexpr std::size_t kUsbReportCap = 64 * 1024;

// Records of the list's storage devices and NetUSB printers, in list order,
// with the report file's sizes; the number filled.
int fill_media_records(const char* kernel_list, UsbRecord* table, const StorageSizes& sizes);
// Whether the devices differ from those last sent: another count, or a
// serial number last sent that is no longer present.
bool media_set_changed(const dev_info& info);

// The builder, with the files it reads and writes named.
cJSON* media_device_at(dev_info* info, int update_method, const UsbPaths& paths);
cJSON* build_media_device(dev_info* info, int update_method);

inline bool media_changed(const dev_info* i) { return i->mediadevicebackup.mediadevice_changed != 0; }

// The category's row.
constexpr ReportCategory kMediaDeviceCategory =
    category(kGroupDaily, "mediaDevice", build_media_device).on_interval(kMediaDevice).items_when(media_changed);

}  // namespace telvar

#endif
