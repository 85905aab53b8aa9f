// SPDX-License-Identifier: MIT
#include "sampling/wifi_radio.h"

#include <cstdint>
#include <cstring>
#include <unistd.h>

#include <vantorshared.h>
#include <wlcsm.h>

#include "base/commands.h"
#include "base/log.h"
#include "base/text_read.h"
#include "bounded_copy.h"

namespace telvar {

namespace {

// Room for the tool's answers. An association list holds a line per
// station: this one holds far more stations than the table keeps.
constexpr std::size_t kListOutput = 8192;
// Room for one station's sta_info answer and for a status answer; run_wl cuts a longer one after
// its last whole line.
constexpr std::size_t kStationOutput = 4096;
// Room for an rssi answer and for a chanim_stats answer.
constexpr std::size_t kShortOutput = 1024;
constexpr std::size_t kRadioName = 32;
// Room for a data-model value; dm_text hands it on as the int size of dm_get.
constexpr std::size_t kDmValue = 128;

// Only the exact text "true" counts, so "1", "True" and an unreadable (null) data-model value all
// read as off.
bool is_true(const char* text) { return text != nullptr && std::strcmp(text, "true") == 0; }

// A text from outside, fit for a log line: bytes that are no printable
// ASCII become '?'.
void printable(const char* text, char* out, std::size_t size) {
    // The text is copied first, cut to fit out, and only the copy is changed, so the caller's text
    // is never written.
    vs::copy_text(out, size, text != nullptr ? text : "");
    for (char* p = out; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7f) *p = '?';
    }
}

// A data-model value; null when it cannot be read.
const char* dm_text(const WifiRadioEnv& env, const char* name, char* out, int size) {
    // out is cleared both before the call and after a failure, so nothing a failing dm_get wrote
    // stays behind; on failure out is empty and the result is null.
    out[0] = '\0';
    if (env.dm_get(name, out, size) == 0) return out;
    out[0] = '\0';
    return nullptr;
}

// Runs the tool with its output into file and reads that into out (size
// bytes; a longer output is cut after its last whole line); false when
// nothing may be read from the file (it was refused, or no process could be
// made) or it cannot be read. Fixed buffers: a pass allocates nothing here.
bool run_wl(const WifiRadioEnv& env, const char* ifname, const char* command, const char* arg, const char* file,
            char* out, std::size_t size) {
    out[0] = '\0';
    // A null arg ends argv early, so a command without an argument runs as "wl -i IFNAME
    // assoclist".
    const char* argv[] = {env.wl, "-i", ifname, command, arg, nullptr};
    vs::SpawnIo io;
    io.stdout_path = file;
    // The output file is left in place here; each caller decides whether to unlink it.
    if (telvar::run_logged(argv, io) == -1 || !read_file_text(file, out, size)) return false;
    std::size_t len = std::strlen(out);
    // A text that fills out to its last byte is taken as cut: everything after its last newline is
    // dropped so that no parser sees half a line. A full text without any newline stays as it is.
    if (len == size - 1) {
        char* last = std::strrchr(out, '\n');
        if (last != nullptr) last[1] = '\0';
    }
    return true;
}

// The text after a key found in a line, skip characters past the key's
// start, into field; an empty text when the line ends before.
template <std::size_t N>
void rest_after(const char* line, const char* key, std::size_t skip, char (&field)[N]) {
    // A key that is missing leaves field as it was, which is why each record is zeroed first. skip
    // counts from the key's start, so "rateset [ 1 2 ]" with skip 8 gives "[ 1 2 ]".
    const char* at = std::strstr(line, key);
    if (at == nullptr) return;
    vs::copy_text(field, std::strlen(at) >= skip ? at + skip : "");
}

// True as soon as label stands in the line, even when no word follows it; parse_station relies on
// this to stop at the retries line.
template <std::size_t N>
bool word_after(const char* line, const char* label, char (&field)[N]) {
    const char* at = std::strstr(line, label);
    if (at == nullptr) return false;
    first_word(at + std::strlen(label), field, N);
    return true;
}

// "rate of last tx pkt: 144444 kbps" as "144 Mbps".
template <std::size_t N>
void rate_after(const char* line, const char* label, char (&field)[N]) {
    const char* at = std::strstr(line, label);
    if (at == nullptr) return;
    // Both rate labels are 20 characters long, so 21 fits either one. The value is cut toward
    // zero: "144999 kbps" also gives 144 Mbps.
    constexpr std::size_t kSkip = 21;  // the label and the blank after it
    const char* value = std::strlen(at) >= kSkip ? at + kSkip : "";
    vs::format_text(field, N, "%d Mbps", leading_int(value) / 1000);
}

// A second channel that is 0 or equal to the control gives just the number: {6,0} is "6", and
// {36,40} is "36(P)+40(S)".
void pair_text(WlChannels c, char* out) {
    if (c.second == 0 || c.second == c.control) vs::format_text(out, kChannelText, "%d", c.control);
    else vs::format_text(out, kChannelText, "%d(P)+%d(S)", c.control, c.second);
}

// The four 20 MHz channels of an 80 MHz block, the control channel marked;
// empty outside the known blocks.
void block_text(int control, char* out, std::size_t size) {
    // The 80 MHz blocks this code knows, each as four 20 MHz channels in ascending order.
    static const int kBlocks[][4] = {
        {36, 40, 44, 48}, {52, 56, 60, 64}, {100, 104, 108, 112}, {116, 120, 124, 128}, {149, 153, 157, 161}};
    out[0] = '\0';
    for (const auto& b : kBlocks) {
        // The test is the block's range, not its list, so control 42 still gives "36 + 40 + 44 +
        // 48" with no (P) mark, control 44 gives "36 + 40 + 44(P) + 48", and control 140 matches
        // no block and leaves out empty.
        if (control < b[0] || control > b[3]) continue;
        for (int i = 0; i < 4; ++i)
            vs::format_text(out + std::strlen(out), size - std::strlen(out), "%s%d%s", i == 0 ? "" : " + ", b[i],
                            b[i] == control ? "(P)" : "");
        return;
    }
}

// The stations of one interface into the table from index total on.
struct StationPass {
    // The next free index of station_info. It is shared by all four interfaces of a pass, so guest
    // stations follow the main ones.
    int total;
    // Valid station addresses found after the table was full.
    int left_out;
};

// count is the interface's own count and grows only with stored records. The result is false only
// when the association list cannot be read; a station whose sta_info or rssi cannot be read still
// gets a record with its MAC.
bool sample_interface(const WifiRadioEnv& env, int iface, dev_info* info, StationPass& pass, int32_t& count) {
    const char* ifname = kWifiInterfaceNames[iface];
    const char* list_file = env.assoclist_files[iface];
    char list[kListOutput];
    bool read = run_wl(env, ifname, "assoclist", nullptr, list_file, list, sizeof list);
    // The list file is removed before the result is checked, so it does not stay behind after a
    // failed read either.
    unlink(list_file);
    if (!read) return false;
    LineReader lines(list);
    char line[100];
    while (lines.next(line, sizeof line)) {
        char mac[32];
        if (!assoclist_address(line, mac, sizeof mac)) continue;
        // The address goes to wl as an argument, so anything that is not a MAC is skipped before
        // any run.
        if (!is_mac_text(mac)) {
            char shown[64];
            printable(mac, shown, sizeof shown);
            run_log("station \"%s\" of %s is no MAC address: skipped\n", shown, ifname);
            continue;
        }
        // Once the table is full, no tool runs for the remaining stations; they are only counted
        // for the trace line.
        if (pass.total >= kMaxStations) {
            ++pass.left_out;
            continue;
        }
        char sta_info[kStationOutput], rssi[kShortOutput];
        bool have_info = run_wl(env, ifname, "sta_info", mac, env.sta_info_file, sta_info, sizeof sta_info);
        bool have_rssi = run_wl(env, ifname, "rssi", mac, env.rssi_file, rssi, sizeof rssi);
        // A record holds one station only: nothing of the one before stays.
        StationRecord& rec = info->station_info[pass.total];
        std::memset(&rec, 0, sizeof rec);
        vs::copy_text(rec.mac, mac);
        // A null output tells parse_station that it could not be read, so those fields stay zero.
        parse_station(have_info ? sta_info : nullptr, have_rssi ? rssi : nullptr, &rec);
        ++count;
        ++pass.total;
    }
    return true;
}

}  // namespace

