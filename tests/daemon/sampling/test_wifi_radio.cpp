// SPDX-License-Identifier: MIT
// Wi-Fi radio sampling: the status reader and the channel texts as tables,
// the station parser on the driver's output, station sampling of the four
// interfaces with a stand-in tool (order, guests, hostile addresses, the
// table's bound), the channel statistics and the driver's settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "base/commands.h"
#include "daemon_fixture.h"
#include "fake_wl.h"
#include "report_helpers.h"
#include "sampling/wifi_radio.h"

namespace {

using telvar::RadioSettings;
using telvar::StationRecord;
using telvar::WlChannels;

// ---- status reader ----

std::string status_text(const std::string& channel, const std::string& primary_line) {
    // Builds wl status output: the given channel follows Channel: on the second line, the only
    // place the parser takes it from, and primary_line comes after the rates line.
    return "SSID: \"HomeNet\"\n"
           "Mode: Managed\tRSSI: 0 dBm\tSNR: 0 dB\tnoise: -91 dBm\tFlags: RSSI on-channel \tChannel: " +
           channel +
           "\n"
           "BSSID: 00:1A:2B:10:00:03\tCapability: ESS ShortSlot\n"
           "Supported Rates: [ 1(b) 2(b) 5.5(b) 11(b) 6 9 12 18 24 36 48 54 ]\n" +
           primary_line;
}

// The control channel comes from a Primary channel or Control channel line; with a plain status
// channel the second is twice the status channel minus the control, so 38 with 36 gives 40 and 42
// with 44 gives 40, while l adds 4 (1l gives 5) and u subtracts 4 (11u gives 7); without a control
// line the status channel is the control and the second 0, and status 0 gives 0 for both.
TEST(WlStatus, ControlAndSecondChannel) {
    struct Case {
        std::string text;
        int control, second;
    } cases[] = {
        {status_text("6", "\tChanspec: 2.4GHz channel 6 20MHz (0x1006)\n\tPrimary channel: 6\n"), 6, 6},
        {status_text("1l", "\tPrimary channel: 1\n"), 1, 5},
        {status_text("11u", "\tPrimary channel: 11\n"), 11, 7},
        {status_text("38", "\tPrimary channel: 36\n"), 36, 40},
        {status_text("38", "\tPrimary channel: 40\n"), 40, 36},
        {status_text("38", "\tControl channel: 40\n"), 40, 36},
        {status_text("42", "\tPrimary channel: 44\n"), 44, 40},
        // No control channel: the status channel alone.
        {status_text("6", ""), 6, 0},
        {status_text("0", "\tPrimary channel: 6\n"), 0, 0},
        // "Channel:" counts only on the second line.
        {"Channel: 6\nMode: Managed\n\tPrimary channel: 6\n", 0, 0},
        {"", 0, 0},
        {"SSID: \"x\"\n", 0, 0},
    };
    for (const Case& c : cases) {
        bool valid = false;
        WlChannels got = telvar::parse_wl_status(c.text.c_str(), &valid);
        EXPECT_EQ(c.control, got.control) << c.text;
        EXPECT_EQ(c.second, got.second) << c.text;
        // Every case here is a valid reading, even empty text, which simply gives 0 and 0.
        EXPECT_TRUE(valid) << c.text;
    }
}

// Numbers no Wi-Fi channel has are refused as a failed reading is, instead
// of being published ("-2147483648(P)+4(S)").
TEST(WlStatus, NumbersThatAreNoChannelAreRefused) {
    // Only channels 0 to 233 pass, for the control and for the derived second alike: overflowing
    // text, negatives, 234, 233l with its second of 237 and 1u with its second of -3 all mark the
    // reading invalid.
    const std::string refused[] = {
        status_text("99999999999", "\tPrimary channel: 6\n"),
        status_text("99999999999999999999999", "\tPrimary channel: 6\n"),
        status_text("-2147483648", "\tPrimary channel: 4\n"),
        status_text("8", "\tPrimary channel: -2147483648\n"),
        status_text("6", "\tControl channel: 4294967302\n"),
        status_text("-6", ""),
        status_text("234", ""),
        status_text("233l", "\tPrimary channel: 233\n"),  // the second channel past the band
        status_text("1u", "\tPrimary channel: 1\n"),
    };
    for (const std::string& text : refused) {
        // valid starts true so each case proves the parser cleared it, and both channels must come
        // back 0.
        bool valid = true;
        WlChannels got = telvar::parse_wl_status(text.c_str(), &valid);
        EXPECT_FALSE(valid) << text;
        EXPECT_EQ(0, got.control) << text;
        EXPECT_EQ(0, got.second) << text;
    }
    bool valid = false;
    // 233 is the highest channel accepted.
    WlChannels top = telvar::parse_wl_status(status_text("233", "\tPrimary channel: 233\n").c_str(), &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(233, top.control);
}

// ---- channel texts ----

TEST(ChannelText, EveryRowOfBothBands) {
    // channel_texts gives the shown text and the number; on 2.4 GHz, automatic and enabled shows
    // the reading, one channel when the second is 0 or equal to it and control(P)+second(S)
    // otherwise, with number AUTO; automatic but disabled shows AUTO; manual and enabled shows the
    // reading with the configured channel as number; manual and disabled shows the configured
    // channel with number 0.
    const char* t = "true";
    const char* f = "false";
    // On 5 GHz the auto flag is unused and channel 0 means automatic; the number is the control
    // channel read, and a disabled radio shows AUTO or the configured channel. At 80MHz the four
    // channels of the block holding the control are listed with (P) on it, inside AUTO ( ... )
    // when automatic, and 165 lies in no block, giving AUTO (  ); 40MHz shows the pair, 20MHz the
    // control alone, and 80MHz+ is not taken for 80MHz.
    struct Case {
        int band;
        RadioSettings radio;  // auto, enable, channel, bandwidth
        WlChannels c;
        const char* display;
        const char* number;
    } cases[] = {
        // 2.4 GHz: automatic x enabled.
        {0, {t, t, "0", nullptr}, {6, 6}, "6", "AUTO"},
        {0, {t, t, "0", nullptr}, {1, 5}, "1(P)+5(S)", "AUTO"},
        {0, {t, f, "0", nullptr}, {6, 6}, "AUTO", "AUTO"},
        {0, {f, t, "11", nullptr}, {11, 0}, "11", "11"},
        {0, {f, t, "3", nullptr}, {3, 7}, "3(P)+7(S)", "3"},
        {0, {f, f, "3", nullptr}, {0, 0}, "3", "0"},
        {0, {nullptr, nullptr, nullptr, nullptr}, {0, 0}, "", "0"},
        // 5 GHz, 80 MHz blocks.
        {1, {nullptr, t, "0", "80MHz"}, {44, 40}, "AUTO ( 36 + 40 + 44(P) + 48 )", "44"},
        {1, {nullptr, t, "149", "80MHz"}, {149, 0}, "149(P) + 153 + 157 + 161", "149"},
        {1, {nullptr, t, "60", "80MHz"}, {60, 62}, "52 + 56 + 60(P) + 64", "60"},
        {1, {nullptr, t, "0", "80MHz"}, {112, 0}, "AUTO ( 100 + 104 + 108 + 112(P) )", "112"},
        {1, {nullptr, t, "0", "80MHz"}, {120, 0}, "AUTO ( 116 + 120(P) + 124 + 128 )", "120"},
        {1, {nullptr, t, "0", "80MHz"}, {165, 0}, "AUTO (  )", "165"},
        {1, {nullptr, f, "0", "80MHz"}, {44, 0}, "AUTO", "44"},
        {1, {nullptr, f, "149", "80MHz"}, {0, 0}, "149", "0"},
        // 5 GHz, other widths.
        {1, {nullptr, t, "0", "40MHz"}, {36, 40}, "AUTO ( 36(P)+40(S) )", "36"},
        {1, {nullptr, t, "0", "20MHz"}, {36, 36}, "AUTO (36)", "36"},
        {1, {nullptr, t, "0", "20MHz"}, {36, 0}, "AUTO (36)", "36"},
        {1, {nullptr, f, "0", "40MHz"}, {36, 40}, "AUTO", "36"},
        {1, {nullptr, t, "36", "40MHz"}, {36, 40}, "36(P)+40(S)", "36"},
        {1, {nullptr, t, "36", "20MHz"}, {36, 36}, "36", "36"},
        {1, {nullptr, f, "52", "20MHz"}, {0, 0}, "52", "0"},
        // "80MHz" is compared whole here.
        {1, {nullptr, t, "36", "80MHz+"}, {36, 40}, "36(P)+40(S)", "36"},
        {1, {nullptr, nullptr, nullptr, nullptr}, {0, 0}, "", "0"},
    };
    for (const Case& c : cases) {
        char display[telvar::kChannelText], number[telvar::kChannelText];
        // Both buffers start filled with 0x7f so that a text left unwritten or unterminated fails
        // the comparison instead of matching leftover bytes.
        std::memset(display, 0x7f, sizeof display);
        std::memset(number, 0x7f, sizeof number);
        telvar::channel_texts(c.band, c.radio, c.c, display, number);
        std::string what = std::to_string(c.band) + "/" + (c.radio.channel ? c.radio.channel : "-") + "/" +
                           std::to_string(c.c.control) + "/" + std::to_string(c.c.second);
        EXPECT_STREQ(c.display, display) << what;
        EXPECT_STREQ(c.number, number) << what;
    }
}

// ---- station parser ----

const char* const kStaInfoAc =
    " STA 3C:22:FB:10:20:30:\n"
    "\t aid:2 \n"
    "\t rateset [ 6 9 12 18 24 36 48 54 ]\n"
    "\t idle 1 seconds\n"
    "\t in network 5120 seconds\n"
    "\t state: AUTHENTICATED ASSOCIATED AUTHORIZED\n"
    "\t flags 0x1e03b: BRCM WME N_CAP VHT_CAP AMPDU AMSDU\n"
    "\t HT caps 0x6f: LDPC 40MHz SGI20 SGI40\n"
    "\t VHT caps 0x106: SGI80 SU-BFE\n"
    "\t tx total pkts: 183422\n"
    "\t tx total bytes: 215430091\n"
    "\t tx ucast pkts: 183310\n"
    "\t tx failures: 12\n"
    "\t rx data pkts: 98012\n"
    "\t rx data bytes: 10833025\n"
    "\t rate of last tx pkt: 866667 kbps\n"
    "\t rate of last rx pkt: 650000 kbps\n"
    "\t tx pkts retries: 4311\n"
    "\t per antenna rssi of last rx data frame: -41 -44 0 0\n"
    "\t flags 0xdeadbeef: AFTER THE RETRIES\n";

// VHT_CAP in the flags gives protocol ac; rates in kbps become whole Mbps, 866667 giving 866; the
// rssi text has one value per line and the last, -43, is kept.
TEST(StationParser, DriverOutputOfOneStation) {
    StationRecord rec;
    std::memset(&rec, 0, sizeof rec);
    telvar::parse_station(kStaInfoAc, "-47\n-43\n", &rec);
    EXPECT_STREQ("ac", rec.protocol);
    EXPECT_STREQ("[ 6 9 12 18 24 36 48 54 ]", rec.rateset);
    EXPECT_STREQ("0x1e03b: BRCM WME N_CAP VHT_CAP AMPDU AMSDU", rec.flags) << "reading stops at the retries";
    EXPECT_STREQ("0x6f: LDPC 40MHz SGI20 SGI40", rec.ht_caps) << "a VHT caps line is not the HT caps";
    EXPECT_STREQ("183422", rec.tx_packets);
    EXPECT_STREQ("215430091", rec.tx_bytes);
    EXPECT_STREQ("98012", rec.rx_packets);
    EXPECT_STREQ("10833025", rec.rx_bytes);
    EXPECT_STREQ("866 Mbps", rec.tx_rate);
    EXPECT_STREQ("650 Mbps", rec.rx_rate);
    EXPECT_STREQ("4311", rec.tx_retries);
    EXPECT_STREQ("-43", rec.rssi) << "the last line wins";
}

// Each field is bounded: a 200-digit rateset keeps 63 characters, 24 digits of tx bytes keep 15, a
// missing rate or one past an int gives 0 Mbps, and lines without a value, or absent ones, leave
// their field empty; a null rssi text is allowed, and N_CAP alone in the flags gives protocol n.
TEST(StationParser, OddLinesStayInTheirFields) {
    StationRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::string long_rateset = "\t rateset [ " + std::string(200, '9') + " ]\n";
    std::string text = "\t flags 0x1: N_CAP\n" + long_rateset +
                       "\t tx total bytes: 123456789012345678901234\n"
                       "\t rate of last tx pkt:\n"
                       "\t rate of last rx pkt: 99999999999999 kbps\n"
                       "\t HT caps\n";
    telvar::parse_station(text.c_str(), nullptr, &rec);
    EXPECT_STREQ("n", rec.protocol);
    EXPECT_EQ(63u, std::strlen(rec.rateset));
    EXPECT_STREQ("123456789012345", rec.tx_bytes);
    EXPECT_STREQ("0 Mbps", rec.tx_rate);
    EXPECT_STREQ("0 Mbps", rec.rx_rate) << "a rate past an int is no rate";
    EXPECT_STREQ("", rec.ht_caps);
    EXPECT_STREQ("", rec.tx_retries);
    EXPECT_STREQ("", rec.rssi);
}

// assoclist_address takes the first word after assoclist and its blanks, stopping at the next
// blank; it does not judge the word, so $(reboot) comes back as it is, and the sampling pass
// refuses such words before any tool call, as the runs below show.
TEST(StationParser, AssociationListLines) {
    struct Case {
        const char* line;
        bool found;
        const char* mac;
    } cases[] = {
        {"assoclist 3C:22:FB:10:20:30", true, "3C:22:FB:10:20:30"},
        {"assoclist   3c:22:fb:10:20:30 trailing", true, "3c:22:fb:10:20:30"},
        {"assoclist $(reboot)", true, "$(reboot)"},
        {"assoclist", false, ""},
        {"", false, ""},
        {"wl: Not up", false, ""},
    };
    for (const Case& c : cases) {
        char mac[32] = "";
        EXPECT_EQ(c.found, telvar::assoclist_address(c.line, mac, sizeof mac)) << c.line;
        EXPECT_STREQ(c.mac, mac) << c.line;
    }
}

// ---- channel statistics parser ----

TEST(ChanimStats, ColumnsOfTheDataLine) {
    // The third line is the data line, and its blank- or tab-separated words fill the columns in
    // order, so index 12 holds -94 and index 14 the last word.
    char cols[telvar::kChanimColumns][16];
    std::memset(cols, 0, sizeof cols);
    const char* text =
        "version: 3\n"
        "chanspec tx inbss obss nocat nopkt doze txop goodtx badtx glitch badplcp knoise idle timestamp\n"
        "0x1006\t2\t5\t11\t0\t3\t0\t76\t1\t0\t250\t12\t-94\t70\t1772438400\n";
    ASSERT_TRUE(telvar::parse_chanim_stats(text, cols));
    EXPECT_STREQ("0x1006", cols[0]);
    EXPECT_STREQ("250", cols[10]);
    EXPECT_STREQ("-94", cols[12]);
    EXPECT_STREQ("1772438400", cols[14]);

    // A word longer than a column is cut; words past the fifteenth are not kept.
    std::string wide = "v\nh\n" + std::string(40, '7') + " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n";
    // An extra row filled with 0x7f sits after the kChanimColumns rows; words past the fifteenth
    // must leave it untouched, and the 40-digit first word keeps 15 characters, one less than a
    // column's 16 bytes.
    char guarded[telvar::kChanimColumns + 1][16];
    std::memset(guarded, 0x7f, sizeof guarded);
    ASSERT_TRUE(telvar::parse_chanim_stats(wide.c_str(), guarded));
    EXPECT_EQ(std::string(15, '7'), guarded[0]);
    EXPECT_STREQ("14", guarded[14]);
    EXPECT_EQ(0x7f, guarded[15][0]);

    // Fewer words: the missing columns are empty.
    ASSERT_TRUE(telvar::parse_chanim_stats("v\nh\n0x1006 1 2\n", cols));
    // With only three words, columns 3 onward are emptied rather than left from the previous
    // parse.
    EXPECT_STREQ("2", cols[2]);
    EXPECT_STREQ("", cols[3]);

    // No data line: nothing changes.
    EXPECT_FALSE(telvar::parse_chanim_stats("wl: Not up\n", cols));
    // Without a data line, or with one of blanks only, the parser returns false and cols still
    // holds the earlier 0x1006.
    EXPECT_FALSE(telvar::parse_chanim_stats("v\nh\n  \n", cols));
    EXPECT_STREQ("0x1006", cols[0]);
}

// ---- what may reach the tool's command line ----

TEST(ToolArguments, MacAddressesAndInterfaceNames) {
    // is_mac_text accepts exactly six colon-separated pairs of hex digits in either case, with no
    // blank before or after; shorter, longer, dashed, joined or non-hex text, and null, are
    // refused.
    for (const char* mac : {"3C:22:FB:10:20:30", "aa:bb:cc:dd:ee:ff", "00:00:00:00:00:00", "FF:FF:FF:FF:FF:FF"})
        EXPECT_TRUE(telvar::is_mac_text(mac)) << mac;
    for (const char* bad : {"", "3C:22:FB:10:20", "3C:22:FB:10:20:30:", "3C-22-FB-10-20-30", "3C:22:FB:10:20:3G",
                            "3C22FB102030", " 3C:22:FB:10:20:30", "3C:22:FB:10:20:30 ", "3C:22:FB:10:20:3"})
        EXPECT_FALSE(telvar::is_mac_text(bad)) << bad;
    EXPECT_FALSE(telvar::is_mac_text(nullptr));
    // is_interface_name accepts 1 to 15 characters from letters, digits, dot, underscore and dash;
    // an empty name, . or .., a leading dash, a blank, a semicolon, a slash, $, a sixteenth
    // character or non-ASCII bytes are refused.
    for (const char* name : {"wl0", "wl1.1", "eth0_2", "wlan-guest", "a", "abcdefghijklmno"})
        EXPECT_TRUE(telvar::is_interface_name(name)) << name;
    for (const char* bad :
         {"", ".", "..", "-i", "wl0 ", "wl0;reboot", "../wl0", "wl/0", "$(x)", "abcdefghijklmnop", "w\xc3\xa9"})
        EXPECT_FALSE(telvar::is_interface_name(bad)) << bad;
    EXPECT_FALSE(telvar::is_interface_name(nullptr));
}

// ---- runs with a stand-in tool ----

std::map<std::string, std::string> g_dm;

// Data model lookup for the runs: a name in g_dm gives its value, cut to size by snprintf, and 0;
// any other name gives -1, which is how a test makes a setting absent.
int fake_dm(const char* name, char* out, int size) {
    auto it = g_dm.find(name);
    if (it == g_dm.end()) return -1;
    std::snprintf(out, static_cast<std::size_t>(size), "%s", it->second.c_str());
    return 0;
}

// Each run gets a fresh directory and a wl program from FakeWl that answers per interface and
// command; SSID.3 enabled and SSID.4 disabled make the 2.4 GHz guest wl0.1 queried and the 5 GHz
// guest wl1.1 skipped.
class WifiRadioRuns : public vt::DaemonFixture {
protected:
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        g_dm = {{"Device.WiFi.SSID.3.Enable", "true"}, {"Device.WiFi.SSID.4.Enable", "false"}};
        // program and paths own the strings whose c_str pointers env keeps, so they must outlive
        // env and stay unchanged after this point.
        program = wl.program();
        for (const char* name :
             {"status", "list0", "list1", "list2", "list3", "sta_info", "rssi", "chanim0", "chanim1"})
            paths[name] = dir.file(name);
        env = {program.c_str(),
               fake_dm,
               paths["status"].c_str(),
               {paths["list0"].c_str(), paths["list1"].c_str(), paths["list2"].c_str(), paths["list3"].c_str()},
               paths["sta_info"].c_str(),
               paths["rssi"].c_str(),
               {paths["chanim0"].c_str(), paths["chanim1"].c_str()}};
    }
    std::string run_log() { return vt::read_file(dir.file("ra_run_log")); }
    // A station on an interface: listed, with its information and signal.
    void station(const std::string& ifname, const std::string& mac, const std::string& bytes) {
        // The list accumulates per interface, so a second station on wl0 keeps the first; sta_info
        // and rssi answers are keyed by the MAC, so each station gets its own.
        lists[ifname] += "assoclist " + mac + "\n";
        wl.answer(ifname, "assoclist", lists[ifname]);
        wl.answer(ifname, "sta_info", "\t flags 0x1: N_CAP\n\t tx total bytes: " + bytes + "\n", mac);
        wl.answer(ifname, "rssi", "-50\n", mac);
    }

    vt::FakeWl wl;
    std::string program;
    std::map<std::string, std::string> paths, lists;
    telvar::WifiRadioEnv env;
};

// Stations are stored in the order wl0, wl0.1, wl1, wl1.1 whatever order they were set up in;
// wl1.1 is not asked because SSID.4 is off, so its station is neither listed nor counted.
TEST_F(WifiRadioRuns, StationsOfTheFourInterfacesInTableOrder) {
    station("wl1", "AA:00:00:00:00:01", "501");
    station("wl0", "AA:00:00:00:00:02", "201");
    station("wl0.1", "AA:00:00:00:00:03", "301");
    station("wl0", "AA:00:00:00:00:04", "202");
    station("wl1.1", "AA:00:00:00:00:05", "601");  // guest 5 GHz is off
    auto d = vt::fresh_dev_info();
    // What was in the records before is no part of the new stations.
    std::strcpy(d->station_info[2].protocol, "ac");
    std::strcpy(d->station_info[2].flags, "stale");
    std::strcpy(d->station_info[4].mac, "old");

    ASSERT_EQ(0, telvar::sample_stations_with(env, d.get()));
    EXPECT_EQ(2, d->sta_count_2g);
    EXPECT_EQ(1, d->sta_count_2g_guest);
    EXPECT_EQ(1, d->sta_count_5g);
    EXPECT_EQ(0, d->sta_count_5g_guest);
    const char* macs[] = {"AA:00:00:00:00:02", "AA:00:00:00:00:04", "AA:00:00:00:00:03", "AA:00:00:00:00:01"};
    const char* bytes[] = {"201", "202", "301", "501"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(macs[i], d->station_info[i].mac);
        EXPECT_STREQ(bytes[i], d->station_info[i].tx_bytes);
        EXPECT_STREQ("n", d->station_info[i].protocol);
        EXPECT_STREQ("-50", d->station_info[i].rssi);
    }
    EXPECT_STREQ("0x1: N_CAP", d->station_info[2].flags);
    EXPECT_STREQ("old", d->station_info[4].mac) << "records past this pass's stations are left alone";

    auto calls = wl.calls();
    // Three list calls for wl0, wl0.1 and wl1 plus two calls for each of four stations make 11;
    // wl0 takes 1 + 2 × 2 = 5 calls, so wl0.1's list is call 5 and, after its 1 + 2, wl1's is call
    // 8.
    ASSERT_EQ(3u + 4 * 2, calls.size());
    EXPECT_EQ("-i wl0 assoclist", calls[0]);
    EXPECT_EQ("-i wl0 sta_info AA:00:00:00:00:02", calls[1]);
    EXPECT_EQ("-i wl0 rssi AA:00:00:00:00:02", calls[2]);
    EXPECT_EQ("-i wl0.1 assoclist", calls[5]);
    EXPECT_EQ("-i wl1 assoclist", calls[8]);
    // The list files of the three queried interfaces and the per-station outputs are removed after
    // the pass.
    for (const char* name : {"list0", "list1", "list2", "sta_info", "rssi"})
        EXPECT_FALSE(vt::file_exists(paths[name])) << name;
}

// With SSID.3 off wl0.1 is never queried and its guest count goes from 7 to 0, and the 5 GHz
// station follows the 2.4 GHz one directly at index 1.
TEST_F(WifiRadioRuns, GuestOffTheFiveGigahertzStationsFollowDirectly) {
    g_dm["Device.WiFi.SSID.3.Enable"] = "false";
    g_dm.erase("Device.WiFi.SSID.4.Enable");
    station("wl0", "AA:00:00:00:00:02", "201");
    station("wl0.1", "AA:00:00:00:00:03", "301");
    station("wl1", "AA:00:00:00:00:01", "501");
    auto d = vt::fresh_dev_info();
    d->sta_count_2g_guest = 7;
    ASSERT_EQ(0, telvar::sample_stations_with(env, d.get()));
    EXPECT_EQ(0, d->sta_count_2g_guest);
    EXPECT_EQ(1, d->sta_count_5g);
    EXPECT_STREQ("AA:00:00:00:00:01", d->station_info[1].mac);
    for (const std::string& c : wl.calls()) EXPECT_EQ(std::string::npos, c.find("wl0.1")) << c;
}

// Of the six lines only aa:bb:cc:dd:ee:ff is a MAC address, so it alone gets a sta_info call;
// refused words are logged as the word after assoclist up to a blank, while a line without
// assoclist is not logged at all.
TEST_F(WifiRadioRuns, AddressesThatAreNoMacAddressNeverReachTheTool) {
    wl.answer("wl0", "assoclist",
              "assoclist $(touch /tmp/pwned)\n"
              "assoclist AA:00:00:00:00:02;reboot\n"
              "assoclist -i\n"
              "assoclist AA:00:00:00:00:0\n"
              "junk line\n"
              "assoclist aa:bb:cc:dd:ee:ff\n");
    auto d = vt::fresh_dev_info();
    ASSERT_EQ(0, telvar::sample_stations_with(env, d.get()));
    EXPECT_EQ(1, d->sta_count_2g);
    EXPECT_STREQ("aa:bb:cc:dd:ee:ff", d->station_info[0].mac);
    for (const std::string& c : wl.calls())
        EXPECT_TRUE(c.find("sta_info") == std::string::npos || c == "-i wl0 sta_info aa:bb:cc:dd:ee:ff") << c;
    std::string log = run_log();
    EXPECT_NE(std::string::npos, log.find("station \"$(touch\" of wl0 is no MAC address: skipped")) << log;
    EXPECT_NE(std::string::npos, log.find("station \"-i\" of wl0 is no MAC address: skipped")) << log;
    EXPECT_EQ(std::string::npos, log.find("junk")) << "a line without a station is no station";
}

// Fifty stations on each band make 100 for a 64-record table: wl0's 50 come first, wl1 keeps 64 -
// 50 = 14, the last being BB:00:00:00:00:0D at index 63, and the other 36 are reported on stdout;
// sta_info runs only for kept stations.
TEST_F(WifiRadioRuns, TheTableKeepsSixtyFourStationsAndNoMore) {
    std::string list0, list1;
    for (int i = 0; i < 50; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "AA:00:00:00:00:%02X", i);
        list0 += std::string("assoclist ") + mac + "\n";
        std::snprintf(mac, sizeof mac, "BB:00:00:00:00:%02X", i);
        list1 += std::string("assoclist ") + mac + "\n";
    }
    wl.answer("wl0", "assoclist", list0);
    wl.answer("wl1", "assoclist", list1);
    auto d = vt::fresh_dev_info();
    // The 5 GHz guest count set to 3 must come back 0, since wl1.1 is not queried.
    d->sta_count_5g_guest = 3;
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, telvar::sample_stations_with(env, d.get()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(50, d->sta_count_2g);
    EXPECT_EQ(14, d->sta_count_5g);
    EXPECT_EQ(0, d->sta_count_5g_guest);
    EXPECT_STREQ("BB:00:00:00:00:0D", d->station_info[63].mac);
    int runs = 0;
    for (const std::string& c : wl.calls()) runs += c.find("sta_info") != std::string::npos;
    EXPECT_EQ(64, runs);
    EXPECT_NE(std::string::npos, out.find("station table full: 36 more stations not kept")) << out;
}

// Each line is 28 bytes, 11200 for all 400; the pass reads only part of the list but ends on a
// line boundary, so no half address is refused: 64 stations kept and 228 reported make 292 whole
// lines.
TEST_F(WifiRadioRuns, AListLongerThanItsBufferEndsOnAWholeLine) {
    std::string list;
    for (int i = 0; i < 400; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "assoclist AA:00:00:00:%02X:%02X\n", i / 256, i % 256);
        list += line;
    }
    wl.answer("wl0", "assoclist", list);
    auto d = vt::fresh_dev_info();
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, telvar::sample_stations_with(env, d.get()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(64, d->sta_count_2g);
    EXPECT_EQ(std::string::npos, run_log().find("no MAC address")) << "no station cut in half";
    EXPECT_NE(std::string::npos, out.find("station table full: 228 more stations not kept")) << out;
}

// list2 is the list file of the third interface queried, wl1; a symbolic link there cannot be
// used, so the pass returns nonzero after wl0's station, the 5 GHz count is set to what was
// written, 0, and the link's target is not overwritten.
TEST_F(WifiRadioRuns, AnAssociationListThatCannotBeReadEndsThePass) {
    station("wl0", "AA:00:00:00:00:02", "201");
    station("wl1", "AA:00:00:00:00:01", "501");
    vt::write_file(dir.file("elsewhere"), "assoclist AA:00:00:00:00:09\n");
    ASSERT_EQ(0, symlink(dir.file("elsewhere").c_str(), paths["list2"].c_str()));
    auto d = vt::fresh_dev_info();
    d->sta_count_5g = 9;
    EXPECT_NE(0, telvar::sample_stations_with(env, d.get()));
    EXPECT_EQ(1, d->sta_count_2g);
    EXPECT_EQ(0, d->sta_count_5g) << "the counts say what this pass wrote";
    EXPECT_EQ("assoclist AA:00:00:00:00:09\n", vt::read_file(dir.file("elsewhere")));
}

// The radio's interface comes from Device.WiFi.Radio.N.Name with N the band plus one, and its
// status combines with that radio's settings: band 0 is automatic and enabled, giving 1(P)+5(S)
// and AUTO, and band 1 has channel 0 at 80MHz, giving the block around 44.
TEST_F(WifiRadioRuns, StatusOfTheRadioNamedInTheDataModel) {
    g_dm = {{"Device.WiFi.Radio.1.Name", "wl0"},
            {"Device.WiFi.Radio.2.Name", "wl1"},
            {"Device.WiFi.Radio.1.AutoChannelEnable", "true"},
            {"Device.WiFi.Radio.1.Enable", "true"},
            {"Device.WiFi.Radio.2.OperatingChannelBandwidth", "80MHz"},
            {"Device.WiFi.Radio.2.Channel", "0"},
            {"Device.WiFi.Radio.2.Enable", "true"}};
    wl.answer("wl0", "status", status_text("1l", "\tPrimary channel: 1\n"));
    wl.answer("wl1", "status", status_text("42", "\tPrimary channel: 44\n"));
    char display[64], number[64];
    telvar::read_channel_text_with(env, 0, display, number);
    EXPECT_STREQ("1(P)+5(S)", display);
    EXPECT_STREQ("AUTO", number);
    telvar::read_channel_text_with(env, 1, display, number);
    EXPECT_STREQ("AUTO ( 36 + 40 + 44(P) + 48 )", display);
    EXPECT_STREQ("44", number);
    EXPECT_TRUE(vt::file_exists(paths["status"])) << "the status output stays for the next pass";

    // Other bands do nothing.
    std::strcpy(display, "kept");
    // A band other than 0 and 1 returns 0 and leaves display as it was.
    EXPECT_EQ(0, telvar::read_channel_text_with(env, 2, display, number));
    EXPECT_STREQ("kept", display);

    // A name that is no interface name goes nowhere: channel 0.
    wl.clear_calls();
    // A name with a semicolon is no interface name: wl_status returns -1 with both channels 0, no
    // wl call is made, the channel texts become 0 and 0 even with channel 36 configured, and the
    // refusal is logged.
    g_dm["Device.WiFi.Radio.2.Name"] = "wl1;reboot";
    g_dm["Device.WiFi.Radio.2.Channel"] = "36";
    g_dm["Device.WiFi.Radio.2.OperatingChannelBandwidth"] = "20MHz";
    int control = -1, second = -1;
    EXPECT_EQ(-1, telvar::wl_status(env, "wl1;reboot", &control, &second));
    EXPECT_EQ(0, control);
    EXPECT_EQ(0, second);
    telvar::read_channel_text_with(env, 1, display, number);
    EXPECT_STREQ("0", display);
    EXPECT_STREQ("0", number);
    EXPECT_TRUE(wl.calls().empty());
    EXPECT_NE(std::string::npos, run_log().find("radio name \"wl1;reboot\" is no interface name: not given to wl"));
}

// The status names -2147483648, outside 0 to 233, so the reading counts as failed: wl_status
// returns -1 with zeros, and the channel texts are 0 and 0, as for a refused name.
TEST_F(WifiRadioRuns, HostileStatusGivesTheChannelTextsOfNoReading) {
    g_dm = {{"Device.WiFi.Radio.1.Name", "wl0"},
            {"Device.WiFi.Radio.1.AutoChannelEnable", "false"},
            {"Device.WiFi.Radio.1.Enable", "true"}};
    wl.answer("wl0", "status", status_text("-2147483648", "\tPrimary channel: 4\n"));
    int control = -1, second = -1;
    EXPECT_EQ(-1, telvar::wl_status(env, "wl0", &control, &second));
    EXPECT_EQ(0, control);
    EXPECT_EQ(0, second);
    char display[64], number[64];
    telvar::read_channel_text_with(env, 0, display, number);
    EXPECT_STREQ("0", display);
    EXPECT_STREQ("0", number);
    std::string log = run_log();
    // After both calls the message about wl0's status appears only once in the log.
    std::size_t first = log.find("wl status of wl0 names no Wi-Fi channel: not used");
    EXPECT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, log.find("wl status of", first + 1)) << "said once";
}

