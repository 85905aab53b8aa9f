// SPDX-License-Identifier: MIT
// USB devices: the kernel's USB device list, the scan of it into the
// device-state record and the NetUSB printer probe.
#ifndef TELVAR_USB_SCAN_H
#define TELVAR_USB_SCAN_H

#include <cstddef>
#include <string>

#include "base/text_read.h"
#include "sampling/dev_info.h"

namespace telvar {

// Where the USB device list and the storage manager's outputs are.
struct UsbPaths {
    const char* kernel_list;  // the kernel's list of USB devices
    const char* list_copy;    // the copy each scan leaves for others to read
    const char* report_file;  // the storage manager's volume report
    const char* lock_file;    // guards the storage manager's usage segment
};
extern const UsbPaths kUsbPaths;

// More than a router's ports and hubs ever list.
constexpr std::size_t kUsbListCap = 64 * 1024;

// Storage devices found by the last scan, recorded in the table or not.
extern int usb_storage_count;

// What the list says of the device being described. A value carries over to
// the next device until a line of that device replaces it: a device without a
// serial number line keeps the serial number of the one before.
struct UsbListDevice {
    char version[8];
    char port[8];
    char manufacturer[64];
    char product[64];
    char serial[64];
    char driver[64];  // of the current interface line
    bool netusb;      // the current interface line names the NetUSB driver
    bool recorded;    // the device has had its record
};

enum class UsbKind { kOther, kStorage, kPrinter };

// Walks a list text from one interface line ("Driver=") to the next.
class UsbListWalker {
public:
    explicit UsbListWalker(const char* text) : lines_(text) {}
    // False at the end of the list.
    bool next_interface();
    UsbListDevice& device() { return dev_; }
    // Storage, NetUSB printer or neither, as the current interface says.
    UsbKind kind() const;

private:
    void apply(const char* line);
    LineReader lines_;
    UsbListDevice dev_{};
};

// Reads the kernel's list into text (empty when it cannot be read) and leaves
// the copy at paths.list_copy.
void read_usb_device_list(const UsbPaths& paths, std::string& text);
// The same into a buffer of the caller's (at most size - 1 bytes, terminated);
// the length read.
std::size_t read_usb_device_list(const UsbPaths& paths, char* text, std::size_t size);

// Fills a record from the device. The size belongs to the device it was
// measured for: a record that now holds another serial number loses it.
// Printers carry their manufacturer; with all_fields, storage does too.
void fill_usb_record(UsbRecord& rec, const UsbListDevice& dev, UsbKind kind, bool all_fields);

// One record per storage device or NetUSB printer of the list, in list order,
// never more than the table holds; storage_count gets the storage devices
// found. Returns the number of records filled.
int scan_usb_list(const char* text, UsbRecord* table, int* storage_count);
// 1 when an interface of the list is bound to the NetUSB driver, else 0.
int netusb_in_list(const char* text);

// Fills the table; returns the number of records filled.
int scan_usb_devices(UsbRecord* usb_info);
// 1 when a USB device is bound to the NetUSB driver.
int check_netusb_printer();

}  // namespace telvar

#endif
