// SPDX-License-Identifier: MIT
#include "reports/wifi_analytics.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <vantorshared.h>

#include "base/commands.h"
#include "base/json_doc.h"
#include "base/log.h"
#include "base/status_figures.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "reports/router_config.h"
#include "sampling/wifi_radio.h"

namespace telvar {

namespace {

// Size of every data-model value buffer in this file.
constexpr std::size_t kDmValue = 128;
// Cap on the tool output read back from a file: 256 KiB.
constexpr std::size_t kMaxToolOutput = 256 * 1024;
constexpr std::size_t kMaxScanLine = 4096;
// Time given to both started scans before their results are read.
constexpr unsigned kScanSeconds = 5;
constexpr const char* kRegion = "North America";

// Wraps sleep so that it fits the wait member of the sources.
void wait_seconds(unsigned seconds) { sleep(seconds); }

// A fixed text field, terminated whatever it holds.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    // strnlen bounds the read to N, so a field without a terminator is still read safely.
    return std::string(field, strnlen(field, N));
}

// A tracked value: added, and its copy renewed, when it differs from the copy
// or every value is wanted.
template <std::size_t N>
bool changed(char (&copy)[N], const std::string& value, bool full) {
    // The value is first cut to the copy's size and compared in that form. For N = 64, two
    // 70-character values that share their first 63 characters count as unchanged.
    char cut[N];
    vs::copy_text(cut, value.c_str());
    // With full set, the copy is always renewed and the value always reported.
    if (!full && std::strcmp(cut, field_text(copy).c_str()) == 0) return false;
    vs::copy_text(copy, cut);
    return true;
}

// Adds an array to the result when it holds something; true then.
bool add_if_filled(cJSON* result, const char* key, JsonPtr& array) {
    // An empty array is not added and stays owned by the JsonPtr, which frees it. The same happens
    // when adding fails.
    if (cJSON_GetArraySize(array.get()) == 0) return false;
    if (!cJSON_AddItemToObject(result, key, array.get())) return false;
    array.release();
    return true;
}

// Ownership passes to the array only on success. A null item returns false.
bool append(cJSON* array, JsonPtr& item) {
    if (!item || !cJSON_AddItemToArray(array, item.get())) return false;
    item.release();
    return true;
}

// ---- wifiDevice ----

struct BandCopies {
    const char* name;
    const char* ssid_param;
    const char* bssid_param;
    char (*ssid)[64];
    char (*bssid)[64];
    char (*channel)[64];
    char (*region)[64];
};

// deviceName alone does not count. The entry is returned only when at least one tracked value is
// added, so an unchanged band yields null. A failed dm_get counts as empty text, which may itself
// differ from the copy.
cJSON* device_entry(const WifiAnalyticsSources& src, const BandCopies& band, const char (&channel)[kChannelText],
                    bool full) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    cJSON* o = obj.get();
    cJSON_AddStringToObject(o, "deviceName", band.name);
    int added = 0;
    char value[kDmValue];
    if (src.dm_get(band.ssid_param, value, sizeof value) != 0) value[0] = '\0';
    if (changed(*band.ssid, value, full) && add_text(o, "deviceSSID", *band.ssid)) ++added;
    if (src.dm_get(band.bssid_param, value, sizeof value) != 0) value[0] = '\0';
    if (changed(*band.bssid, value, full) && add_text(o, "deviceBSSID", *band.bssid)) ++added;
    std::string current = field_text(channel);
    console("%s channel: %s, last reported: %s\n", band.name, current.c_str(), field_text(*band.channel).c_str());
    if (changed(*band.channel, current, full) && add_text(o, "deviceChannel", *band.channel)) ++added;
    // The region is a constant. After its first report it appears again only when full is set.
    if (changed(*band.region, kRegion, full) && cJSON_AddStringToObject(o, "region", kRegion)) ++added;
    return added > 0 ? obj.release() : nullptr;
}

// ---- chanimStats ----