// Both radios' statistics go into their column arrays, and both output files are removed
// afterwards.
TEST_F(WifiRadioRuns, ChannelStatisticsOfBothRadios) {
    wl.answer("wl0", "chanim_stats", "version: 3\nchanspec tx\n0x1006 1 2 3 4 5 6 7 8 9 10 11 -92 13 1772438400\n");
    wl.answer("wl1", "chanim_stats", "version: 3\nchanspec tx\n0xe02a 9 9 9 9 9 9 9 9 9 9 9 -95 9 1772438400\n");
    auto d = vt::fresh_dev_info();
    ASSERT_EQ(0, telvar::sample_channel_statistics_with(env, d->chanim_2g, d->chanim_5g));
    EXPECT_STREQ("0x1006", d->chanim_2g[0]);
    EXPECT_STREQ("-95", d->chanim_5g[12]);
    EXPECT_FALSE(vt::file_exists(paths["chanim0"]));
    EXPECT_FALSE(vt::file_exists(paths["chanim1"]));

    // Without the 2.4 GHz output the 5 GHz columns stay and the files are left.
    mkdir(paths["chanim0"].c_str(), 0755);
    // With a directory at the 2.4 GHz output path that radio's reading fails: the call returns -1,
    // the 5 GHz columns keep 0xe02a from the first call although wl1 now answers 0xe02b, and the 5
    // GHz output file stays.
    wl.answer("wl1", "chanim_stats", "version: 3\nchanspec tx\n0xe02b 1 1 1 1 1 1 1 1 1 1 1 -90 1 1772439000\n");
    EXPECT_EQ(-1, telvar::sample_channel_statistics_with(env, d->chanim_2g, d->chanim_5g));
    EXPECT_STREQ("0xe02a", d->chanim_5g[0]);
    EXPECT_TRUE(vt::file_exists(paths["chanim1"]));
}