// Same order as WifiInterface; the index also selects the assoclist_files entry.
const char* const kWifiInterfaceNames[kWifiInterfaceCount] = {"wl0", "wl0.1", "wl1", "wl1.1"};

// Fields are in WifiRadioEnv order: the association-list files follow the interface order, and the
// chanim files are 2.4 GHz first, then 5 GHz.
const WifiRadioEnv kWifiRadioEnv = {
    "wl",
    getStr,
    "/tmp/wl_status",
    {"/tmp/AWS_2G_assoclist.txt", "/tmp/AWS_2G-guest_assoclist.txt", "/tmp/AWS_5G_assoclist.txt",
     "/tmp/AWS_5G-guest_assoclist.txt"},
    "/tmp/AWS_sta_info",
    "/tmp/AWS_rssi",
    {"/tmp/AWS_chanim_stats_2g", "/tmp/AWS_chanim_stats_5g"},
};

// A null or empty name is refused without a log line, so an unreadable data-model name makes no
// noise.
bool usable_radio_name(const char* name) {
    if (is_interface_name(name)) return true;
    if (name != nullptr && *name != '\0') {
        char shown[64];
        printable(name, shown, sizeof shown);
        run_log("radio name \"%s\" is no interface name: not given to wl\n", shown);
    }
    return false;
}

