// SPDX-License-Identifier: MIT
#include "sampling/usb_scan.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/own_files.h"
#include "base/text_read.h"
#include "bounded_copy.h"

namespace telvar {

const UsbPaths kUsbPaths = {
    "/sys/kernel/debug/usb/devices",
    "/tmp/usb_devices_info",
    "/tmp/RA_usb_info.txt",
    "/tmp/usb_lock",
};

int usb_storage_count = 0;

namespace {

constexpr const char* kStorageDriver = "usb-storage";
constexpr const char* kNetUsbDriver = "KC NetUSB";

}  // namespace

void UsbListWalker::apply(const char* line) {
    UsbListDevice& d = dev_;
    // A line whose form does not match leaves the value it would give alone.
    if (std::strstr(line, "Bus=") != nullptr) {
        // A T: line starts a new device: it sets the port and clears recorded. The other fields
        // carry over until lines of this device replace them.
        std::sscanf(line, "T:  Bus=%*s Lev=%*s Prnt=%*s Port=%7s", d.port);
        d.recorded = false;
    } else if (std::strstr(line, "Ver=") != nullptr) {
        std::sscanf(line, "D:  Ver= %7s ", d.version);
    } else if (std::strstr(line, "Manufacturer=") != nullptr) {
        std::sscanf(line, "S:  Manufacturer=%63s", d.manufacturer);
    } else if (const char* p = std::strstr(line, "Product=")) {
        // Product is copied to the end of the line, so a name with blanks is kept whole. The %63s
        // fields stop at the first blank.
        vs::copy_text(d.product, p + std::strlen("Product="));
    } else if (std::strstr(line, "SerialNumber=") != nullptr) {
        std::sscanf(line, "S:  SerialNumber=%63s", d.serial);
    }
}

bool UsbListWalker::next_interface() {
    char line[256];
    while (lines_.next(line, sizeof line)) {
        // Lines up to the next Driver= update the device. The interface line itself sets only
        // driver and netusb, then returns to the caller.
        const char* driver = std::strstr(line, "Driver=");
        if (driver == nullptr) {
            apply(line);
            continue;
        }
        // driver is cleared first, because sscanf writes nothing when no text follows Driver=.
        dev_.driver[0] = '\0';
        std::sscanf(driver, "Driver=%63s", dev_.driver);
        // The NetUSB name is searched for in the whole rest of the line, so it is found even
        // though driver keeps only its first word.
        dev_.netusb = std::strstr(driver, kNetUsbDriver) != nullptr;
        return true;
    }
    return false;
}

UsbKind UsbListWalker::kind() const {
    // Storage needs an exact driver match and is checked before NetUSB.
    if (std::strcmp(dev_.driver, kStorageDriver) == 0) return UsbKind::kStorage;
    if (dev_.netusb) return UsbKind::kPrinter;
    return UsbKind::kOther;
}

void read_usb_device_list(const UsbPaths& paths, std::string& text) {
    // A failed read leaves text empty. The copy is written from text in either case.
    if (!read_file_capped(paths.kernel_list, text, kUsbListCap)) text.clear();
    write_own_file(paths.list_copy, text.data(), text.size(), false);
}

std::size_t read_usb_device_list(const UsbPaths& paths, char* text, std::size_t size) {
    std::size_t len = 0;
    vs::UniqueFd fd = open_input_fd(paths.kernel_list);
    // size - 1 leaves room for the terminator, so size must be at least 1. A list that cannot be
    // opened gives length 0 and an empty copy.
    if (fd) len = read_fd_fully(fd.get(), text, size - 1);
    text[len] = '\0';
    write_own_file(paths.list_copy, text, len, false);
    return len;
}

void fill_usb_record(UsbRecord& rec, const UsbListDevice& dev, UsbKind kind, bool all_fields) {
    // The serials are compared before the new one is copied in, so a record that held another
    // device's serial loses its size.
    if (std::strcmp(rec.serial, dev.serial) != 0) rec.size[0] = '\0';
    vs::copy_text(rec.version, dev.version);
    vs::copy_text(rec.port, dev.port);
    vs::copy_text(rec.serial, dev.serial);
    vs::copy_text(rec.product, dev.product);
    if (all_fields || kind == UsbKind::kPrinter) vs::copy_text(rec.manufacturer, dev.manufacturer);
    // Any kind other than storage is labelled usb-printer. scan_usb_list never passes kOther.
    vs::copy_text(rec.type, kind == UsbKind::kStorage ? "usb-storage" : "usb-printer");
}

int scan_usb_list(const char* text, UsbRecord* table, int* storage_count) {
    int filled = 0, storage = 0;
    UsbListWalker walk(text);
    while (walk.next_interface()) {
        UsbListDevice& d = walk.device();
        UsbKind kind = walk.kind();
        // recorded gives a device with several matching interfaces only one record. It is cleared
        // again at the next device's T: line.
        if (d.recorded || kind == UsbKind::kOther) continue;
        d.recorded = true;
        if (kind == UsbKind::kStorage) ++storage;
        // Devices past the table's size are ignored.
        if (filled >= kUsbRecords) continue;
        fill_usb_record(table[filled++], d, kind, false);
    }
    if (storage_count != nullptr) *storage_count = storage;
    return filled;
}

int netusb_in_list(const char* text) {
    UsbListWalker walk(text);
    while (walk.next_interface())
        if (walk.device().netusb) return 1;
    return 0;
}

namespace {

// The list as the sampler reads it every pass: into a buffer kept for it
// (no heap; its pages are those of the list's size).
const char* sampled_usb_list() {
    // The extra byte is for the terminator. The text is overwritten by each call, so a caller must
    // finish with it before the next call.
    static char text[kUsbListCap + 1];
    read_usb_device_list(kUsbPaths, text, sizeof text);
    return text;
}

}  // namespace

int scan_usb_devices(UsbRecord* usb_info) { return scan_usb_list(sampled_usb_list(), usb_info, &usb_storage_count); }

int check_netusb_printer() {
    int found = netusb_in_list(sampled_usb_list());
    unlink(kUsbPaths.list_copy);
    return found;
}

}  // namespace telvar
