// SPDX-License-Identifier: MIT
// The device-state record: everything the sampler measures and every copy
// the change-tracking reports keep of what they last sent. One instance,
// zero-filled once at start, passed by address; plain data, no pointers.
#ifndef TELVAR_DEV_INFO_H
#define TELVAR_DEV_INFO_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace telvar {

// Length of both station arrays: the live station_info and the reported copy in
// WifiAnalyticBackup.
constexpr int kMaxStations = 64;
// Rows of per-band channel figures; each row is a 16-byte text.
constexpr int kChanimColumns = 15;
constexpr int kWifiCounters = 6;
// Length of the live USB list and of its reported copy in MediaDeviceBackup.
constexpr int kUsbRecords = 10;
// Length of connectedDeviceDetails.
constexpr int kMaxClientRows = 128;
// Length of RouterConfigBackup::wifi.
constexpr int kWifiEntries = 4;

// One associated Wi-Fi station.
struct StationRecord {
    char mac[32];
    char protocol[8];
    char rssi[64];
    char tx_rate[64];
    char rx_rate[64];
    char tx_bytes[16];
    char rx_bytes[16];
    char tx_packets[16];
    char rx_packets[16];
    char tx_retries[16];
    char rateset[64];
    char flags[64];
    char ht_caps[64];
};

// One USB device.
struct UsbRecord {
    char version[8];
    char port[8];
    char manufacturer[64];
    char product[64];
    char size[64];
    char serial[64];
    char type[16];
};

// Last-reported copies of one Wi-Fi network entry of routerConfig.
struct WifiEntryBackup {
    char radio[8];
    char broadcast[8];
    char channel[64];
    char mode[64];
    char security_type[64];
    int32_t count;
};

// Its size is fixed by an assertion below, so any added or resized field must update that
// assertion.
struct RouterConfigBackup {
    char smart_connect[8];
    char circle_parental_control[8];
    char dynamic_dns[8];
    char service_vpn[8];
    char dwnloader[8];
    char access_control[8];
    char remote_management[8];
    char ipv6[8];
    char mode[16];
    int32_t routerconfig_item_count;
    char usb_print[8];
    char remote_orrin_enabled[8];
    WifiEntryBackup wifi[kWifiEntries];
};

struct MintelBackup {
    char usb_storage[8];
    char usb_print[8];
    int32_t mintel_item_count;
};

struct MediaDeviceBackup {
    UsbRecord devices[kUsbRecords];
    int32_t last_device_count;
    int32_t mediadevice_changed;
};

// Last-reported wifiAnalytics values, per band 0 = 2.4 GHz, 1 = 5 GHz.
struct WifiAnalyticBackup {
    char ssid_2g[64];
    char bssid_2g[64];
    char channel_2g[64];
    char region_2g[64];
    char ssid_5g[64];
    char bssid_5g[64];
    char channel_5g[64];
    char region_5g[64];
    char chanim_2g[kChanimColumns][16];
    char chanim_5g[kChanimColumns][16];
    char counters_2g[kWifiCounters][32];
    char counters_5g[kWifiCounters][32];
    StationRecord stations[kMaxStations];
    int32_t sta_count_2g;
    int32_t sta_count_2g_guest;
    int32_t sta_count_5g;
    int32_t sta_count_5g_guest;
    int32_t reported_station_count;
    int32_t wifi_analytics_sections;
};

struct ConnectedDeviceBackup {
    char last_attached_wired[32];
    char last_attached_2g[16];
    char last_attached_5g[16];
    int32_t last_vpn_count;
    int32_t connected_device_entries;
};

// One VPN client row.
struct ClientRow {
    char type[8];
    uint32_t ip;  // IPv4 address, network byte order
    // Six raw bytes with no text terminator.
    unsigned char mac[6];
    char connection[32];
};

