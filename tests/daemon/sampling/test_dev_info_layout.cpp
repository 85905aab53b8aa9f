// SPDX-License-Identifier: MIT
// The device-state record has the same bytes on the router (32-bit ARM) and
// on the build machine: fixed-width fields only, doubles 8-aligned on both.
// Each build writes its map to dev_info_layout.txt in its build folder; the
// test command compares the ARM build's with the build machine's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "sampling/dev_info.h"
#include "test_support.h"

namespace {

using telvar::dev_info;

static_assert(alignof(dev_info) == 8, "doubles align the record to 8 bytes on both targets");

TEST(DevInfoLayout, PrintsTheRecordMap) {
    struct Row {
        const char* name;
        std::size_t offset, size;
    } rows[] = {
        {"dev_model", offsetof(dev_info, dev_model), sizeof(dev_info::dev_model)},
        {"mem_util_percent", offsetof(dev_info, mem_util_percent), sizeof(float)},
        {"routerconfigbackup", offsetof(dev_info, routerconfigbackup), sizeof(telvar::RouterConfigBackup)},
        {"mintelbackup", offsetof(dev_info, mintelbackup), sizeof(telvar::MintelBackup)},
        {"wifianalyticbackup", offsetof(dev_info, wifianalyticbackup), sizeof(telvar::WifiAnalyticBackup)},
        {"usb_info", offsetof(dev_info, usb_info), sizeof(dev_info::usb_info)},
        {"usb_present", offsetof(dev_info, usb_present), 1},
        {"mediadevicebackup", offsetof(dev_info, mediadevicebackup), sizeof(telvar::MediaDeviceBackup)},
        {"station_info", offsetof(dev_info, station_info), sizeof(dev_info::station_info)},
        {"cpu_usage", offsetof(dev_info, cpu_usage), sizeof(double)},
        {"wan_zone_offset", offsetof(dev_info, wan_zone_offset), sizeof(int32_t)},
        {"connectedDeviceDetails", offsetof(dev_info, connectedDeviceDetails),
         sizeof(dev_info::connectedDeviceDetails)},
        {"connected_device_count", offsetof(dev_info, connected_device_count), sizeof(int32_t)},
        {"(record)", 0, sizeof(dev_info)},
    };
    std::printf("%-24s %8s %8s  (%zu-bit target)\n", "field", "offset", "size", sizeof(void*) * 8);
    std::string map;
    for (const Row& r : rows) {
        char line[80];
        std::snprintf(line, sizeof line, "%-24s %8zu %8zu\n", r.name, r.offset, r.size);
        std::fputs(line, stdout);
        map += line;
    }
    vt::write_file(std::string(VANTOR_BINARY_DIR) + "/dev_info_layout.txt", map);
    EXPECT_EQ(sizeof(dev_info), rows[13].size);
    // The last field ends the record but for the tail padding to 8 bytes.
    EXPECT_LE(offsetof(dev_info, connected_device_count) + 4, sizeof(dev_info));
    EXPECT_GT(offsetof(dev_info, connected_device_count) + 12, sizeof(dev_info));
}

}  // namespace
