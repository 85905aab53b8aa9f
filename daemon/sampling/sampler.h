// SPDX-License-Identifier: MIT
// The sampler cycle: one pass refreshes dev_info and hands back the uptime
// that is the clock ("now") of the pass.
#ifndef TELVAR_SAMPLER_H
#define TELVAR_SAMPLER_H

#include <cstddef>
#include <string_view>

#include "sampling/dev_info.h"

namespace telvar {

int sampler_cycle(dev_info* info, unsigned* uptime);

// " %lu days %02lu:%02lu:%02lu" of an uptime in seconds.
void format_up_time(unsigned long seconds, char* out, std::size_t size);

// WAN location: the members of the cloud location document fill the record's
// WAN location fields; a member that is absent or has no usable value leaves
// its field as it is.
void wan_location_apply(std::string_view document, dev_info* info);
void read_wan_location(const char* path, dev_info* info);

// Clock-sync state: 0 none, 1 NTP, 2 cloud; writes the three ntp fields.
int clock_sync_state(const char* ntp_marker, const char* cloud_marker);
void apply_clock_sync_state(int state, dev_info* info);

// The reboot check runs once, in the first pass that reaches it.
void sampler_reset_reboot_check();

}  // namespace telvar

#endif