const char* const kChanimNames[kChanimColumns] = {"chanspec", "tx",      "inbss",  "obss",   "nocat",
                                                  "nopkt",    "doze",    "txop",   "goodtx", "badtx",
                                                  "glitch",   "badplcp", "knoise", "idle",   "timestamp"};

// Column 0 (chanspec) is kept as text. Every other column is sent as a number read from its text
// by leading_int64.
cJSON* chanim_entry(const char* band, const char (&current)[kChanimColumns][16], char (&copies)[kChanimColumns][16],
                    bool full) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    cJSON_AddStringToObject(obj.get(), "wifiBand", band);
    int added = 0;
    for (int i = 0; i < kChanimColumns; ++i) {
        // A column the driver's line did not give is not known to be 0; its
        // copy stays, so it is sent again only when it comes back changed.
        if (current[i][0] == '\0') continue;
        if (!changed(copies[i], field_text(current[i]), full)) continue;
        const char* text = copies[i];
        cJSON* item =
            i == 0 ? add_text(obj.get(), kChanimNames[i], text)
                   : cJSON_AddNumberToObject(obj.get(), kChanimNames[i], static_cast<double>(leading_int64(text)));
        if (item != nullptr) ++added;
    }
    return added > 0 ? obj.release() : nullptr;
}

// ---- wifiAssociatedStationInfo ----

struct StationValue {
    const char* key;
    std::size_t offset;
    std::size_t size;
};
#define STATION_VALUE(key, member) \
    { key, offsetof(StationRecord, member), sizeof(StationRecord::member) }
// The order of this table is the order of the keys in each station entry.
const StationValue kStationValues[] = {
    STATION_VALUE("stationProtocol", protocol),
    STATION_VALUE("stationRateset", rateset),
    STATION_VALUE("stationFlags", flags),
    STATION_VALUE("stationHTcaps", ht_caps),
    STATION_VALUE("stationRSSI", rssi),
    STATION_VALUE("stationPhyTxRate", tx_rate),
    STATION_VALUE("stationPhyRxRate", rx_rate),
    STATION_VALUE("stationTxCountBytes", tx_bytes),
    STATION_VALUE("stationTxCountPackets", tx_packets),
    STATION_VALUE("stationRetiredPackets", tx_retries),
    STATION_VALUE("stationRxCountBytes", rx_bytes),
    STATION_VALUE("stationRxCountPackets", rx_packets),
};
#undef STATION_VALUE

// Same order as the four counts in add_station_entries, which is the order of the groups in
// station_info.
const char* const kGroupLabels[kWifiInterfaceCount] = {"2.4G main", "2.4G guest", "5G main", "5G guest"};

std::string station_text(const StationRecord& s, const StationValue& v) {
    // The field is read within its declared size, whether or not it is terminated.
    const char* field = reinterpret_cast<const char*>(&s) + v.offset;
    return std::string(field, strnlen(field, v.size));
}

// The four group counts as ranges of the table: negative counts are none,
// and no range reaches past the table.
void group_ranges(const int32_t (&counts)[kWifiInterfaceCount], int (&start)[kWifiInterfaceCount],
                  int (&count)[kWifiInterfaceCount]) {
    // The groups are laid out back to back. Counts {3, -1, 2, 4} give starts {0, 3, 3, 5}, with
    // the -1 counted as 0, as long as kMaxStations leaves room.
    int next = 0;
    for (int g = 0; g < kWifiInterfaceCount; ++g) {
        int n = counts[g] < 0 ? 0 : counts[g];
        if (n > kMaxStations - next) n = kMaxStations - next;
        start[g] = next;
        count[g] = n;
        next += n;
    }
}

// ---- wifiScanResults ----

struct ScanValues {
    char ssid[256] = "";
    char bssid[32] = "";
    char rssi[16] = "0";
    char snr[16] = "0";
    char noise[16] = "0";
    char channel[64] = "";
};

// When the marker is absent, out keeps what it held before.
void number_after(const char* line, const char* marker, char (&out)[16]) {
    const char* at = std::strstr(line, marker);
    if (at != nullptr) vs::format_text(out, sizeof out, "%d", leading_int(at + std::strlen(marker)));
}

