// SPDX-License-Identifier: MIT
// USB devices: the kernel list scan, the NetUSB probe, the storage sizes of
// the report file and the usage segment (with its lock), and the mintel and
// mediaDevice objects.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "private_mounts.h"
#include "report_helpers.h"
#include "reports/media_device.h"
#include "reports/mintel.h"
#include "reports/usb_segment.h"
#include "reports/usb_storage_sizes.h"
#include "sampling/usb_scan.h"
#include "test_support.h"

using telvar::JsonPtr;
using telvar::UsbRecord;
using vt::printed;

namespace {

// A root hub block whose only interface uses the hub driver, so it must produce no record. Every
// block ends with a blank line, which separates devices.
const char* const kRootHub =
    "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 2\n"
    "B:  Alloc=  0/800 us ( 0%), #Int=  0, #Iso=  0\n"
    "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=01 MxPS=64 #Cfgs=  1\n"
    "P:  Vendor=1d6b ProdID=0002 Rev= 4.01\n"
    "S:  Manufacturer=Linux 4.1.52 ehci_hcd\n"
    "S:  Product=EHCI Host Controller\n"
    "S:  SerialNumber=ehci-platform\n"
    "C:* #Ifs= 1 Cfg#= 1 Atr=e0 MxPwr=  0mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n"
    "E:  Ad=81(I) Atr=03(Int.) MxPS=   4 Ivl=256ms\n"
    "\n";

// One device of the kernel's list; an empty serial leaves its line out.
std::string device(const char* port, const char* ver, const char* maker, const char* product, const char* serial,
                   const char* driver, int interfaces = 1) {
    // Builds one device block: topology, version, ids, maker and product lines, the configuration
    // line, then one interface and endpoint line per requested interface, all with the given
    // driver.
    std::string s = std::string("T:  Bus=01 Lev=01 Prnt=01 Port=") + port + " Cnt=01 Dev#=  2 Spd=480  MxCh= 0\n" +
                    "D:  Ver= " + ver + " Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n" +
                    "P:  Vendor=0781 ProdID=5567 Rev= 1.00\n" + "S:  Manufacturer=" + maker + "\n" +
                    "S:  Product=" + product + "\n";
    if (*serial != '\0') s += std::string("S:  SerialNumber=") + serial + "\n";
    s += "C:* #Ifs= 1 Cfg#= 1 Atr=80 MxPwr=200mA\n";
    for (int i = 0; i < interfaces; ++i)
        s += "I:* If#= " + std::to_string(i) + " Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=" + driver +
             "\nE:  Ad=81(I) Atr=02(Bulk) MxPS= 512 Ivl=0ms\n";
    return s + "\n";
}

// A storage drive whose maker and version are fixed, so only port, serial and product vary between
// tests.
std::string drive(const char* port, const char* serial, const char* product = "Cruzer Blade") {
    return device(port, "2.10", "SanDisk", product, serial, "usb-storage");
}
// A printer with two interfaces bound to the printer driver, so one device names that driver
// twice.
std::string printer(const char* port, const char* serial) {
    return device(port, "2.00", "HP", "Deskjet 1510 series", serial, "KC NetUSB General Driver", 2);
}

// One block of the storage report: the start marker, then serial, volume name and total size, each
// written as "key = value".
std::string report_block(const char* serial, const char* name, const char* size) {
    return std::string("Usbprintone start\nsn = ") + serial + "\ndevName = " + name + "\ntotalSpace = " + size + "\n";
}

// A usage segment as the storage manager fills it.
struct Segment {
    // A zeroed buffer the size of the segment. Fields are placed at the offsets the reader uses,
    // so the test layout follows the code's constants.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(telvar::kUsbShmSize, 0);
    // The count is copied as a 32-bit integer in host byte order.
    void set_count(int32_t n) { std::memcpy(&bytes[telvar::kUsbShmCountOffset], &n, sizeof n); }
    void entry(int i, const char* size, const char* identifier, bool in_use = true) {
        unsigned char* e =
            &bytes[telvar::kUsbShmEntriesOffset + static_cast<std::size_t>(i) * telvar::kUsbShmEntrySize];
        // strncpy pads short texts with NULs but writes no terminator when a text fills its field.
        std::strncpy(reinterpret_cast<char*>(e + telvar::kUsbEntrySizeText), size, telvar::kUsbEntrySizeTextLen);
        std::strncpy(reinterpret_cast<char*>(e + telvar::kUsbEntryIdentifier), identifier,
                     telvar::kUsbEntryIdentifierLen);
        // The reader ignores entries whose in-use byte is 0.
        e[telvar::kUsbEntryInUse] = in_use ? 1 : 0;
    }
};

// ---------------------------------------------------------------- scan

TEST(UsbScan, StorageAndNetUsbPrintersOneRecordEachHubsNone) {
    // The hub adds nothing and the printer's two interfaces add one record, so three records come
    // back, two of them storage.
    std::string list = kRootHub + drive("00", "SER1") + printer("01", "PRN1") + drive("02", "SER2");
    UsbRecord table[telvar::kUsbRecords] = {};
    int storage = -1;
    ASSERT_EQ(3, telvar::scan_usb_list(list.c_str(), table, &storage));
    EXPECT_EQ(2, storage);
    EXPECT_STREQ("usb-storage", table[0].type);
    EXPECT_STREQ("SER1", table[0].serial);
    EXPECT_STREQ("2.10", table[0].version);
    EXPECT_STREQ("00", table[0].port);
    EXPECT_STREQ("Cruzer Blade", table[0].product);
    EXPECT_STREQ("", table[0].manufacturer) << "the scan leaves a drive's brand to the report";
    // The printer record keeps its maker from the list, unlike the drive before it.
    EXPECT_STREQ("usb-printer", table[1].type);
    EXPECT_STREQ("PRN1", table[1].serial);
    EXPECT_STREQ("HP", table[1].manufacturer);
    EXPECT_STREQ("Deskjet 1510 series", table[1].product);
    EXPECT_STREQ("02", table[2].port);
}

TEST(UsbScan, DeviceWithoutSerialLineTakesThePreviousOne) {
    // The second drive has no serial line, so its record keeps the serial left by the first
    // device, while the port is its own.
    std::string list = drive("00", "SER1") + drive("01", "");
    UsbRecord table[telvar::kUsbRecords] = {};
    ASSERT_EQ(2, telvar::scan_usb_list(list.c_str(), table, nullptr));
    EXPECT_STREQ("SER1", table[1].serial);
    EXPECT_STREQ("01", table[1].port);
}

TEST(UsbScan, SecondInterfaceOfOneDeviceAddsNoRecord) {
    // The first device names usb-storage on two interfaces yet takes one record, so the next drive
    // lands in record 1.
    std::string list = device("00", "3.00", "WD", "Elements", "WD1", "usb-storage", 2) + drive("01", "SER2");
    UsbRecord table[telvar::kUsbRecords] = {};
    ASSERT_EQ(2, telvar::scan_usb_list(list.c_str(), table, nullptr));
    EXPECT_STREQ("WD1", table[0].serial);
    EXPECT_STREQ("SER2", table[1].serial);
}

TEST(UsbScan, RecordsStopAtTheTablesSize) {
    std::string list;
    // Twelve drives exceed the table. The extra record filled with 0x5a past the end shows that
    // nothing is written beyond kUsbRecords.
    for (int i = 0; i < 12; ++i) list += drive(std::to_string(i).c_str(), ("S" + std::to_string(i)).c_str());
    UsbRecord table[telvar::kUsbRecords + 1] = {};
    std::memset(&table[telvar::kUsbRecords], 0x5a, sizeof(UsbRecord));
    int storage = 0;
    // The return is capped at the table size, while the storage count keeps all twelve drives.
    EXPECT_EQ(telvar::kUsbRecords, telvar::scan_usb_list(list.c_str(), table, &storage));
    EXPECT_EQ(12, storage) << "every drive found counts";
    EXPECT_STREQ("S9", table[9].serial);
    for (std::size_t i = 0; i < sizeof(UsbRecord); ++i)
        ASSERT_EQ(0x5a, reinterpret_cast<unsigned char*>(&table[telvar::kUsbRecords])[i]) << "byte " << i;
}

TEST(UsbScan, LongAndMalformedLinesStayInTheirFields) {
    std::string product(300, 'P');
    // Every field is longer than its room. Port and version keep 7 characters, product and serial
    // 63, each followed by its terminator.
    std::string list =
        "T:  Bus=01 Lev=01 Prnt=01 Port=0123456789 Cnt=01\n"
        "D:  Ver= 2.0000000000 Cls=00\n"
        "S:  Manufacturer=" +
        std::string(200, 'M') + "\n" + "S:  Product=" + product + "\n" + "S:  SerialNumber=" + std::string(100, 'S') +
        "\n" + "I:* If#= 0 Driver=usb-storage\n";
    UsbRecord table[telvar::kUsbRecords] = {};
    ASSERT_EQ(1, telvar::scan_usb_list(list.c_str(), table, nullptr));
    EXPECT_STREQ("0123456", table[0].port);
    EXPECT_STREQ("2.00000", table[0].version);
    EXPECT_EQ(std::string(63, 'P'), table[0].product);
    EXPECT_EQ(std::string(63, 'S'), table[0].serial);
}

TEST(UsbScan, SizeStaysWithItsDevice) {
    UsbRecord table[telvar::kUsbRecords] = {};
    std::string first = drive("00", "SER1") + drive("01", "SER2");
    telvar::scan_usb_list(first.c_str(), table, nullptr);
    std::strcpy(table[0].size, "7.50");
    std::strcpy(table[1].size, "14.90");
    // SER1 is gone: SER2 moves to the first record, a new drive to the second.
    std::string second = drive("01", "SER2") + drive("02", "SER3");
    // The rescan moves SER2 to record 0 and puts SER3 in record 1. A record whose serial changes
    // loses its size, so both sizes become empty.
    telvar::scan_usb_list(second.c_str(), table, nullptr);
    EXPECT_STREQ("", table[0].size);
    EXPECT_STREQ("", table[1].size);
    std::strcpy(table[0].size, "14.90");
    // Rescanning the same list keeps a size whose record still holds the same device.
    telvar::scan_usb_list(second.c_str(), table, nullptr);
    EXPECT_STREQ("14.90", table[0].size) << "the same device keeps its size";
}

TEST(UsbScan, NetUsbProbe) {
    // The printer driver anywhere in the list gives 1. A list of drives only, or an empty text,
    // gives 0.
    EXPECT_EQ(1, telvar::netusb_in_list((kRootHub + drive("00", "A") + printer("01", "P")).c_str()));
    EXPECT_EQ(0, telvar::netusb_in_list((kRootHub + drive("00", "A")).c_str()));
    EXPECT_EQ(0, telvar::netusb_in_list(""));
    // The driver's name decides, not a product that mentions it.
    EXPECT_EQ(0, telvar::netusb_in_list(device("00", "2.00", "X", "KC NetUSB", "Y", "usblp").c_str()));
}

// ---------------------------------------------------------------- sizes

TEST(UsbSizes, ReportFileUnits) {
    struct Case {
        const char* in;
        const char* text;
        float gb;
    } cases[] = {{"1.5T", "1536.0", 1536.0f}, {"512M", "0.5", 0.5f},   {"7.5G", "7.5", 7.5f},
                 {"14.9G", "14.9", 14.9f},    {"800K", "800", 800.0f}, {"", "", 0.0f}};
    // T multiplies by 1024 and M divides by it, so 1.5T gives 1536.0 and 512M gives 0.5, while G
    // passes through. The text keeps one decimal, and an empty input gives empty text and 0.
    for (const auto& c : cases) {
        char out[64];
        float gb = telvar::report_size_gb(c.in, out, sizeof out);
        EXPECT_STREQ(c.text, out) << c.in;
        EXPECT_FLOAT_EQ(c.gb, gb) << c.in;
    }
}

TEST(UsbSizes, ReportFileVolumesOfOneDeviceAreSummed) {
    std::string list = drive("00", "SER1") + drive("01", "SER2");
    std::string report = report_block("SER1", "sda1", "7.5G") + report_block("SER2", "sdb1", "512M") +
                         report_block("SER1", "sda2", "1.5T") + report_block("GONE", "sdc1", "3G");
    telvar::StorageSizes sizes{};
    // Sizes are summed per serial across its volumes. For SER1, 7.5G plus 1.5T is 7.5 + 1536 =
    // 1543.5, and SER2's 512M becomes 0.5.
    telvar::collect_report_sizes(report.c_str(), list.c_str(), sizes);
    ASSERT_EQ(2, sizes.count) << "a device missing from the kernel list gets no size";
    EXPECT_STREQ("SER1", sizes.dev[0].serial);
    EXPECT_STREQ("1543.5", sizes.dev[0].size);
    EXPECT_STREQ("0.5", sizes.dev[1].size);
}

TEST(UsbSizes, ReportBlocksCutShortAreSkipped) {
    std::string list = drive("00", "A") + drive("01", "B") + drive("02", "C");
    std::string report =
        "Usbprintone start\nsn = A\nname without marker\ntotalSpace = 1G\n"  // no devName
        "Usbprintone start\nsn = B\n"                                        // cut short
        + report_block("C", "sdc1", "2G") + "garbage\nUsbprintone start\nsn = B\n";
    telvar::StorageSizes sizes{};
    // A block is taken only when complete. A's block lacks devName and both B blocks end early, so
    // only C's 2G remains, as 2.0.
    telvar::collect_report_sizes(report.c_str(), list.c_str(), sizes);
    ASSERT_EQ(1, sizes.count);
    EXPECT_STREQ("C", sizes.dev[0].serial);
    EXPECT_STREQ("2.0", sizes.dev[0].size);
}

TEST(UsbSizes, SegmentSizeTexts) {
    struct Case {
        const char* in;
        bool ok;
        float gb;
    } cases[] = {{"7.46 G", true, 7.46f}, {"1.5 T", true, 1536.0f}, {"512 M", true, 0.5f}, {"3G", true, 3.0f},
                 {"12 K", false, 0},      {"G", false, 0},          {"", false, 0},        {"5", false, 0}};
    // A segment size text needs a number and a unit of G, T or M, with or without a space. K, a
    // bare unit, a bare number and an empty text are refused.
    for (const auto& c : cases) {
        float gb = -1;
        EXPECT_EQ(c.ok, telvar::segment_size_gb(c.in, &gb)) << c.in;
        if (c.ok) {
            EXPECT_FLOAT_EQ(c.gb, gb) << c.in;
        }
    }
}

TEST(UsbSizes, SegmentVolumesSummedAndPlacedOnTheirDevice) {
    UsbRecord table[telvar::kUsbRecords] = {};
    std::strcpy(table[0].serial, "PRN1");  // a printer listed first
    std::strcpy(table[1].serial, "SER1");
    std::strcpy(table[2].serial, "SER2");
    std::strcpy(table[2].size, "3.0");
    Segment seg;
    seg.set_count(4);
    seg.entry(0, "7.46 G", "SER1");
    seg.entry(1, "1 T", "SER1");
    seg.entry(2, "99 G", "SER1", false);  // not in use
    seg.entry(3, "512 M", "SER1");
    char trace[4096] = "";
    // In-use entries with a known serial add up on that serial's record: 7.46 + 1024 + 0.5 =
    // 1031.96, printed with two decimals. The entry not in use is left out of both the sum and the
    // trace. Each size text that is read is appended to the trace with a bar after it.
    telvar::apply_segment_sizes(seg.bytes.data(), table, 3, trace, sizeof trace);
    EXPECT_STREQ("", table[0].size);
    EXPECT_STREQ("1031.96", table[1].size);
    EXPECT_STREQ("3.0", table[2].size) << "a device the segment does not list keeps its earlier size";
    EXPECT_STREQ("7.46 G|1 T|512 M|", trace);
}

TEST(UsbSizes, SegmentEntriesWithoutKnownIdentifierGoByPosition) {
    UsbRecord table[telvar::kUsbRecords + 1] = {};
    std::memset(&table[telvar::kUsbRecords], 0x5a, sizeof(UsbRecord));
    Segment seg;
    seg.set_count(1000);  // more than the segment has room for
    // Entries with no identifier fill every slot the segment holds. Entry 1 then names a device
    // that is not in the table.
    for (int i = 0; i < telvar::kUsbShmEntryRoom; ++i) seg.entry(i, "2 G", "");
    seg.entry(1, "5 G", "NOT-PLUGGED");
    char trace[64] = "";
    // Entries whose identifier matches no record go to the record at their own index. Entry 1's 5
    // G lands on record 1 and entry 9's 2 G on record 9, though only two records are passed. The
    // count is clamped to the segment's room and writing stops at kUsbRecords, which leaves the
    // 0x5a record untouched.
    telvar::apply_segment_sizes(seg.bytes.data(), table, 2, trace, sizeof trace);
    EXPECT_STREQ("2.00", table[0].size);
    EXPECT_STREQ("5.00", table[1].size);
    EXPECT_STREQ("2.00", table[9].size);
    for (std::size_t i = 0; i < sizeof(UsbRecord); ++i)
        ASSERT_EQ(0x5a, reinterpret_cast<unsigned char*>(&table[telvar::kUsbRecords])[i]) << "byte " << i;
    EXPECT_EQ(63u, std::strlen(trace)) << "the trace is cut, not overrun";
}

TEST(UsbSizes, SegmentFieldsWithoutTerminatorStayInBounds) {
    UsbRecord table[telvar::kUsbRecords] = {};
    // The record's serial fills the whole compared length with no terminator.
    std::memset(table[0].serial, 'I', telvar::kUsbIdentifierUsed);
    Segment seg;
    seg.set_count(1);
    unsigned char* e = &seg.bytes[telvar::kUsbShmEntriesOffset];
    // The size field is filled with '9' up to the in-use byte, with a G at position 3, and the
    // identifier is filled wholly with 'I', so neither field ends in a NUL.
    std::memset(e + telvar::kUsbEntrySizeText, '9', telvar::kUsbEntryInUse - telvar::kUsbEntrySizeText);
    e[telvar::kUsbEntrySizeText + 3] = 'G';
    std::memset(e + telvar::kUsbEntryIdentifier, 'I', telvar::kUsbEntryIdentifierLen);
    e[telvar::kUsbEntryInUse] = 1;
    char trace[4096] = "";
    telvar::apply_segment_sizes(seg.bytes.data(), table, 1, trace, sizeof trace);
    // The size parses from "999G" and stops at the unit, giving 999.00. The serials match over the
    // compared length, and the trace copies only the size field's own bytes before its bar.
    EXPECT_STREQ("999.00", table[0].size);
    EXPECT_EQ(std::string("999G") + std::string(59, '9') + "|", trace);
}

// ---------------------------------------------------------------- mintel

TEST(Mintel, FirstReportCarriesBothThenOnlyChanges) {
    auto d = vt::fresh_dev_info();
    struct Step {
        int storage, netusb, method;
        const char* doc;
        int items;
    } steps[] = {
        {0, 0, 0, R"({"usbStorage":false,"usbPrint":false})", 2},
        {0, 0, 0, "{}", 0},
        {2, 0, 0, R"({"usbStorage":true})", 1},
        {2, 1, 0, R"({"usbPrint":true})", 1},
        {2, 1, 1, R"({"usbStorage":true,"usbPrint":true})", 2},
        {0, 0, 0, R"({"usbStorage":false,"usbPrint":false})", 2},
    };
    // Each step sets the storage count, the printer flag and the method. An item is sent only when
    // its value differs from the last one sent, except in the first report and when method is 1,
    // which carry both. mintel_item_count records how many items went out.
    for (const auto& s : steps) {
        d->netusb_active = s.netusb;
        JsonPtr obj(telvar::mintel_object(d.get(), s.method, s.storage));
        EXPECT_EQ(s.doc, printed(obj.get()));
        EXPECT_EQ(s.items, d->mintelbackup.mintel_item_count);
    }
}

// ---------------------------------------------------------------- mediaDevice

class MediaDevice : public vt::DaemonFixture {
protected:
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        // All four paths sit in the fixture's temporary directory. paths_ keeps c_str pointers
        // into these strings, so the strings must not change after SetUp.
        list_ = dir.file("devices");
        copy_ = dir.file("usb_devices_info");
        report_ = dir.file("RA_usb_info.txt");
        lock_ = dir.file("usb_lock");
        paths_ = {list_.c_str(), copy_.c_str(), report_.c_str(), lock_.c_str()};
    }
    std::string build(int method = 0) {
        // Method 0 sends the device set only when it changed, and 1 sends it regardless.
        JsonPtr obj(telvar::media_device_at(info.get(), method, paths_));
        return printed(obj.get());
    }
    std::unique_ptr<telvar::dev_info> info = vt::fresh_dev_info();
    std::string list_, copy_, report_, lock_;
    telvar::UsbPaths paths_{};
};