// ---- parsers ----

namespace {

// A channel number of the status output: "none" (0) where no digits stand,
// the number where it is a Wi-Fi channel; false for digits that are none (a
// sign, a value past kMaxWifiChannel, digits that overflow).
bool status_channel(const char* text, int* value) {
    // Leading blanks are skipped before the sign and the digits.
    const char* p = text + std::strspn(text, " \t");
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // No digit after the optional sign means "none": "none", an empty rest or "-" alone all give 0
    // and true.
    if (*p < '0' || *p > '9') {
        *value = 0;
        return true;
    }
    uint64_t n = 0;
    // Example: "300" is past kMaxWifiChannel and "-5" is negative, and both are refused.
    if (negative || !parse_u64(p, &n, nullptr) || n > static_cast<uint64_t>(kMaxWifiChannel)) return false;
    *value = static_cast<int>(n);
    return true;
}

// 0 stands for "none" and is accepted.
bool is_channel_or_none(int c) { return c >= 0 && c <= kMaxWifiChannel; }

}  // namespace

WlChannels parse_wl_status(const char* text, bool* valid) {
    if (valid != nullptr) *valid = true;
    // The value returned for every refused status.
    const WlChannels refused = {0, 0};
    LineReader lines(text);
    char line[256];
    int c = 0, p = 0;
    bool sideband = false;
    // The channel sits on the second line; output of fewer than two lines gives {0,0} and is not
    // marked invalid.
    if (!lines.next(line, sizeof line) || !lines.next(line, sizeof line)) return {0, 0};
    // A second line without "Channel:" leaves c at 0, and the result is then {0,0}.
    if (const char* at = std::strstr(line, "Channel:")) {
        const char* rest = at + std::strlen("Channel:");
        int v = 0;
        if (!status_channel(rest, &v)) {
            if (valid != nullptr) *valid = false;
            return refused;
        }
        // An 'l' or 'u' anywhere in the rest of the line marks a sideband, and 'l' wins over 'u'.
        // Example: "36l" gives c = 40, and "40u" gives c = 36.
        sideband = std::strchr(rest, 'l') != nullptr || std::strchr(rest, 'u') != nullptr;
        c = std::strchr(rest, 'l') != nullptr ? v + 4 : std::strchr(rest, 'u') != nullptr ? v - 4 : v;
    }
    // The search goes on from the third line, and the first control or primary line found ends it.
    while (lines.next(line, sizeof line)) {
        const char* at = std::strstr(line, "Control channel:");
        if (at == nullptr) at = std::strstr(line, "Primary channel:");
        if (at == nullptr) continue;
        // Both labels are 16 characters long, so one length fits either.
        if (!status_channel(at + std::strlen("Primary channel:"), &p)) {
            if (valid != nullptr) *valid = false;
            return refused;
        }
        break;
    }
    WlChannels result = {c, 0};
    // Examples: a centre "Channel: 38" with primary 36 gives c = 40 and the result {36,40};
    // primary 40 gives c = 36 and {40,36}. When either channel is 0, the result stays {c,0}.
    if (c != 0 && p != 0) {
        // Without a sideband letter the status names the centre of a 40 MHz
        // pair: the second channel lies on the far side of it.
        if (!sideband && p < c) c += 2;
        else if (!sideband && p > c) c -= 2;
        result = {p, c};
    }
    // A sideband that leads off the band is no reading either.
    if (!is_channel_or_none(result.control) || !is_channel_or_none(result.second)) {
        if (valid != nullptr) *valid = false;
        return refused;
    }
    return result;
}