// Decides the kind of line by its prefix. Lines of other kinds never reach this function.
void read_scan_line(const char* line, ScanValues& v) {
    if (std::strncmp(line, "SSID", 4) == 0) {
        // "SSID: \"NAME\"": the name is read as one word, and loses one closing quote.
        const char* p = line + 4;
        if (*p != ':') return;
        ++p;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p != '"') return;
        if (!first_word(p + 1, v.ssid, sizeof v.ssid)) return;
        std::size_t len = std::strlen(v.ssid);
        if (len > 0 && v.ssid[len - 1] == '"') v.ssid[len - 1] = '\0';
    } else if (std::strncmp(line, "Mode", 4) == 0) {
        number_after(line, "RSSI: ", v.rssi);
        number_after(line, "noise: ", v.noise);
        number_after(line, "SNR: ", v.snr);
        // Takes the whole rest of the line after "Channel: ", cut to fit the field.
        if (const char* at = std::strstr(line, "Channel: ")) vs::copy_text(v.channel, at + std::strlen("Channel: "));
    } else if (std::strncmp(line, "BSSID", 5) == 0) {
        constexpr std::size_t kLabel = 7;  // "BSSID: "
        // 17 characters is the length of a colon-separated MAC address. A line shorter than the
        // label gives an empty BSSID.
        vs::copy_text_n(v.bssid, sizeof v.bssid, std::strlen(line) >= kLabel ? line + kLabel : "", 17);
    }
}

// Numbers are read from the stored texts, and texts left empty are sent as they are.
cJSON* scan_entry(const char* band, const ScanValues& v) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    cJSON* o = obj.get();
    cJSON_AddStringToObject(o, "frequencyBand", band);
    add_text(o, "SSID", v.ssid);
    add_text(o, "BSSID", v.bssid);
    cJSON_AddNumberToObject(o, "RSSI", leading_int(v.rssi));
    cJSON_AddNumberToObject(o, "SNR", leading_int(v.snr));
    cJSON_AddNumberToObject(o, "noise", leading_int(v.noise));
    add_text(o, "channel", v.channel);
    return obj.release();
}

// ---- wifiCounters ----

// In the order they are reported and kept.
const char* const kCounterNames[kWifiCounters] = {"d11_txretry", "txfail",    "txretrans",
                                                  "rxbadfcs",    "rxbadplcp", "rxcrsglitch"};

// ---- wifiIface ----

struct IfaceInfo {
    const char* name;
    int index;
    bool band_2g;
    bool guest;
};
// index is the data-model row of the interface: wl0 is 1, wl1 is 2, wl0.1 is 3 and wl1.1 is 4.
const IfaceInfo kIfaces[] = {
    {"wl0", 1, true, false},
    {"wl1", 2, false, false},
    {"wl0.1", 3, true, true},
    {"wl1.1", 4, false, true},
};

// The first line of an interface file, at most 127 characters; empty when
// it cannot be read.
std::string iface_file(const std::string& dir, const char* name) {
    char text[128];
    // Unreadable files give "", so each statistic falls back to empty text.
    if (!read_file_text((dir + "/" + name).c_str(), text, sizeof text)) return "";
    text[std::strcspn(text, "\n")] = '\0';
    return text;
}

// Binds the sources and one interface's row index, so that the data-model reads below need only a
// name pattern.
class IfaceReader {
public:
    IfaceReader(const WifiAnalyticsSources& src, int index) : src_(src), index_(index) {}
    // A data-model value of the interface's row (%d is its index); empty
    // when it cannot be read.
    std::string dm(const char* pattern) {
        char name[128];
        vs::format_text(name, sizeof name, pattern, index_);
        return dm_name(name);
    }
    std::string dm_name(const char* name) {
        char value[kDmValue];
        if (src_.dm_get(name, value, sizeof value) != 0) value[0] = '\0';
        return value;
    }

private:
    const WifiAnalyticsSources& src_;
    int index_;
};

}  // namespace