// wifi_setting reads name=value lines from the file named by WLCSM_NVRAM_FILE: an empty value is
// found as an empty string, the first line for a name wins with its CR dropped, a last line
// without a newline is read, and the name must match whole, so wl0 finds nothing.
TEST(WifiSetting, DriverSettingsFromTheStandInFile) {
    vt::TempDir dir;
    vt::write_file(dir.file("nvram.txt"),
                   "wl0_nmode=0\nwl0_channel=\nwl1_he_features=31\r\nwl1_he_features=3\n"
                   "wl0_long=" +
                       std::string(2000, 'x') + "\nwl1_channel=149");
    setenv("WLCSM_NVRAM_FILE", dir.file("nvram.txt").c_str(), 1);
    char out[16];
    EXPECT_TRUE(telvar::wifi_setting("wl0_nmode", out, sizeof out));
    EXPECT_STREQ("0", out);
    EXPECT_TRUE(telvar::wifi_setting("wl0_channel", out, sizeof out));
    EXPECT_STREQ("", out);
    EXPECT_TRUE(telvar::wifi_setting("wl1_he_features", out, sizeof out));
    EXPECT_STREQ("31", out) << "the first line of a setting wins";
    EXPECT_TRUE(telvar::wifi_setting("wl1_channel", out, sizeof out));
    EXPECT_STREQ("149", out);
    std::strcpy(out, "stale");
    // A 2000-character value gives false and leaves out empty rather than holding its earlier
    // text.
    EXPECT_FALSE(telvar::wifi_setting("wl0_long", out, sizeof out));
    EXPECT_STREQ("", out);
    EXPECT_FALSE(telvar::wifi_setting("wl0", out, sizeof out));
    EXPECT_FALSE(telvar::wifi_setting("", out, sizeof out));
    // A missing file gives false; the variable is then removed so later tests do not read this
    // file.
    setenv("WLCSM_NVRAM_FILE", dir.file("none").c_str(), 1);
    EXPECT_FALSE(telvar::wifi_setting("wl0_nmode", out, sizeof out));
    unsetenv("WLCSM_NVRAM_FILE");
}

}  // namespace
