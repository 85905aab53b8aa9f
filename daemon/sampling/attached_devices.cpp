// SPDX-License-Identifier: MIT
#include "sampling/attached_devices.h"

#include <cstring>

#include "base/log.h"
#include "bounded_copy.h"

namespace telvar {

// Each call of count_attached_devices refreshes the data model's host tables, lists the host
// instances, empties g_attached_devices and turns every readable active row into one of its
// entries. A listing that fails, or one whose hosts all fail to read, marks the table unreadable
// and returns -1 without touching the four count texts. Otherwise describe_attached_devices builds
// the log text in g_attached_log and the counts, which are then written out as decimal text.
// attached_counts_known only reports whether the last pass got that far.
AttachedDeviceTable g_attached_devices;
char g_attached_log[kAttachedLogSize];

namespace {

constexpr std::size_t kCountSize = 16;

// Every device adds one to wired or to wireless. A wireless one on SSID.1 or SSID.3 also adds to
// band_2g, one on SSID.2 or SSID.4 adds to band_5g, and one on any other interface adds to
// neither, so band_2g plus band_5g can be below wireless.
const char* link_kind(const AttachedDevice& d, AttachedCounts* counts) {
    if (d.wireless == 0) {
        counts->wired += 1;
        return "Wired";
    }
    counts->wireless += 1;
    if (std::strcmp(d.interface, "Device.WiFi.SSID.1") == 0 || std::strcmp(d.interface, "Device.WiFi.SSID.3") == 0) {
        counts->band_2g += 1;
        return "2.4G Wireless";
    }
    if (std::strcmp(d.interface, "Device.WiFi.SSID.2") == 0 || std::strcmp(d.interface, "Device.WiFi.SSID.4") == 0) {
        counts->band_5g += 1;
        return "5G Wireless";
    }
    return "Wireless";
}

}  // namespace

bool attached_device_from_row(TableRow& row, AttachedDevice* out) {
    const char* active = row.value("Active");
    if (active == nullptr || std::strcmp(active, "true") != 0) return false;
    std::memset(out, 0, sizeof *out);
    vs::copy_text(out->mac, row.text("PhysAddress"));
    vs::copy_text(out->interface, row.text("Layer1Interface"));
    vs::copy_text(out->address, row.text("IPAddress"));
    out->wireless = std::strstr(out->interface, "SSID") != nullptr ? 1 : 0;
    return true;
}

AttachedCounts describe_attached_devices(const AttachedDeviceTable& table, char* log, std::size_t size) {
    AttachedCounts counts = {0, 0, 0, 0};
    if (size == 0) return counts;
    log[0] = '\0';
    std::size_t used = 0;
    for (int i = 0; i < table.count && i < kMaxAttachedDevices; ++i) {
        const AttachedDevice& d = table.rows[i];
        const char* kind = link_kind(d, &counts);
        if (used < size) {
            vs::format_text(log + used, size - used, "|%s|%s|%s|%s", d.address, d.mac, d.name, kind);
            used += std::strlen(log + used);
        }
    }
    return counts;
}

int count_attached_devices(char* wired, char* wireless, char* band_2g, char* band_5g, dev_info* info) {
    // Zeroed before the read, so on a -1 return it stays 0 while the count texts keep the last
    // good values.
    info->connected_device_count = 0;
    g_attached_log[0] = '\0';
    refresh_host_tables();

    g_attached_devices.count = 0;
    unsigned ids[kMaxTableInstances];
    int n = list_instances(kHostTable, ids);
    int rows_read = 0;
    TableRow row;
    for (int i = 0; i < n; ++i) {
        if (!row.read(kHostTable, ids[i])) continue;
        ++rows_read;
        if (attached_device_from_row(row, &g_attached_devices.rows[g_attached_devices.count]))
            g_attached_devices.count += 1;
    }
    // No answer is no count: "0 devices" from a provider that is gone would
    // read as an empty home.
    if (n < 0 || (n > 0 && rows_read == 0)) {
        if (!g_attached_devices.unreadable)
            run_log("host table could not be read: client counts kept from the last good pass\n");
        g_attached_devices.unreadable = true;
        return -1;
    }
    g_attached_devices.unreadable = false;

    AttachedCounts c = describe_attached_devices(g_attached_devices, g_attached_log, sizeof g_attached_log);
    run_log("AttachedDevicesTable pBuf=%s\n", g_attached_log);

    vs::format_text(wired, kCountSize, "%d", c.wired);
    vs::format_text(wireless, kCountSize, "%d", c.wireless);
    vs::format_text(band_2g, kCountSize, "%d", c.band_2g);
    vs::format_text(band_5g, kCountSize, "%d", c.band_5g);
    // Rows past the table's end are never reserved: the VPN rows that follow
    // then find the table full.
    int hosts = g_attached_devices.count;
    info->connected_device_count = hosts < kMaxClientRows ? hosts : kMaxClientRows;
    return 0;
}

bool attached_counts_known() { return !g_attached_devices.unreadable; }

}  // namespace telvar