// The live sources that create_wifiAnalytics_obj passes to the _with functions.
const WifiAnalyticsSources kWifiAnalyticsSources = {getStr, wifi_setting, "wl", wait_seconds, "/sys/class/net", "/tmp"};

bool get_radio_name_with(const WifiAnalyticsSources& src, int radio, char* out, std::size_t size) {
    // out is cleared first, so every failure after this leaves an empty name.
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    // Only radios 1 and 2 exist in the data model used here.
    if (radio != 1 && radio != 2) return false;
    char name[32];
    if (src.dm_get(radio == 1 ? "Device.WiFi.Radio.1.Name" : "Device.WiFi.Radio.2.Name", name, sizeof name) != 0)
        return false;
    vs::copy_text(out, size, name);
    return true;
}

int start_wifi_scan_with(const WifiAnalyticsSources& src, const char* ifname) {
    // Returns -1 for a name usable_radio_name rejects. The caller counts -1 as a scan that did not
    // start.
    if (!usable_radio_name(ifname)) return -1;
    const char* argv[] = {src.wl, "-i", ifname, "scan", nullptr};
    return telvar::run_logged(argv);
}

// An entry is emitted at each line that is not an SSID, Mode or BSSID line but contains
// "Chanspec", using the values gathered so far. Only entries actually appended count toward
// kMaxScanResults.
int parse_scan_results(int band, const char* text, cJSON* results) {
    if (band != 1 && band != 2) return -1;
    const char* label = band == 1 ? "2G" : "5G";
    ScanValues v;  // carried from one network to the next
    LineReader lines(text);
    char line[256];
    int n = 0;
    while (n < kMaxScanResults && lines.next(line, sizeof line)) {
        bool other = std::strncmp(line, "SSID", 4) != 0 && std::strncmp(line, "Mode", 4) != 0 &&
                     std::strncmp(line, "BSSID", 5) != 0;
        if (!other) {
            read_scan_line(line, v);
            continue;
        }
        if (std::strstr(line, "Chanspec") == nullptr) continue;
        JsonPtr entry(scan_entry(label, v));
        if (append(results, entry)) ++n;
    }
    return n;
}

int read_scan_results_with(const WifiAnalyticsSources& src, int band, const char* ifname, cJSON* results) {
    // Here band 1 is 2G and band 2 is 5G. The counter functions use 0 and 1 instead.
    if (band != 1 && band != 2) return -1;
    if (!usable_radio_name(ifname)) return 0;
    // One run: its output stays in the file and is read from there.
    std::string file = std::string(src.work_dir) + "/scan_results_" + ifname + ".txt";
    const char* argv[] = {src.wl, "-i", ifname, "scanresults", nullptr};
    vs::SpawnIo io;
    io.stdout_path = file.c_str();
    // A line past any network's (an SSID is 32 bytes) is dropped whole where
    // it stands, so that one hostile line cannot use up the output's cap and
    // take the networks after it along.
    io.line_max = kMaxScanLine;
    io.output_max = kMaxToolOutput;
    std::string text;
    // A failed run or read returns 0, and no entries are added.
    if (telvar::run_logged(argv, io) == -1 || !read_file_capped(file.c_str(), text, kMaxToolOutput)) return 0;
    return parse_scan_results(band, text.c_str(), results);
}

// Every line is searched for every counter name, and the word after a name is taken. A later line
// holding the same name overwrites the earlier value.
void parse_wifi_counters(const char* text, char values[kWifiCounters][32]) {
    LineReader lines(text);
    char line[256];
    while (lines.next(line, sizeof line)) {
        for (int i = 0; i < kWifiCounters; ++i) {
            const char* at = std::strstr(line, kCounterNames[i]);
            if (at != nullptr) first_word(at + std::strlen(kCounterNames[i]), values[i], 32);
        }
    }
}

