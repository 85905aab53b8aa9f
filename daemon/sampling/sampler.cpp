// SPDX-License-Identifier: MIT
#include "sampling/sampler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include <vantorshared.h>

#include "base/log.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "raii.h"
#include "sampling/attached_devices.h"
#include "sampling/cpu_memory.h"
#include "sampling/reboot_reason.h"
#include "sampling/usb_scan.h"
#include "sampling/vpn_clients.h"
#include "sampling/wifi_radio.h"

namespace telvar {

namespace {

int g_reboot_check = 1;

struct WanKey {
    const char* key;
    std::size_t skip;
    std::size_t cut;
    std::size_t field_offset;  // text field, or the zone offset when is_number
    bool is_number;
};

// Tried in this order; the first key found in a line decides.
const WanKey kWanKeys[] = {
    {"_type", 9, 3, offsetof(dev_info, wan_loc_type), false},
    {"zoneOffset", 12, 2, offsetof(dev_info, wan_zone_offset), true},
    {"timeZone", 12, 3, offsetof(dev_info, wan_time_zone), false},
    {"country", 11, 3, offsetof(dev_info, wan_country), false},
    {"region", 10, 3, offsetof(dev_info, wan_region), false},
    {"city", 8, 3, offsetof(dev_info, wan_city), false},
    {"zip", 7, 3, offsetof(dev_info, wan_zip), false},
    {"ip", 6, 3, offsetof(dev_info, wan_ip), false},
    {"isp", 7, 2, offsetof(dev_info, wan_isp), false},
};
constexpr std::size_t kWanTextField = 32;

// The location document is a few hundred bytes; a larger file is read only this far.
constexpr std::size_t kMaxWanLocationFile = 16 * 1024;

}  // namespace

void format_up_time(unsigned long s, char* out, std::size_t size) {
    vs::format_text(out, size, " %lu days %02lu:%02lu:%02lu", s / 86400, (s / 3600) % 24, (s / 60) % 60, s % 60);
}

void wan_location_apply_line(const char* line, dev_info* info) {
    char work[64];
    vs::copy_text(work, line);
    for (const WanKey& k : kWanKeys) {
        const char* at = std::strstr(work, k.key);
        if (at == nullptr) continue;
        // A value shorter than the skip and cut lengths is no value: skip the line.
        std::size_t pos = static_cast<std::size_t>(at - work);
        std::size_t len = std::strlen(work);
        if (pos + k.skip > len) return;
        char* value = work + pos + k.skip;
        std::size_t vlen = std::strlen(value);
        if (vlen < k.cut) return;
        value[vlen - k.cut] = '\0';
        char* field = reinterpret_cast<char*>(info) + k.field_offset;
        if (k.is_number) {
            int v = std::atoi(value);
            std::memcpy(field, &v, sizeof v);
        } else {
            vs::copy_text(field, kWanTextField, value);
        }
        return;
    }
}

void read_wan_location(const char* path, dev_info* info) {
    vs::UniqueFd fd = open_input_fd(path);
    if (!fd) return;
    // Read into a buffer kept for it (no heap): what a line starting before
    // the limit may still hold. The cut lengths count the line end: lines are
    // taken as fgets gives them, in pieces of at most 63 characters.
    char line[64];
    static char text[kMaxWanLocationFile + sizeof line];
    std::size_t len = read_fd_fully(fd.get(), text, sizeof text);
    for (std::size_t at = 0; at < len && at < kMaxWanLocationFile;) {
        std::size_t n = 0;
        while (n < sizeof line - 1 && at + n < len && text[at + n++] != '\n') {
        }
        std::memcpy(line, text + at, n);
        line[n] = '\0';
        wan_location_apply_line(line, info);
        at += n;
    }
}

int clock_sync_state(const char* ntp_marker, const char* cloud_marker) {
    int state = vs::can_open_for_reading(ntp_marker) ? 1 : 0;
    if (vs::can_open_for_reading(cloud_marker)) state = 2;
    return state;
}

void apply_clock_sync_state(int state, dev_info* info) {
    const char* result = state == 1 ? "yes" : state == 2 ? "cloud" : "no";
    vs::copy_text(info->ntp_result, result);
    vs::copy_text(info->ntp_fail_reason, state == 0 ? "Internet unavailable" : "");
    vs::copy_text(info->ntp_port, state == 0 ? "" : "123");
}

void sampler_reset_reboot_check() { g_reboot_check = 1; }

int sampler_cycle(dev_info* info, unsigned* uptime) {
    unsigned long up = static_cast<unsigned long>(sys_uptime());
    format_up_time(up, info->up_time, sizeof info->up_time);
    if (uptime != nullptr) *uptime = static_cast<unsigned>(up);

    sample_memory(info);
    sample_cpu(info);
    sample_cpu_cores(info);

    read_wan_location(kWanLocationFile, info);

    read_channel_text(0, info->wla_channel, info->wla_channel_num);
    read_channel_text(1, info->wlg_channel, info->wlg_channel_num);

    count_attached_devices(info->attached_wired, info->attached_wireless, info->attached_2g, info->attached_5g, info);
    console("dev_info->attached_wired : %s, dev_info->attached_wireless : %s\n", info->attached_wired,
            info->attached_wireless);
    console("dev_info->attached_2g : %s, dev_info->attached_5g : %s\n", info->attached_2g, info->attached_5g);

    info->vpn_client_count = scan_vpn_clients(info);
    info->usb_present = static_cast<uint8_t>(scan_usb_devices(info->usb_info) & 0xFF);

    // Without the association lists this pass ends here.
    if (sample_stations(info) != 0) return 0;
    sample_channel_statistics(info->chanim_2g, info->chanim_5g);

    if (g_reboot_check == 1) {
        info->reboot_report_pending = check_reboot_reason();
        g_reboot_check = 0;
    } else {
        info->reboot_report_pending = 0;
    }
    info->netusb_active = check_netusb_printer();
    apply_clock_sync_state(clock_sync_state(kClockSyncMarker, kCloudSyncMarker), info);
    return 0;
}

}  // namespace telvar