TEST_F(MediaDevice, ReportsTheSetWhenItChanges) {
    vt::write_file(list_, kRootHub + drive("00", "SER1") + printer("01", "PRN1"));
    vt::write_file(report_, report_block("SER1", "sda1", "7.5G") + report_block("SER1", "sda2", "512M"));
    // The drive's two volumes add to 7.5 + 0.5 = 8.0. The printer has no report entry and shows
    // NA.
    EXPECT_EQ(
        R"({"numberOfDevices":2,"usbDevice":[)"
        R"({"usbType":"2.10","deviceType":"usb-storage","deviceBrand":"SanDisk","deviceModel":"Cruzer Blade","deviceSize":"8.0"},)"
        R"({"usbType":"2.00","deviceType":"usb-printer","deviceBrand":"HP","deviceModel":"Deskjet 1510 series","deviceSize":"NA"}]})",
        build());
    EXPECT_EQ(1, info->mediadevicebackup.mediadevice_changed);
    EXPECT_STREQ("NA", info->mediadevicebackup.devices[1].size);
    EXPECT_FALSE(vt::file_exists(copy_)) << "the list copy is removed";

    // Same devices, another size: nothing to send.
    vt::write_file(report_, report_block("SER1", "sda1", "64G"));
    // Only a size differs, so nothing is sent, yet the record still takes 64.0 from the report.
    EXPECT_EQ("{}", build());
    EXPECT_EQ(0, info->mediadevicebackup.mediadevice_changed);
    EXPECT_STREQ("64.0", info->usb_info[0].size);

    // Full mode sends it all the same.
    EXPECT_NE(std::string::npos, build(1).find(R"("deviceSize":"64.0")"));
    EXPECT_EQ(1, info->mediadevicebackup.mediadevice_changed);

    // One drive swapped for another: the count is equal, the set is not.
    vt::write_file(list_, kRootHub + drive("00", "SER9", "Ultra Fit") + printer("01", "PRN1"));
    // SER9 has no report entry, so its size is empty, and the new serial replaces the old one in
    // the backup.
    EXPECT_NE(std::string::npos, build().find(R"("deviceModel":"Ultra Fit","deviceSize":"")"));
    EXPECT_STREQ("SER9", info->mediadevicebackup.devices[0].serial);

    // Everything unplugged.
    vt::write_file(list_, kRootHub);
    // Unplugging everything reports an empty set once, and the next build finds nothing changed.
    EXPECT_EQ(R"({"numberOfDevices":0,"usbDevice":[]})", build());
    EXPECT_EQ(0, info->usb_present);
    EXPECT_EQ("{}", build());
}