// Always compares against the band's copies, even in a full pass: a counter is reported only when
// it changed. The band's object is appended only if it gained at least one counter.
int add_changed_counters(int band, const char values[kWifiCounters][32], cJSON* counters, WifiAnalyticBackup* backup) {
    if (band != 0 && band != 1) return 0;
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return 0;
    cJSON_AddStringToObject(obj.get(), "wifiBand", band == 0 ? "2.4G" : "5G");
    char(&copies)[kWifiCounters][32] = band == 0 ? backup->counters_2g : backup->counters_5g;
    int added = 0;
    for (int i = 0; i < kWifiCounters; ++i) {
        // A counter the driver did not give is not known to be 0.
        if (values[i][0] == '\0') continue;
        if (!changed(copies[i], std::string(values[i], strnlen(values[i], 32)), false)) continue;
        if (cJSON_AddNumberToObject(obj.get(), kCounterNames[i], static_cast<double>(leading_int64(copies[i]))))
            ++added;
    }
    if (added > 0 && !append(counters, obj)) return 0;
    return added;
}

// A failed run leaves all values empty. add_changed_counters then skips every counter and returns
// 0.
int read_wifi_counters_with(const WifiAnalyticsSources& src, int band, cJSON* counters, WifiAnalyticBackup* backup) {
    if (band != 0 && band != 1) return 0;
    const char* ifname = kWifiInterfaceNames[band == 0 ? kWl0 : kWl1];
    std::string file = std::string(src.work_dir) + "/wl_counters_" + ifname + ".txt";
    const char* argv[] = {src.wl, "-i", ifname, "counters", nullptr};
    vs::SpawnIo io;
    io.stdout_path = file.c_str();
    char values[kWifiCounters][32] = {};
    std::string text;
    if (telvar::run_logged(argv, io) != -1 && read_file_capped(file.c_str(), text, kMaxToolOutput))
        parse_wifi_counters(text.c_str(), values);
    return add_changed_counters(band, values, counters, backup);
}

// Stations are matched by MAC only within the same group of the last pass. A new station is sent
// with every value. A known station is sent with only its changed values, or with all of them when
// full, and is left out when nothing changed.
int add_station_entries(dev_info* info, bool full, cJSON* stations) {
    WifiAnalyticBackup& b = info->wifianalyticbackup;
    const int32_t now_counts[kWifiInterfaceCount] = {info->sta_count_2g, info->sta_count_2g_guest, info->sta_count_5g,
                                                     info->sta_count_5g_guest};
    const int32_t last_counts[kWifiInterfaceCount] = {b.sta_count_2g, b.sta_count_2g_guest, b.sta_count_5g,
                                                      b.sta_count_5g_guest};
    int now_start[kWifiInterfaceCount], now_n[kWifiInterfaceCount], last_start[kWifiInterfaceCount],
        last_n[kWifiInterfaceCount];
    group_ranges(now_counts, now_start, now_n);
    group_ranges(last_counts, last_start, last_n);

    int reported = 0;
    for (int g = 0; g < kWifiInterfaceCount; ++g) {
        for (int i = now_start[g]; i < now_start[g] + now_n[g]; ++i) {
            const StationRecord& s = info->station_info[i];
            std::string mac = field_text(s.mac);
            // A station is known only in the group it was last seen in.
            const StationRecord* last = nullptr;
            for (int j = last_start[g]; j < last_start[g] + last_n[g] && last == nullptr; ++j)
                if (field_text(b.stations[j].mac) == mac) last = &b.stations[j];
            JsonPtr entry(cJSON_CreateObject());
            if (!entry) continue;
            cJSON_AddStringToObject(entry.get(), "stationwifiBand", kGroupLabels[g]);
            add_text(entry.get(), "stationMacAddress", mac.c_str());
            int added = 0;
            for (const StationValue& v : kStationValues) {
                std::string value = station_text(s, v);
                // The last-seen values are compared as text within each field's size.
                if (last != nullptr && !full && value == station_text(*last, v)) continue;
                if (add_text(entry.get(), v.key, value.c_str())) ++added;
            }
            if ((last == nullptr || added > 0) && append(stations, entry)) ++reported;
        }
    }
    // Copies the whole table and all four counts regardless of how many entries were reported. The
    // next pass compares against this snapshot.
    std::memcpy(b.stations, info->station_info, sizeof b.stations);
    b.sta_count_2g = info->sta_count_2g;
    b.sta_count_2g_guest = info->sta_count_2g_guest;
    b.sta_count_5g = info->sta_count_5g;
    b.sta_count_5g_guest = info->sta_count_5g_guest;
    return reported;
}

