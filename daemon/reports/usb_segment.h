// SPDX-License-Identifier: MIT
// Layout of the USB storage usage segment, the System V shared memory in
// which the router's storage manager lists the mounted volumes. Shared with
// the simulator's stand-in writer.
#ifndef TELVAR_USB_SEGMENT_H
#define TELVAR_USB_SEGMENT_H

#include <cstddef>

namespace telvar {

constexpr int kUsbShmKey = 0x11223344;
constexpr std::size_t kUsbShmSize = 66656;
constexpr std::size_t kUsbShmCountOffset = 2136;  // 32-bit entry count
constexpr std::size_t kUsbShmEntriesOffset = 2144;
constexpr std::size_t kUsbShmEntrySize = 288;
constexpr int kUsbShmEntryRoom = 224;
// Within an entry.
constexpr std::size_t kUsbEntrySizeText = 182;  // "7.46 G": number, blank, unit T, G or M
constexpr std::size_t kUsbEntrySizeTextLen = 64;
constexpr std::size_t kUsbEntryIdentifier = 246;  // serial number of the device holding the volume
constexpr std::size_t kUsbEntryIdentifierLen = 41;
constexpr std::size_t kUsbIdentifierUsed = 31;  // characters compared with serial numbers
constexpr std::size_t kUsbEntryInUse = 287;     // non-zero: the entry counts

static_assert(kUsbShmEntriesOffset + kUsbShmEntryRoom * kUsbShmEntrySize == kUsbShmSize,
              "the entries fill the segment");
static_assert(kUsbEntrySizeText + kUsbEntrySizeTextLen == kUsbEntryIdentifier, "size text ends at the identifier");
static_assert(kUsbEntryIdentifier + kUsbEntryIdentifierLen == kUsbEntryInUse, "identifier ends at the flag");
static_assert(kUsbEntryInUse < kUsbShmEntrySize, "flag inside the entry");
static_assert(kUsbShmCountOffset + 4 <= kUsbShmEntriesOffset, "count before the entries");

}  // namespace telvar

#endif
