// SPDX-License-Identifier: MIT
// Sizes of USB storage devices, from the two outputs of the router's storage
// manager: its volume report file and its usage segment (System V shared
// memory, read under the record lock of a lock file).
#ifndef TELVAR_USB_STORAGE_SIZES_H
#define TELVAR_USB_STORAGE_SIZES_H

#include <cstddef>
#include <sys/shm.h>

#include "sampling/dev_info.h"

namespace telvar {

// Gigabytes of each device of the report file, by serial number.
struct StorageSize {
    char serial[64];
    char size[64];
};
struct StorageSizes {
    StorageSize dev[kUsbRecords];
    int count;
    // Index of a serial number, or -1.
    int find(const char* serial) const;
};

// A report-file size ("7.5G", "1.5T", "512M") in gigabytes, written with one
// decimal into out (traced "usb_size : %s"); a text without a unit letter
// loses its last character. Returns the number written.
float report_size_gb(const char* text, char* out, std::size_t size);

// Reads the report file's blocks ("Usbprintone start", "sn = ...",
// "devName = ...", "totalSpace = ..."): the volumes of each device listed in
// the kernel's USB list, summed per serial number. A block that is cut short
// or misses a line is skipped.
void collect_report_sizes(const char* report_text, const char* kernel_list, StorageSizes& sizes);

// A segment size text ("7.46 G": number, blanks, unit T, G or M) in
// gigabytes; false for a text of no such form.
bool segment_size_gb(const char* text, float* gb);

// Walks the segment's in-use entries into the sizes of the first `present`
// records of the table (two decimals): consecutive entries of one identifier
// are the volumes of one device and are summed. An entry goes to the record
// whose serial number is its identifier, or else, as the storage manager
// lists devices in the kernel's order, to the record at its position. trace
// collects each in-use entry's size text followed by '|'.
void apply_segment_sizes(const unsigned char* segment, UsbRecord* table, int present, char* trace,
                         std::size_t trace_size);

// Whether a segment's status is what the storage manager makes: owned and
// made by root (or us), and of the whole size.
bool usb_segment_trusted(const struct shmid_ds& ds);
// 0 when the usage segment is attached (it stays attached for the run), -1
// when it does not exist yet, is not the storage manager's, or cannot be
// attached.
int attach_usb_shm();
// Address of the attached segment, or null.
const unsigned char* usb_shm_address();

// How long a pass waits for the segment's lock.
constexpr int kUsbLockWaitMs = 3000;

// Attaches the segment and, under a write lock on lock_path granted within
// wait_ms (the file made 0600 when missing), takes the sizes it lists into
// the table; logs the sizes seen. False, the table untouched, when the
// segment is not there or the lock was not granted (said once in the log).
bool read_segment_sizes(UsbRecord* table, int present, const char* lock_path, int wait_ms = kUsbLockWaitMs);

}  // namespace telvar

#endif