// Band 0 treats AutoChannelEnable "true" as automatic, and band 1 treats Channel "0" as automatic.
// For any other band, display and number are left untouched.
void channel_texts(int band, const RadioSettings& radio, WlChannels c, char* display, char* number) {
    bool enabled = is_true(radio.enable);
    // An unreadable Channel shows as an empty text while the radio is off.
    const char* channel = radio.channel != nullptr ? radio.channel : "";
    if (band == 0) {
        bool automatic = is_true(radio.auto_channel);
        if (automatic) vs::copy_text(number, kChannelText, "AUTO");
        else vs::format_text(number, kChannelText, "%d", c.control);
        if (enabled) pair_text(c, display);
        else vs::copy_text(display, kChannelText, automatic ? "AUTO" : channel);
        return;
    }
    if (band != 1) return;
    // On band 1 the number is always the control channel, even when the channel is chosen
    // automatically.
    vs::format_text(number, kChannelText, "%d", c.control);
    bool automatic = std::strcmp(channel, "0") == 0;
    if (!enabled) {
        vs::copy_text(display, kChannelText, automatic ? "AUTO" : channel);
        return;
    }
    // Example: automatic with control 44 gives "AUTO ( 36 + 40 + 44(P) + 48 )", and a fixed
    // channel gives the block text alone.
    if (radio.bandwidth != nullptr && std::strcmp(radio.bandwidth, "80MHz") == 0) {
        char block[kChannelText];
        block_text(c.control, block, sizeof block);
        if (automatic) vs::format_text(display, kChannelText, "%s ( %s )", "AUTO", block);
        else vs::copy_text(display, kChannelText, block);
    } else if (automatic) {
        // Example: automatic with {36,40} gives "AUTO ( 36(P)+40(S) )", and with {36,0} it gives
        // "AUTO (36)".
        if (c.second == 0 || c.second == c.control)
            vs::format_text(display, kChannelText, "%s (%d)", "AUTO", c.control);
        else vs::format_text(display, kChannelText, "%s ( %d(P)+%d(S) )", "AUTO", c.control, c.second);
    } else {
        pair_text(c, display);
    }
}

bool assoclist_address(const char* line, char* mac, std::size_t size) {
    constexpr const char* kLabel = "assoclist";
    // The line must begin with the label itself; the first word after it is taken, and it is not
    // checked.
    if (line == nullptr || std::strncmp(line, kLabel, std::strlen(kLabel)) != 0) return false;
    return first_word(line + std::strlen(kLabel), mac, size);
}