TEST_F(MediaDevice, NoDevicesAtStartSendsNothing) {
    EXPECT_EQ("{}", build()) << "no kernel list: no devices, none last sent";
    EXPECT_EQ(0, info->mediadevicebackup.mediadevice_changed);
}

TEST_F(MediaDevice, ScanAndReportMeetOnTheSameRecords) {
    vt::write_file(list_, drive("00", "SER1") + drive("01", "SER2"));
    int storage = 0;
    std::string text;
    // Reading the list also writes its copy, which stays in place through the scan.
    telvar::read_usb_device_list(paths_, text);
    info->usb_present = static_cast<uint8_t>(telvar::scan_usb_list(text.c_str(), info->usb_info, &storage));
    EXPECT_EQ(vt::read_file(list_), vt::read_file(copy_)) << "the scan leaves the copy";
    vt::write_file(report_, report_block("SER2", "sdb1", "1.5T"));
    // The build matches the report's SER2 to record 1 and converts 1.5T to 1536.0, leaving record
    // 0 empty.
    std::string doc = build();
    EXPECT_NE(std::string::npos, doc.find(R"("deviceSize":"1536.0")")) << doc;
    EXPECT_STREQ("", info->usb_info[0].size);
    EXPECT_STREQ("1536.0", info->usb_info[1].size);
}

