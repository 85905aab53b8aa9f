// SPDX-License-Identifier: MIT
// Wi-Fi radio sampling: the channel texts of both bands, the stations
// associated with the four Wi-Fi interfaces and the radios' channel
// statistics, read through the driver's wl tool; and the driver's settings.
// Parsers take the tool's output text; the runs are separate.
#ifndef TELVAR_WIFI_RADIO_H
#define TELVAR_WIFI_RADIO_H

#include <cstddef>

#include "sampling/dev_info.h"

namespace telvar {

// The interfaces in station-table order: 2.4 GHz main and guest, 5 GHz main
// and guest.
enum WifiInterface { kWl0, kWl0Guest, kWl1, kWl1Guest, kWifiInterfaceCount };
extern const char* const kWifiInterfaceNames[kWifiInterfaceCount];

// Size of the channel texts of dev_info.
constexpr std::size_t kChannelText = 64;

// What the sampling runs and reads, and where it keeps its files.
struct WifiRadioEnv {
    const char* wl;                                        // the driver's tool, looked up in PATH
    int (*dm_get)(const char* name, char* out, int size);  // a data-model value; 0 on success
    const char* status_file;                               // left in place for the next pass
    const char* assoclist_files[kWifiInterfaceCount];
    const char* sta_info_file;
    const char* rssi_file;
    const char* chanim_files[2];
};
// The router's own.
extern const WifiRadioEnv kWifiRadioEnv;

// ---- parsers ----

// The highest Wi-Fi channel number (6 GHz); a number above it, or below 1,
// is no channel.
constexpr int kMaxWifiChannel = 233;

// Control and second channel of a radio, from its "status" output: 0 when
// there is none. A status whose channels are no Wi-Fi channels (a sign, a
// number past kMaxWifiChannel or past any integer, a sideband off the band)
// is refused as a failed reading would be: both 0, and *valid false.
struct WlChannels {
    int control;
    int second;
};
WlChannels parse_wl_status(const char* text, bool* valid = nullptr);

// The data-model settings of a radio that its channel texts depend on; null
// where a value could not be read.
struct RadioSettings {
    const char* auto_channel;  // AutoChannelEnable
    const char* enable;        // Enable
    const char* channel;       // Channel ("0" is automatic on 5 GHz)
    const char* bandwidth;     // OperatingChannelBandwidth
};
// The display and number texts (kChannelText bytes each) of band 0 (2.4 GHz)
// or 1 (5 GHz).
void channel_texts(int band, const RadioSettings& radio, WlChannels c, char* display, char* number);

// The station address of an association-list line ("assoclist MAC"); false
// when the line holds none. The address is not checked here.
bool assoclist_address(const char* line, char* mac, std::size_t size);
// Fills a station record (its address aside) from the station-information
// and signal-strength outputs; null for an output that could not be read.
void parse_station(const char* sta_info, const char* rssi, StationRecord* rec);
// The 15 columns of the data line (the third) of the channel-statistics
// output; false, columns untouched, without one.
bool parse_chanim_stats(const char* text, char columns[][16]);

// ---- runs ----

// A radio name from the data model goes to the tool only in the form of an
// interface name: false (with a run-log line for a name that is not empty)
// otherwise.
bool usable_radio_name(const char* name);

// Runs "wl -i IFNAME status" and reads it; -1 when its output cannot be
// read, names no Wi-Fi channel (logged once) or the name is no interface
// name (both channels are then 0).
int wl_status(const WifiRadioEnv& env, const char* ifname, int* control, int* second);

// Band 0 into wla_channel / wla_channel_num, band 1 into wlg_channel /
// wlg_channel_num (kChannelText bytes each); other bands do nothing. 0.
int read_channel_text(int band, char* display, char* number);
int read_channel_text_with(const WifiRadioEnv& env, int band, char* display, char* number);

// The stations of the four interfaces (a guest interface only while its
// network is enabled) into station_info and the four counts; at most
// kMaxStations are kept. Non-zero when an association list could not be
// read: the sampler pass ends there.
int sample_stations(dev_info* info);
int sample_stations_with(const WifiRadioEnv& env, dev_info* info);

// The channel statistics of both radios; -1 when an output cannot be read
// (the 5 GHz columns are then left alone when the 2.4 GHz one is missing).
int sample_channel_statistics(char chanim_2g[][16], char chanim_5g[][16]);
int sample_channel_statistics_with(const WifiRadioEnv& env, char chanim_2g[][16], char chanim_5g[][16]);

// ---- driver settings ----

// A setting of the Wi-Fi driver (wl0_channel, wl1_he_features ...) into out;
// false, out empty, when the driver has none.
bool wifi_setting(const char* name, char* out, std::size_t size);

}  // namespace telvar

#endif
