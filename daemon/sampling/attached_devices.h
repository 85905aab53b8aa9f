// SPDX-License-Identifier: MIT
// Attached-device table: the active hosts of the data model's host table,
// counted as wired, wireless, 2.4 GHz and 5 GHz, with their log text.
#ifndef TELVAR_ATTACHED_DEVICES_H
#define TELVAR_ATTACHED_DEVICES_H

#include <cstddef>
#include <cstdint>

#include "base/dm_table.h"
#include "sampling/dev_info.h"

namespace telvar {

constexpr int kMaxAttachedDevices = 256;
constexpr std::size_t kAttachedLogSize = 131072;

struct AttachedDevice {
    char address[64];
    char name[64];         // always empty
    char second_name[64];  // always empty
    char interface[64];
    char mac[32];
    int32_t wireless;
};

// Rebuilt in every pass.
struct AttachedDeviceTable {
    int count;
    AttachedDevice rows[kMaxAttachedDevices];
    // The host table could not be read in the last pass (its listing failed,
    // or it listed hosts none of which could be read): the counts in
    // dev_info are still the last good pass's, and are not to be reported.
    bool unreadable;
};
extern AttachedDeviceTable g_attached_devices;
extern char g_attached_log[kAttachedLogSize];

struct AttachedCounts {
    int wired;
    int wireless;
    int band_2g;
    int band_5g;
};

// A host row of the data model: false when the host is not active; else the
// row's address, interface and MAC (a missing one empty, a long one cut).
bool attached_device_from_row(TableRow& row, AttachedDevice* out);

// The log text of a table ("|address|MAC|name|link kind" per row) into log,
// and its counts.
AttachedCounts describe_attached_devices(const AttachedDeviceTable& table, char* log, std::size_t size);

// The sampler's step: refreshes and walks the host table, writes the four
// counts ("%d", 16-byte destinations) and sets connected_device_count to the
// number of active hosts, at most the rows of connectedDeviceDetails. When
// the table cannot be read the counts are left as they were, the table is
// marked unreadable (said once in the log until it reads again) and -1 is
// returned; else 0.
int count_attached_devices(char* wired, char* wireless, char* band_2g, char* band_5g, dev_info* info);

// Whether the last pass read the host table, so that its counts are real.
bool attached_counts_known();

}  // namespace telvar

#endif