// The segment and the lock, in an IPC namespace and /tmp of their own.
std::string in_private_ipc(const std::function<std::string()>& body) {
    // Returns "skip" when run_in_private_mounts cannot set up the private /tmp and IPC namespace,
    // and each test turns that into a skip.
    std::string out;
    if (!vt::run_in_private_mounts(vt::kPrivateTmp | vt::kPrivateIpc, body, out)) return "skip";
    return out;
}

unsigned char* make_segment() {
    // Creates or opens the segment under the storage manager's key and size. shmat signals failure
    // with (void*)-1, which is turned into nullptr.
    int id = shmget(telvar::kUsbShmKey, telvar::kUsbShmSize, IPC_CREAT | 0666);
    if (id < 0) return nullptr;
    void* a = shmat(id, nullptr, 0);
    return a == reinterpret_cast<void*>(-1) ? nullptr : static_cast<unsigned char*>(a);
}

int lock_whole(const char* path, short type, int cmd) {
    int fd = open(path, O_RDWR | O_CREAT, 0666);
    if (fd < 0) return -1;
    // A zeroed flock has start and length 0, which covers the whole file. cmd chooses between
    // F_SETLK, which fails at once, and F_SETLKW, which waits.
    struct flock l = {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    if (fcntl(fd, cmd, &l) != 0) {
        close(fd);
        return -1;
    }
    // The open descriptor is returned because closing it drops the lock.
    return fd;
}

// Whether another process could take the lock at once.
bool lock_is_free(const char* path) {
    // fcntl locks belong to a process and never conflict with that process's own locks, so the
    // probe has to run in a child. The child's exit code tells whether a write lock was granted at
    // once.
    pid_t pid = fork();
    if (pid == 0) _exit(lock_whole(path, F_WRLCK, F_SETLK) >= 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(UsbSegment, MissingSegmentIsRetriedAtTheNextBuild) {
    std::string out = in_private_ipc([] {
        // Attaching before the segment exists gives -1. Once it exists, two attaches both give 0
        // and the address stays set.
        std::string r = std::to_string(telvar::attach_usb_shm());
        unsigned char* mem = make_segment();
        if (mem == nullptr) return std::string("no segment");
        r += " " + std::to_string(telvar::attach_usb_shm()) + " " + std::to_string(telvar::attach_usb_shm());
        r += telvar::usb_shm_address() != nullptr ? " attached" : " detached";
        return r;
    });
    if (out == "skip") GTEST_SKIP() << "no namespaces here";
    EXPECT_EQ("-1 0 0 attached", out);
}

TEST(UsbSegment, ReadingWaitsForTheWriterHoldingTheLock) {
    std::string out = in_private_ipc([] {
        unsigned char* mem = make_segment();
        if (mem == nullptr) return std::string("no segment");
        Segment seg;
        seg.set_count(1);
        seg.entry(0, "1 G", "SER1");
        std::memcpy(mem, seg.bytes.data(), seg.bytes.size());
        int ready[2];
        if (pipe(ready) != 0) return std::string("no pipe");
        pid_t writer = fork();
        if (writer == 0) {
            // The child takes the write lock, says so through the pipe, changes entry 0's size
            // from 1 G to 2 G after 300 ms, then releases the lock by closing.
            int fd = lock_whole(telvar::kUsbPaths.lock_file, F_WRLCK, F_SETLKW);
            char c = 'x';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            usleep(300 * 1000);
            std::memcpy(mem + telvar::kUsbShmEntriesOffset + telvar::kUsbEntrySizeText, "2 G", 4);
            close(fd);  // releases the lock
            _exit(0);
        }
        char c;
        // Waiting for the pipe byte makes sure the writer holds the lock before the reader starts.
        if (read(ready[0], &c, 1) != 1) return std::string("writer did not start");
        UsbRecord table[telvar::kUsbRecords] = {};
        std::strcpy(table[0].serial, "SER1");
        // This read can see 2 G only if it waited for the lock. The probe after it shows the
        // reader gave the lock back.
        telvar::read_segment_sizes(table, 1, telvar::kUsbPaths.lock_file);
        std::string r = table[0].size;
        r += lock_is_free(telvar::kUsbPaths.lock_file) ? " free" : " held";
        waitpid(writer, nullptr, 0);
        return r;
    });
    if (out == "skip") GTEST_SKIP() << "no namespaces here";
    EXPECT_EQ("2.00 free", out) << "the read waited for the writer and released the lock";
}

TEST(UsbSegment, BuildReleasesTheLockAndSkipsTheSegmentWithoutIt) {
    std::string out = in_private_ipc([] {
        // Logs go to the private /tmp, so the test can read /tmp/ra_run_log afterwards.
        telvar::log_set_dir("/tmp");
        unsigned char* mem = make_segment();
        if (mem == nullptr) return std::string("no segment");
        Segment seg;
        seg.set_count(1);
        seg.entry(0, "3 G", "SER1");
        std::memcpy(mem, seg.bytes.data(), seg.bytes.size());
        vt::write_file("/tmp/devices", drive("00", "SER1"));
        auto info = vt::fresh_dev_info();
        telvar::UsbPaths paths = {"/tmp/devices", "/tmp/usb_devices_info", "/tmp/RA_usb_info.txt", "/tmp/usb_lock"};
        // A full build reads 3 G from the segment, releases the lock and leaves the lock file at
        // mode 0600.
        JsonPtr first(telvar::media_device_at(info.get(), 0, paths));
        std::string r = info->usb_info[0].size;
        r += lock_is_free("/tmp/usb_lock") ? " free" : " held";
        struct stat st;
        r += stat("/tmp/usb_lock", &st) == 0 && (st.st_mode & 0777) == 0600 ? " 0600" : " open to others";
        std::memcpy(mem + telvar::kUsbShmEntriesOffset + telvar::kUsbEntrySizeText, "4 G", 4);
        // The segment now says 4 G, but the lock file lies in a directory that does not exist. The
        // build cannot lock, so it skips the segment and keeps 3.00.
        paths.lock_file = "/tmp/no-such-dir/usb_lock";
        JsonPtr second(telvar::media_device_at(info.get(), 0, paths));
        r += std::string(" [") + info->usb_info[0].size + "]";
        return r + "\n" + vt::read_file("/tmp/ra_run_log");
    });
    if (out == "skip") GTEST_SKIP() << "no namespaces here";
    EXPECT_EQ("3.00 free 0600 [3.00]", out.substr(0, out.find('\n'))) << "no lock: the 4 G is not read";
    EXPECT_NE(std::string::npos, out.find("USB sizes skipped: lock /tmp/no-such-dir/usb_lock not granted"));
    EXPECT_NE(std::string::npos, out.find("USB buf=3 G|"));
    EXPECT_EQ(std::string::npos, out.find("USB buf=4 G|"));
}

// A read lock that another process keeps (anyone who can open the file can
// take one) used to stop the daemon for good: now the pass waits its limit,
// goes on without the segment's sizes and says so once; once the lock is
// free again the sizes come back.
TEST(UsbSegment, LockHeldElsewhereCostsThePassItsSizesOnly) {
    std::string out = in_private_ipc([] {
        telvar::log_set_dir("/tmp");
        unsigned char* mem = make_segment();
        if (mem == nullptr) return std::string("no segment");
        Segment seg;
        seg.set_count(1);
        seg.entry(0, "5 G", "SER1");
        std::memcpy(mem, seg.bytes.data(), seg.bytes.size());
        int held[2], release[2];
        if (pipe(held) != 0 || pipe(release) != 0) return std::string("no pipe");
        pid_t holder = fork();
        if (holder == 0) {
            // The holder takes only a read lock and keeps it until told to exit through the
            // release pipe.
            int fd = lock_whole(telvar::kUsbPaths.lock_file, F_RDLCK, F_SETLK);
            char c = fd >= 0 ? 'y' : 'n';
            if (write(held[1], &c, 1) != 1 || read(release[0], &c, 1) != 1) _exit(1);
            _exit(0);
        }
        char c = 0;
        if (read(held[0], &c, 1) != 1 || c != 'y') return std::string("holder did not lock");
        UsbRecord table[telvar::kUsbRecords] = {};
        std::strcpy(table[0].serial, "SER1");
        std::strcpy(table[0].size, "from the report");
        std::string r;
        // With a 100 ms limit, each pass gives up, returns false and leaves the report's size in
        // place. The log line appears only once across both passes.
        for (int pass = 0; pass < 2; ++pass) {
            r += telvar::read_segment_sizes(table, 1, telvar::kUsbPaths.lock_file, 100) ? "read " : "skipped ";
            r += std::string(table[0].size) + ", ";
        }
        if (write(release[1], "x", 1) != 1) return std::string("no release");
        waitpid(holder, nullptr, 0);
        // After the release, the same call reads the segment's 5 G as 5.00.
        r += telvar::read_segment_sizes(table, 1, telvar::kUsbPaths.lock_file, 100) ? "read " : "skipped ";
        r += table[0].size;
        return r + "\n" + vt::read_file("/tmp/ra_run_log");
    });
    if (out == "skip") GTEST_SKIP() << "no namespaces here";
    EXPECT_EQ("skipped from the report, skipped from the report, read 5.00", out.substr(0, out.find('\n')));
    std::string line = "USB sizes skipped: lock /tmp/usb_lock not granted within 100 ms";
    std::size_t first = out.find(line);
    EXPECT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, out.find(line, first + 1)) << "said once";
}

// Anyone may make a segment under the storage manager's key first: one that
// is not root's (or ours) is never attached.
TEST(UsbSegment, SegmentOfAnotherUserIsNotRead) {
    std::string out = in_private_ipc([] {
        telvar::log_set_dir("/tmp");
        int id = shmget(telvar::kUsbShmKey, telvar::kUsbShmSize, IPC_CREAT | 0666);
        struct shmid_ds ds;
        if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0) return std::string("no segment");
        // usb_segment_trusted returns 1 for a segment this process created.
        std::string r = std::to_string(telvar::usb_segment_trusted(ds));
        // Handing the segment to another uid makes both attaches fail with -1 and leaves nothing
        // attached.
        ds.shm_perm.uid = 65534;
        if (shmctl(id, IPC_SET, &ds) != 0) return std::string("cannot give it away");
        r += " " + std::to_string(telvar::attach_usb_shm()) + " " + std::to_string(telvar::attach_usb_shm());
        r += telvar::usb_shm_address() == nullptr ? " detached" : " attached";
        struct shmid_ds small = {};
        small.shm_perm.uid = 0;
        small.shm_perm.cuid = 0;
        // A segment owned by root but one byte short of the expected size is refused with 0.
        small.shm_segsz = telvar::kUsbShmSize - 1;
        r += " " + std::to_string(telvar::usb_segment_trusted(small));
        return r + "\n" + vt::read_file("/tmp/ra_run_log");
    });
    if (out == "skip") GTEST_SKIP() << "no namespaces here";
    EXPECT_EQ("1 -1 -1 detached 0", out.substr(0, out.find('\n')));
    std::size_t first = out.find("is not the storage manager's: not read");
    EXPECT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, out.find("is not the storage manager's", first + 1)) << "said once";
}

}  // namespace
