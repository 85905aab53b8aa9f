// SPDX-License-Identifier: MIT
#include "sampling/sampler.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>

#include <vantorshared.h>

#include "base/log.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "json_members.h"
#include "raii.h"
#include "sampling/attached_devices.h"
#include "sampling/cpu_memory.h"
#include "sampling/reboot_reason.h"
#include "sampling/usb_scan.h"
#include "sampling/vpn_clients.h"
#include "sampling/wifi_radio.h"

namespace telvar {

namespace {

// This is 1 while the reboot check is still due. sampler_cycle sets it to 0 after running the
// check, and sampler_reset_reboot_check sets it back to 1.
int g_reboot_check = 1;

// The location document's members and the record's fields they fill.
struct WanMember {
    const char* key;
    std::size_t field_offset;  // a text field, or the zone offset when is_number
    bool is_number;
};

// Each entry maps a document key to a byte offset into dev_info, and wan_location_apply writes
// through that offset. The static_asserts below pin the sizes this writing depends on.
const WanMember kWanMembers[] = {
    {"_type", offsetof(dev_info, wan_loc_type), false},
    {"zoneOffset", offsetof(dev_info, wan_zone_offset), true},
    {"timeZone", offsetof(dev_info, wan_time_zone), false},
    {"country", offsetof(dev_info, wan_country), false},
    {"region", offsetof(dev_info, wan_region), false},
    {"city", offsetof(dev_info, wan_city), false},
    {"zip", offsetof(dev_info, wan_zip), false},
    {"ip", offsetof(dev_info, wan_ip), false},
    {"isp", offsetof(dev_info, wan_isp), false},
};
// Each text value is copied with this bound, so every text field named in the table must hold at
// least this many bytes.
constexpr std::size_t kWanTextField = 32;
static_assert(sizeof(dev_info::wan_loc_type) == kWanTextField && sizeof(dev_info::wan_isp) == kWanTextField,
              "the location texts are 32-byte fields");
static_assert(sizeof(dev_info::wan_zone_offset) == sizeof(int), "the zone offset is an int");

// The location document is a few hundred bytes; a larger file is read only this far.
constexpr std::size_t kMaxWanLocationFile = 16 * 1024;

}  // namespace

void format_up_time(unsigned long s, char* out, std::size_t size) {
    // Example: 90061 seconds gives 1 day (90061 / 86400), (90061 / 3600) % 24 = 1 hour, 1 minute
    // and 1 second, which prints as " 1 days 01:01:01". The leading blank and the word days come
    // from the format.
    vs::format_text(out, size, " %lu days %02lu:%02lu:%02lu", s / 86400, (s / 3600) % 24, (s / 60) % 60, s % 60);
}

void wan_location_apply(std::string_view text, dev_info* info) {
    vs::JsonMembers doc(text);
    std::string_view key;
    while (!doc.at_end()) {
        if (!doc.next_key(key)) continue;
        // A key that no entry names is skipped. The first matching entry is the only one applied,
        // because break ends the search.
        for (const WanMember& m : kWanMembers) {
            if (key != m.key) continue;
            char* field = reinterpret_cast<char*>(info) + m.field_offset;
            long long v = 0;
            if (!m.is_number) {
                doc.text_value(field, kWanTextField);
            } else if (doc.number_value(v)) {
                // The value is clamped to the int range, so 5000000000 is stored as INT_MAX.
                // memcpy stores it without assuming the offset is aligned for an int.
                int clamped = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
                std::memcpy(field, &clamped, sizeof clamped);
            }
            break;
        }
    }
}

void read_wan_location(const char* path, dev_info* info) {
    vs::UniqueFd fd = open_input_fd(path);
    // An unreadable file leaves every WAN field untouched.
    if (!fd) return;
    // A buffer kept for it: the pass allocates nothing.
    static char text[kMaxWanLocationFile];
    std::size_t len = read_fd_fully(fd.get(), text, sizeof text);
    wan_location_apply(std::string_view(text, len), info);
}

int clock_sync_state(const char* ntp_marker, const char* cloud_marker) {
    // The cloud marker takes precedence: when both markers can be read, the state is 2.
    int state = vs::can_open_for_reading(ntp_marker) ? 1 : 0;
    if (vs::can_open_for_reading(cloud_marker)) state = 2;
    return state;
}

void apply_clock_sync_state(int state, dev_info* info) {
    // A state other than 1 or 2 gives "no". Only state 0, though, gets the failure reason and the
    // empty port; any other state gets port 123.
    const char* result = state == 1 ? "yes" : state == 2 ? "cloud" : "no";
    vs::copy_text(info->ntp_result, result);
    vs::copy_text(info->ntp_fail_reason, state == 0 ? "Internet unavailable" : "");
    vs::copy_text(info->ntp_port, state == 0 ? "" : "123");
}

void sampler_reset_reboot_check() { g_reboot_check = 1; }

int sampler_cycle(dev_info* info, unsigned* uptime) {
    unsigned long up = static_cast<unsigned long>(sys_uptime());
    format_up_time(up, info->up_time, sizeof info->up_time);
    // uptime may be null. The same seconds value fills up_time and the caller's clock, so the two
    // always agree.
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
    // Only the low byte of the filled-record count is kept.
    info->usb_present = static_cast<uint8_t>(scan_usb_devices(info->usb_info) & 0xFF);

    // Without the association lists this pass ends here.
    if (sample_stations(info) != 0) return 0;
    sample_channel_statistics(info->chanim_2g, info->chanim_5g);

    // The check runs in the first pass that gets this far. Later passes report 0, even if the
    // check found nothing, until sampler_reset_reboot_check is called.
    if (g_reboot_check == 1) {
        info->reboot_report_pending = check_reboot_reason();
        g_reboot_check = 0;
    } else {
        info->reboot_report_pending = 0;
    }
    // check_netusb_printer reads the USB list again instead of reusing the scan above, and it
    // deletes the list copy that this read left behind.
    info->netusb_active = check_netusb_printer();
    apply_clock_sync_state(clock_sync_state(kClockSyncMarker, kCloudSyncMarker), info);
    return 0;
}

}  // namespace telvar