long long tx_drop_percent(const char* dropped, const char* packets) {
    // Both texts are read with leading_int64.
    long long d = leading_int64(dropped), p = leading_int64(packets);
    // Counters past what the sum can hold give no share either.
    if (d < 0 || p < 0 || d > INT64_MAX / 100 || p > INT64_MAX - d) return 0;
    long long sum = d + p;
    // The share of dropped frames among dropped plus sent: 5 dropped and 95 sent give 5. An
    // integer division truncates, and a zero sum gives 0.
    return sum > 0 ? d * 100 / sum : 0;
}

// Only the four names of kIfaces are accepted. A name that does not match, or a missing sysfs
// directory, returns null.
cJSON* build_wifi_iface_with(const WifiAnalyticsSources& src, const char* ifname) {
    const IfaceInfo* iface = nullptr;
    for (const IfaceInfo& f : kIfaces)
        if (ifname != nullptr && std::strcmp(ifname, f.name) == 0) iface = &f;
    if (iface == nullptr) return nullptr;
    std::string dir = std::string(src.net_class_dir) + "/" + iface->name;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return nullptr;

    JsonPtr entry(cJSON_CreateObject());
    JsonPtr device(cJSON_CreateObject()), user(cJSON_CreateObject()), radio(cJSON_CreateObject()),
        radio_stat(cJSON_CreateObject()), info(cJSON_CreateObject()), stat_obj(cJSON_CreateObject());
    // On any allocation failure the JsonPtrs free whatever was made.
    if (!entry || !device || !user || !radio || !radio_stat || !info || !stat_obj) return nullptr;
    IfaceReader dm(src, iface->index);
    // A network whose switch cannot be read is not switched off: its entry
    // is left out of this pass.
    char enable_name[64], enable[kDmValue];
    vs::format_text(enable_name, sizeof enable_name, "Device.WiFi.SSID.%d.Enable", iface->index);
    static bool unread_logged = false;
    if (src.dm_get(enable_name, enable, sizeof enable) != 0) {
        if (!unread_logged) run_log("wifiIface: %s left out: %s could not be read\n", iface->name, enable_name);
        unread_logged = true;
        note_left_out("wifiAnalytics", "a network's switch could not be read; that network is left out");
        return nullptr;
    }
    unread_logged = false;

    std::string mac = iface_file(dir, "address");
    add_text(device.get(), "deviceMac", mac.c_str());
    add_text(device.get(), "deviceSerialNumber", dm.dm_name("Device.DeviceInfo.SerialNumber").c_str());

    cJSON* u = user.get();
    // Any text other than exactly "true" reports Disable.
    cJSON_AddStringToObject(u, "enableStatus", std::strcmp(enable, "true") == 0 ? "Enable" : "Disable");
    add_text(u, "ssid", dm.dm("Device.WiFi.SSID.%d.SSID").c_str());
    std::string channel =
        dm.dm("Device.WiFi.Radio.%d.AutoChannelEnable") == "true" ? "auto" : dm.dm("Device.WiFi.Radio.%d.Channel");
    add_text(u, "channel", channel.c_str());
    add_text(u, "securityOption", dm.dm("Device.WiFi.AccessPoint.%d.Security.ModeEnabled").c_str());
    cJSON_AddStringToObject(u, "mode", wifi_speed_text(iface->band_2g ? 0 : 1));
    cJSON_AddStringToObject(u, "enableSSIDBroadcast",
                            dm.dm("Device.WiFi.AccessPoint.%d.SSIDAdvertisementEnabled") == "true" ? "Yes" : "No");

    cJSON* r = radio.get();
    cJSON_AddStringToObject(r, "radioName", iface->name);
    cJSON_AddStringToObject(r, "radioBand", iface->band_2g ? "2.4G" : "5G");
    cJSON_AddStringToObject(r, "radioInfoRegion", kRegion);
    // Only the 2.4G interfaces consult radio 1's auto-channel switch. The 5G interfaces always
    // report "fixed".
    bool auto_2g = iface->band_2g && dm.dm_name("Device.WiFi.Radio.1.AutoChannelEnable") == "true";
    cJSON_AddStringToObject(r, "radioInfoChannel", auto_2g ? "auto" : "fixed");

    cJSON* rs = radio_stat.get();
    std::string stat_channel = dm.dm("Device.WiFi.Radio.%d.Channel");
    // An unreadable or empty channel is sent as "0". The same holds for the user-set channel
    // below.
    add_text(rs, "radioStatChannel", stat_channel.empty() ? "0" : stat_channel.c_str());
    char user_set[64];
    src.driver_setting(iface->band_2g ? "wl0_channel" : "wl1_channel", user_set, sizeof user_set);
    add_text(rs, "radioStatChannelUserSet", user_set[0] == '\0' ? "0" : user_set);
    cJSON_AddStringToObject(rs, "radioStatUtilitization", "na");
    cJSON_AddNumberToObject(rs, "radioNumOfVaps", 2);

    cJSON* in = info.get();
    cJSON_AddStringToObject(in, "ifaceName", iface->name);
    char compact[128];
    // The MAC is upper-cased in a copy before trimMacAddr, which is given only the copy.
    vs::copy_text(compact, mac.c_str());
    for (char* p = compact; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    add_text(in, "ifaceMac", trimMacAddr(compact));
    cJSON_AddStringToObject(in, "ifaceMode", "AP");
    cJSON_AddStringToObject(in, "ifacePurpose", iface->guest ? "guest" : "main");
    cJSON_AddBoolToObject(in, "ifaceEnable", iface_file(dir, "operstate") == "up");

    static const char* const kStats[][2] = {
        {"rxBytes", "rx_bytes"},
        {"rxPacket", "rx_packets"},
        {"rxMulticast", "multicast"},
        {"rxDropped", "rx_dropped"},
        {"rxErrorCrc", "rx_crc_errors"},
        {"rxErrorFifo", "rx_fifo_errors"},
        {"rxErrorFrame", "rx_frame_errors"},
        {"rxErrorLength", "rx_length_errors"},
        {"txBytes", "tx_bytes"},
        {"txPacket", "tx_packets"},
        {"txDropped", "tx_dropped"},
    };
    cJSON* st_obj = stat_obj.get();
    std::string stats_dir = "statistics/";
    // Each statistic is sent as the text of its sysfs file under statistics/.
    for (const auto& s : kStats) add_text(st_obj, s[0], iface_file(dir, (stats_dir + s[1]).c_str()).c_str());
    std::string dropped = iface_file(dir, "statistics/tx_dropped"), packets = iface_file(dir, "statistics/tx_packets");
    cJSON_AddNumberToObject(st_obj, "txDropPercent",
                            static_cast<double>(tx_drop_percent(dropped.c_str(), packets.c_str())));
    add_text(st_obj, "txError", iface_file(dir, "statistics/tx_errors").c_str());
    add_text(st_obj, "txErrorFifo", iface_file(dir, "statistics/tx_fifo_errors").c_str());
    add_text(st_obj, "txErrorCarrier", iface_file(dir, "statistics/tx_carrier_errors").c_str());

    const char* const keys[] = {"deviceInfo", "userSetting", "radioInfo", "radioStat", "ifaceInfo", "ifaceStat"};
    JsonPtr* parts[] = {&device, &user, &radio, &radio_stat, &info, &stat_obj};
    // A part that fails to attach stays owned by its JsonPtr and is freed on return.
    for (int i = 0; i < 6; ++i)
        if (cJSON_AddItemToObject(entry.get(), keys[i], parts[i]->get())) parts[i]->release();
    return entry.release();
}

cJSON* create_wifiAnalytics_obj_with(dev_info* info, int update_method, const WifiAnalyticsSources& src) {
    // Only update_method 1 sends every value. Any other value sends only the changes.
    bool full = update_method == 1;
    JsonPtr result(cJSON_CreateObject());
    JsonPtr devices(cJSON_CreateArray()), chanim(cJSON_CreateArray()), stations(cJSON_CreateArray()),
        counters(cJSON_CreateArray()), scans(cJSON_CreateArray()), ifaces(cJSON_CreateArray());
    if (!result || !devices || !chanim || !stations || !counters || !scans || !ifaces) {
        console("Not enough memory!\n");
        return nullptr;
    }
    WifiAnalyticBackup& b = info->wifianalyticbackup;

    char radio1[32], radio2[32];
    get_radio_name_with(src, 1, radio1, sizeof radio1);
    get_radio_name_with(src, 2, radio2, sizeof radio2);
    // Both scans are started before a single shared wait. The wait happens if either scan started
    // and is skipped if neither did.
    bool scanning = start_wifi_scan_with(src, radio1) != -1;
    scanning = start_wifi_scan_with(src, radio2) != -1 || scanning;
    if (scanning) src.wait(kScanSeconds);

    // Counts only the change-driven sections that are added. wifiScanResults and wifiIface are
    // added without being counted.
    b.wifi_analytics_sections = 0;
    console("%s(%d) update_method=%d\n", "create_wifiAnalytics_obj", __LINE__, update_method);
    cJSON* r = result.get();

    const BandCopies bands[2] = {
        {"2.4G", "Device.WiFi.SSID.1.SSID", "Device.WiFi.SSID.1.MACAddress", &b.ssid_2g, &b.bssid_2g, &b.channel_2g,
         &b.region_2g},
        {"5G", "Device.WiFi.SSID.2.SSID", "Device.WiFi.SSID.2.MACAddress", &b.ssid_5g, &b.bssid_5g, &b.channel_5g,
         &b.region_5g},
    };
    for (int band = 0; band < 2; ++band) {
        JsonPtr entry(device_entry(src, bands[band], band == 0 ? info->wla_channel : info->wlg_channel, full));
        append(devices.get(), entry);
    }
    if (add_if_filled(r, "wifiDevice", devices)) ++b.wifi_analytics_sections;

    for (int band = 0; band < 2; ++band) {
        JsonPtr entry(band == 0 ? chanim_entry("2.4G", info->chanim_2g, b.chanim_2g, full)
                                : chanim_entry("5G", info->chanim_5g, b.chanim_5g, full));
        append(chanim.get(), entry);
    }
    if (add_if_filled(r, "chanimStats", chanim)) ++b.wifi_analytics_sections;

    // Stored even when the section is then not added, so the count reflects this pass.
    b.reported_station_count = add_station_entries(info, full, stations.get());
    if (b.reported_station_count != 0 && add_if_filled(r, "wifiAssociatedStationInfo", stations))
        ++b.wifi_analytics_sections;

    int changed_counters = read_wifi_counters_with(src, 0, counters.get(), &b);
    changed_counters += read_wifi_counters_with(src, 1, counters.get(), &b);
    // The section is added only when some counter changed in either band.
    if (changed_counters > 0 && add_if_filled(r, "wifiCounters", counters)) ++b.wifi_analytics_sections;

    read_scan_results_with(src, 1, radio1, scans.get());
    read_scan_results_with(src, 2, radio2, scans.get());
    // Added even when empty, unlike the counted sections above.
    if (cJSON_AddItemToObject(r, "wifiScanResults", scans.get())) scans.release();

    for (const IfaceInfo& f : kIfaces) {
        JsonPtr entry(build_wifi_iface_with(src, f.name));
        append(ifaces.get(), entry);
    }
    // Holds only the interfaces that produced an entry, and may be empty.
    if (cJSON_AddItemToObject(r, "wifiIface", ifaces.get())) ifaces.release();
    return result.release();
}

cJSON* create_wifiAnalytics_obj(dev_info* info, int update_method) {
    return create_wifiAnalytics_obj_with(info, update_method, kWifiAnalyticsSources);
}

}  // namespace telvar