// Fields are only set, never cleared, so values a later line does not name stay as the caller left
// them. A VHT_CAP line after an N_CAP line turns "n" into "ac".
void parse_station(const char* sta_info, const char* rssi, StationRecord* rec) {
    if (sta_info != nullptr) {
        LineReader lines(sta_info);
        char line[100];
        while (lines.next(line, sizeof line)) {
            if (std::strstr(line, "N_CAP") != nullptr) vs::copy_text(rec->protocol, "n");
            if (std::strstr(line, "VHT_CAP") != nullptr) vs::copy_text(rec->protocol, "ac");
            rest_after(line, "rateset", 8, rec->rateset);
            rest_after(line, "flags", 6, rec->flags);
            // "HT caps" also matches inside "VHT caps", so those lines are kept out of ht_caps.
            if (std::strstr(line, "VHT caps") == nullptr) rest_after(line, "HT caps", 8, rec->ht_caps);
            word_after(line, "tx total pkts:", rec->tx_packets);
            word_after(line, "tx total bytes:", rec->tx_bytes);
            word_after(line, "rx data pkts:", rec->rx_packets);
            word_after(line, "rx data bytes:", rec->rx_bytes);
            rate_after(line, "rate of last tx pkt:", rec->tx_rate);
            rate_after(line, "rate of last rx pkt:", rec->rx_rate);
            // Reading stops at the retries line; anything after it is not read.
            if (word_after(line, "tx pkts retries:", rec->tx_retries)) break;
        }
    }
    // Each line overwrites the one before, so the last line of the rssi output is the one kept.
    if (rssi != nullptr) {
        LineReader lines(rssi);
        char line[100];
        while (lines.next(line, sizeof line)) vs::copy_text(rec->rssi, line);
    }
}

// The first two lines are headers. A data line with fewer words than kChanimColumns leaves the
// remaining columns empty.
bool parse_chanim_stats(const char* text, char columns[][16]) {
    LineReader lines(text);
    char line[128];
    for (int i = 0; i < 3; ++i)
        if (!lines.next(line, sizeof line)) return false;
    static const char* const kBlanks = " \t\r\v\f";
    const char* p = line + std::strspn(line, kBlanks);
    if (*p == '\0') return false;
    // Once p reaches the end, len is 0, so each later column gets an empty text.
    for (int col = 0; col < kChanimColumns; ++col) {
        std::size_t len = std::strcspn(p, kBlanks);
        vs::copy_text_n(columns[col], 16, p, len);  // a longer word is cut to 15 characters
        p += len;
        p += std::strspn(p, kBlanks);
    }
    return true;
}

// ---- runs ----

int wl_status(const WifiRadioEnv& env, const char* ifname, int* control, int* second) {
    *control = 0;
    *second = 0;
    // The outputs are zeroed first, so every failure leaves both channels at 0.
    if (!usable_radio_name(ifname)) return -1;
    char text[kStationOutput];
    if (!run_wl(env, ifname, "status", nullptr, env.status_file, text, sizeof text)) return -1;
    bool valid = true;
    WlChannels c = parse_wl_status(text, &valid);
    if (!valid) {
        // Logged once per process across both radios and all passes; later invalid statuses are
        // silent.
        static bool logged = false;
        if (!logged) run_log("wl status of %s names no Wi-Fi channel: not used\n", ifname);
        logged = true;
        return -1;
    }
    *control = c.control;
    *second = c.second;
    return 0;
}

// The result is always 0: a failed name, data-model value or status read only shows as 0 channels
// or missing settings in the texts.
int read_channel_text_with(const WifiRadioEnv& env, int band, char* display, char* number) {
    if (band != 0 && band != 1) return 0;
    char name[kRadioName];
    dm_text(env, band == 0 ? "Device.WiFi.Radio.1.Name" : "Device.WiFi.Radio.2.Name", name, sizeof name);
    char auto_channel[kDmValue], enable[kDmValue], channel[kDmValue], bandwidth[kDmValue];
    RadioSettings radio = {nullptr, nullptr, nullptr, nullptr};
    WlChannels c = {0, 0};
    // Band 0 never reads the bandwidth and band 1 never reads AutoChannelEnable; each stays null,
    // and channel_texts does not read it for that band.
    if (band == 0) {
        radio.auto_channel = dm_text(env, "Device.WiFi.Radio.1.AutoChannelEnable", auto_channel, sizeof auto_channel);
        radio.enable = dm_text(env, "Device.WiFi.Radio.1.Enable", enable, sizeof enable);
        radio.channel = dm_text(env, "Device.WiFi.Radio.1.Channel", channel, sizeof channel);
        wl_status(env, name, &c.control, &c.second);
    } else {
        wl_status(env, name, &c.control, &c.second);
        radio.bandwidth = dm_text(env, "Device.WiFi.Radio.2.OperatingChannelBandwidth", bandwidth, sizeof bandwidth);
        radio.channel = dm_text(env, "Device.WiFi.Radio.2.Channel", channel, sizeof channel);
        radio.enable = dm_text(env, "Device.WiFi.Radio.2.Enable", enable, sizeof enable);
    }
    channel_texts(band, radio, c, display, number);
    return 0;
}

