// SPDX-License-Identifier: MIT
// Device identity probe: model, firmware, MAC, serial and feature flags.
#ifndef TELVAR_IDENTITY_H
#define TELVAR_IDENTITY_H

#include <cstddef>

#include "sampling/dev_info.h"

namespace telvar {

// Clears the record and fills its identity fields and feature flags. Returns 0.
int probe_device_identity(dev_info* info);

// The firmware-version probe alone: ravx's answer in /tmp/version, else
// /etc/version; at most three attempts. 0 on success, 1 when all failed.
int probe_firmware(dev_info* info);

// The firmware version from the first two lines of the tool's output: the
// second line, or the first when there is no second; at most 31 characters,
// without the line end.
void firmware_version_from(const char* first, const char* second, char* out, std::size_t size);
// "%02X" six times: the compact MAC text.
void format_mac(const unsigned char mac[6], char* out, std::size_t size);

}  // namespace telvar

#endif