struct dev_info {
    char dev_model[32];
    char fw_version[32];
    char dev_mac[32];
    char dev_serial[32];
    char region_code[8];
    char ntp_result[8];
    char ntp_fail_reason[64];
    char ntp_port[8];
    char mem_total[32];
    // Written by apply_memory_sample as used over total, in percent. A pass that gives no sample
    // leaves it unchanged.
    float mem_util_percent;
    char mem_free[32];
    char mem_used[32];
    char up_time[64];
    int32_t routerinfo_item_count;
    RouterConfigBackup routerconfigbackup;
    MintelBackup mintelbackup;
    WifiAnalyticBackup wifianalyticbackup;
    int32_t feature_idp;
    int32_t feature_bsd;
    int32_t feature_qxnfq;
    int32_t feature_circle_dir;
    int32_t feature_jorvik;
    int32_t feature_smbd;
    int32_t feature_netusb;
    int32_t feature_ddns;
    int32_t feature_openvpn;
    int32_t feature_kwilt;
    int32_t feature_downloader;
    int32_t feature_access_control;
    int32_t feature_remote_mgmt;
    int32_t feature_iserver;
    int32_t feature_remote_orrin;
    int32_t feature_bridge_mode;
    int32_t feature_pexa;
    int32_t feature_cable_diag;
    // One used-MB figure is added per memory sample, and mem_sample_count counts those samples, so
    // the mean is their ratio.
    uint32_t mem_used_total;
    // Counts the samples whose integer used percent was above the high setting.
    uint32_t high_mem_count;
    uint32_t mem_sample_count;
    int32_t feature_circle;
    char wla_channel[64];
    char wlg_channel[64];
    char wla_channel_num[64];
    char wlg_channel_num[64];
    char attached_wired[16];
    char attached_wireless[16];
    char attached_2g[16];
    char attached_5g[16];
    int32_t vpn_client_count;
    ConnectedDeviceBackup connected;
    UsbRecord usb_info[kUsbRecords];
    uint8_t usb_present;
    MediaDeviceBackup mediadevicebackup;
    StationRecord station_info[kMaxStations];
    int32_t sta_count_2g;
    int32_t sta_count_2g_guest;
    int32_t sta_count_5g;
    int32_t sta_count_5g_guest;
    char chanim_2g[kChanimColumns][16];
    char chanim_5g[kChanimColumns][16];
    // Counts the passes whose four-core mean was above the high setting.
    int32_t high_cpu_count;
    // These two fields hold AlarmState values: 0 none, 1 raised, 2 reported.
    int32_t mem_alarm_state;
    int32_t cpu_alarm_state;
    // The last CPU percent parsed from top; a pass whose top output fails leaves it unchanged.
    double cpu_usage;
    // Indexed by core 0 to 3. Each pass that gives a figure adds its busy percent to the sum and
    // 1.0 to the count, so sum over count is the mean.
    double core_usage_sum[4];
    double core_usage_count[4];
    // 1 only for the cores that gave a figure on the latest pass.
    int32_t core_present[4];
    char wan_loc_type[32];
    int32_t wan_zone_offset;
    char wan_time_zone[32];
    char wan_country[32];
    char wan_region[32];
    char wan_city[32];
    char wan_zip[32];
    char wan_ip[32];
    char wan_isp[32];
    int32_t reboot_report_pending;
    int32_t netusb_active;
    ClientRow connectedDeviceDetails[kMaxClientRows];
    int32_t connected_device_count;
};

// The record is copied and cleared as bytes, and its layout is the same on
// the router (32-bit ARM) and on a PC: fixed-width fields only, no pointers.
static_assert(std::is_trivially_copyable<dev_info>::value, "dev_info is plain data");
static_assert(std::is_standard_layout<dev_info>::value, "dev_info is plain data");
// 32 + 8 + 3 * 64 + 5 * 16 + 3 * 64 = 504. All fields are chars, so there is no padding.
static_assert(sizeof(StationRecord) == 504, "station record layout");
// 8 + 8 + 4 * 64 + 16 = 288.
static_assert(sizeof(UsbRecord) == 288, "USB record layout");
// 8 + 8 + 3 * 64 = 208 bytes of text, already 4-aligned, then the 4-byte count.
static_assert(sizeof(WifiEntryBackup) == 212, "Wi-Fi entry copy layout");
// Eight 8-byte texts and one 16-byte text make 80. The count makes 84, two more 8-byte texts add
// 16, and four 212-byte Wi-Fi entries add 848.
static_assert(sizeof(RouterConfigBackup) == 84 + 16 + 848, "routerConfig copies layout");
// The type takes 8, the address 4 at offset 8, the MAC 6 and the text 32, making 50. The struct is
// padded to 52 for the uint32_t's alignment.
static_assert(sizeof(ClientRow) == 52, "client row layout");
// Each identity text is 32 bytes, so each starts 32 bytes after the one before.
static_assert(offsetof(dev_info, fw_version) == 32 && offsetof(dev_info, dev_mac) == 64 &&
                  offsetof(dev_info, dev_serial) == 96 && offsetof(dev_info, region_code) == 128,
              "identity fields lead the record");
// This holds only while the fields before cpu_usage, with their padding, end on an 8-byte boundary
// on each compiler. Adding or resizing a field ahead of it can break the build.
static_assert(offsetof(dev_info, cpu_usage) % 8 == 0, "doubles are 8-byte aligned on both targets");

}  // namespace telvar

#endif