int read_channel_text(int band, char* display, char* number) {
    return read_channel_text_with(kWifiRadioEnv, band, display, number);
}

int sample_stations_with(const WifiRadioEnv& env, dev_info* info) {
    char guest_2g[kDmValue], guest_5g[kDmValue];
    // The main interfaces are always scanned; a guest interface only when its SSID's Enable reads
    // "true", so an unreadable value counts as off.
    bool guest_on[kWifiInterfaceCount] = {true, false, true, false};
    guest_on[kWl0Guest] = is_true(dm_text(env, "Device.WiFi.SSID.3.Enable", guest_2g, sizeof guest_2g));
    guest_on[kWl1Guest] = is_true(dm_text(env, "Device.WiFi.SSID.4.Enable", guest_5g, sizeof guest_5g));

    int32_t counts[kWifiInterfaceCount] = {0, 0, 0, 0};
    StationPass pass = {0, 0};
    bool complete = true;
    // The loop stops at the first list that cannot be read, and the interfaces after it keep count
    // 0.
    for (int iface = 0; iface < kWifiInterfaceCount && complete; ++iface)
        if (guest_on[iface]) complete = sample_interface(env, iface, info, pass, counts[iface]);
    // The sta_info and rssi files are shared by all stations and removed once, after the whole
    // pass.
    unlink(env.sta_info_file);
    unlink(env.rssi_file);
    // The counts always describe the records written, also when the pass
    // ends early.
    info->sta_count_2g = counts[kWl0];
    info->sta_count_2g_guest = counts[kWl0Guest];
    info->sta_count_5g = counts[kWl1];
    info->sta_count_5g_guest = counts[kWl1Guest];
    if (pass.left_out > 0) trace("station table full: %d more stations not kept\n", pass.left_out);
    return complete ? 0 : -1;
}

int sample_stations(dev_info* info) { return sample_stations_with(kWifiRadioEnv, info); }

// Both tools run before either result is checked, so both files are written. On -1 they are not
// removed, and the return value of parse_chanim_stats is not used, so a malformed output still
// gives 0.
int sample_channel_statistics_with(const WifiRadioEnv& env, char chanim_2g[][16], char chanim_5g[][16]) {
    char text_2g[kShortOutput], text_5g[kShortOutput];
    bool read_2g =
        run_wl(env, kWifiInterfaceNames[kWl0], "chanim_stats", nullptr, env.chanim_files[0], text_2g, sizeof text_2g);
    bool read_5g =
        run_wl(env, kWifiInterfaceNames[kWl1], "chanim_stats", nullptr, env.chanim_files[1], text_5g, sizeof text_5g);
    if (!read_2g) return -1;
    parse_chanim_stats(text_2g, chanim_2g);
    if (!read_5g) return -1;
    parse_chanim_stats(text_5g, chanim_5g);
    unlink(env.chanim_files[0]);
    unlink(env.chanim_files[1]);
    return 0;
}

int sample_channel_statistics(char chanim_2g[][16], char chanim_5g[][16]) {
    return sample_channel_statistics_with(kWifiRadioEnv, chanim_2g, chanim_5g);
}

// ---- driver settings ----

bool wifi_setting(const char* name, char* out, std::size_t size) {
    // The cast lets the call build against a declaration without const as well.
    const char* value = wlcsm_nvram_get(const_cast<char*>(name));
    // out is emptied when the driver has no such setting.
    vs::copy_text(out, size, value != nullptr ? value : "");
    return value != nullptr;
}

}  // namespace telvar
