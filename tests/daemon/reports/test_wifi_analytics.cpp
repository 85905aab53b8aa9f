// SPDX-License-Identifier: MIT
// wifiAnalytics: scan results (blank, cut, quoted and hostile SSIDs, a
// missing Mode line, the 60-entry bound), driver counters (changes only,
// whatever the mode), the station comparison rules, the interface entry with
// txDropPercent, and whole documents from a fake router.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>

#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "fake_wl.h"
#include "report_helpers.h"
#include "reports/router_config.h"
#include "reports/wifi_analytics.h"
#include "sampling/wifi_radio.h"

using vt::printed;

namespace {

using telvar::dev_info;
using telvar::JsonPtr;
using telvar::StationRecord;

// ---- scan results ----

const char* const kScanResults =
    "SSID: \"Neighbour\"\n"
    "Mode: Managed\tRSSI: -67 dBm\tSNR: 25 dB\tnoise: -92 dBm\tFlags: RSSI on-channel \tChannel: 11\n"
    "BSSID: 10:20:30:40:50:60\tCapability: ESS ShortSlot \n"
    "Supported Rates: [ 1(b) 2(b) 5.5(b) 11(b) 6 9 12 18 24 36 48 54 ]\n"
    "HT Capable:\n"
    "\tChanspec: 2.4GHz channel 11 20MHz (0x100b)\n"
    "\tPrimary channel: 11\n"
    "\n"
    "SSID: \"\"\n"
    "Mode: Managed\tRSSI: -80 dBm\tSNR: 9 dB\tnoise: -89 dBm\tFlags: RSSI on-channel \tChannel: 6\n"
    "BSSID: 10:20:30:40:50:61\tCapability: ESS\n"
    "\tChanspec: 2.4GHz channel 6 20MHz (0x1006)\n"
    "\n"
    "SSID: \"Cafe Corner\"\n"
    "BSSID: 10:20:30:40:50:62\tCapability: ESS\n"
    "\tChanspec: 2.4GHz channel 1 20MHz (0x1001)\n"
    "\n"
    "SSID: \"q\"uote\"\"\n"
    "Mode: Managed\tRSSI: -55 dBm\tSNR: 30 dB\tnoise: -85 dBm\tFlags: RSSI on-channel \tChannel: 1l\n"
    "BSSID: 10:20:30:40:50:63\tCapability: ESS\n"
    "\tChanspec: 2.4GHz channel 1l 40MHz (0x1803)\n"
    "\n"
    "SSID: \"caf\xe9\x01\xc3\xa9\\\"\n"
    "BSSID: 10:20:30:40:50:64\n"
    "\tChanspec: 2.4GHz channel 1 20MHz (0x1001)\n";

// Five scan entries cover a blank SSID, an SSID cut at its first space, quotes inside an SSID and
// bytes that are not UTF-8. The third and fifth entries have no Mode line, so they report the
// RSSI, SNR, noise and channel of the entry before them.
TEST(ScanResults, EveryNetworkWithTheValuesCarriedOver) {
    JsonPtr results(cJSON_CreateArray());
    // Band 1 labels every entry "2G", and the return value is the number of entries appended.
    EXPECT_EQ(5, telvar::parse_scan_results(1, kScanResults, results.get()));
    std::string text = printed(results.get());
    // The channel "1l" stays as text. The fifth SSID is passed through utf8_text: the lone byte
    // 0xe9 is replaced, 0x01 is escaped by cJSON, the valid two-byte character is kept, and the
    // trailing backslash stays.
    EXPECT_EQ(
        R"([{"frequencyBand":"2G","SSID":"Neighbour","BSSID":"10:20:30:40:50:60","RSSI":-67,"SNR":25,)"
        R"("noise":-92,"channel":"11"},)"
        R"({"frequencyBand":"2G","SSID":"","BSSID":"10:20:30:40:50:61","RSSI":-80,"SNR":9,"noise":-89,)"
        R"("channel":"6"},)"
        R"({"frequencyBand":"2G","SSID":"Cafe","BSSID":"10:20:30:40:50:62","RSSI":-80,"SNR":9,"noise":-89,)"
        R"("channel":"6"},)"
        R"({"frequencyBand":"2G","SSID":"q\"uote\"","BSSID":"10:20:30:40:50:63","RSSI":-55,"SNR":30,)"
        R"("noise":-85,"channel":"1l"},)"
        "{\"frequencyBand\":\"2G\",\"SSID\":\"caf\xef\xbf\xbd\\u0001\xc3\xa9\\\\\",\"BSSID\":\"10:20:30:40:50:64\","
        R"("RSSI":-55,"SNR":30,"noise":-85,"channel":"1l"}])",
        text);
    // Reparsing the printed text shows that the escaping of quotes, control bytes and backslashes
    // gives valid JSON.
    JsonPtr again(cJSON_Parse(text.c_str()));
    EXPECT_TRUE(again) << "the printed results are JSON";

    JsonPtr five(cJSON_CreateArray());
    // Band 2 labels entries "5G". A line needs only the Chanspec key, with no channel text, to
    // close an entry.
    EXPECT_EQ(1, telvar::parse_scan_results(2, "SSID: \"x\"\nChanspec: 5GHz\n", five.get()));
    EXPECT_STREQ("5G",
                 cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(five.get(), 0), "frequencyBand")->valuestring);
    // Bands 0 and 3 are rejected with -1 and append nothing, so the array keeps its single entry.
    EXPECT_EQ(-1, telvar::parse_scan_results(0, kScanResults, five.get()));
    EXPECT_EQ(-1, telvar::parse_scan_results(3, kScanResults, five.get()));
    EXPECT_EQ(1, cJSON_GetArraySize(five.get()));
}

// Seventy networks are offered and kMaxScanResults are kept, in input order.
TEST(ScanResults, AtMostSixtyNetworks) {
    std::string text;
    // Each network is two lines, an SSID line and a tab-indented Chanspec line.
    for (int i = 0; i < 70; ++i) text += "SSID: \"net" + std::to_string(i) + "\"\n\tChanspec: 5GHz channel 36\n";
    JsonPtr results(cJSON_CreateArray());
    EXPECT_EQ(telvar::kMaxScanResults, telvar::parse_scan_results(2, text.c_str(), results.get()));
    EXPECT_EQ(telvar::kMaxScanResults, cJSON_GetArraySize(results.get()));
    // The last kept entry is net59, so the cap drops the networks after the first sixty rather
    // than any before them.
    EXPECT_STREQ("net59", cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(results.get(), 59), "SSID")->valuestring);
}

// Each table row pairs an input with its expected output, where r is the replacement sequence.
// Every byte of a broken sequence is replaced on its own: two cut bytes give r + r, and a
// four-byte code point past the range gives four r.
TEST(Utf8Text, WellFormedCharactersStayEverythingElseIsReplaced) {
    const std::string r = "\xef\xbf\xbd";
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"plain \"quoted\"\t", "plain \"quoted\"\t"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb6", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb6"},
        {"caf\xe9", "caf" + r},  // Latin-1
        {"\xc3", r},             // cut short at the end
        {"\xe2\x82", r + r},
        {"\xc0\xaf", r + r},  // overlong
        {"\xe0\x80\xaf", r + r + r},
        {"\xed\xa0\x80", r + r + r},          // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\xf5\x80", r + r},
        {"\x80x\xbf", r + "x" + r},
        {"\x7f\x01", "\x7f\x01"},
        {"", ""},
    };
    // The input is streamed after the assertion so that a failing row can be identified.
    for (const Case& c : cases) EXPECT_EQ(c.out, telvar::utf8_text(c.in)) << c.in;
    // A null pointer gives an empty string rather than failing.
    EXPECT_EQ("", telvar::utf8_text(nullptr));
}

// ---- driver counters ----

const char* const kCounters =
    "counters_version 30 datalen 1648\n"
    "txframe 84213 txbyte 23051128 txretrans 112 txerror 0 txctl 1022 txprshort 0 txserr 0\n"
    "txfail 37 txretry 3012 txretrie 2210 rxdup 4 txrts 0 txnocts 0 txnoack 0\n"
    "rxframe 99876 rxbyte 54321987 rxerror 0 rxctl 0 rxnobuf 0 rxnondata 0 rxbadds 0\n"
    "d11_txfrag 0 d11_txmulti 0 d11_txretry 3012 d11_txretrie 2210 d11_txrts 0\n"
    "rxbadfcs 18 rxbadplcp 9 rxcrsglitch 322 rxdrop20s 0 rxrsptmout 0\n";

// Six driver counters are picked from the counters text, and only values that differ from the last
// copy kept for that band are reported.
TEST(WifiCounters, ReportedWhenTheyChangeWhateverTheMode) {
    char values[telvar::kWifiCounters][32] = {};
    telvar::parse_wifi_counters(kCounters, values);
    const char* want[] = {"3012", "37", "112", "18", "9", "322"};
    for (int i = 0; i < telvar::kWifiCounters; ++i) EXPECT_STREQ(want[i], values[i]) << i;

    auto d = vt::fresh_dev_info();
    JsonPtr counters(cJSON_CreateArray());
    // The backup starts zeroed, so all six counters count as changed on the first call. Repeating
    // the call gives 0 because the backup now holds the same texts.
    EXPECT_EQ(6, telvar::add_changed_counters(0, values, counters.get(), &d->wifianalyticbackup));
    EXPECT_EQ(0, telvar::add_changed_counters(0, values, counters.get(), &d->wifianalyticbackup));
    std::strcpy(values[1], "40");
    values[5][0] = '\0';  // not given by the driver this time
    // txfail changed to 40 and rxcrsglitch is blank. Band 1 compares against its own empty copies,
    // so the five non-blank values are all new, and the blank one is skipped.
    EXPECT_EQ(5, telvar::add_changed_counters(1, values, counters.get(), &d->wifianalyticbackup))
        << "the 5 GHz radio keeps its own copies";
    // Back on band 0, only txfail differs from the 2.4 GHz copy, so the entry holds one counter
    // beside wifiBand.
    EXPECT_EQ(1, telvar::add_changed_counters(0, values, counters.get(), &d->wifianalyticbackup));
    EXPECT_EQ(R"([{"wifiBand":"2.4G","d11_txretry":3012,"txfail":37,"txretrans":112,"rxbadfcs":18,"rxbadplcp":9,)"
              R"("rxcrsglitch":322},{"wifiBand":"5G","d11_txretry":3012,"txfail":40,"txretrans":112,"rxbadfcs":18,)"
              R"("rxbadplcp":9},{"wifiBand":"2.4G","txfail":40}])",
              printed(counters.get()));
    // A blank value is neither reported nor written to the backup, so the copy of rxcrsglitch
    // keeps "322".
    EXPECT_STREQ("322", d->wifianalyticbackup.counters_2g[5]) << "an unknown counter leaves its copy";
}

// ---- stations ----

StationRecord station(const char* mac, const char* bytes) {
    // Builds one station whose values are all fixed except the MAC and the transmitted-byte text,
    // which is the field the tests change.
    StationRecord s;
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.mac, mac);
    std::strcpy(s.protocol, "ac");
    std::strcpy(s.rssi, "-45");
    std::strcpy(s.tx_rate, "866 Mbps");
    std::strcpy(s.rx_rate, "650 Mbps");
    std::strcpy(s.tx_bytes, bytes);
    std::strcpy(s.rx_bytes, "100");
    std::strcpy(s.tx_packets, "10");
    std::strcpy(s.rx_packets, "20");
    std::strcpy(s.tx_retries, "3");
    std::strcpy(s.rateset, "[ 6 9 12 ]");
    std::strcpy(s.flags, "0x1: N_CAP VHT_CAP");
    std::strcpy(s.ht_caps, "0x6f: LDPC");
    return s;
}

// Copies the records into station_info from slot 0 and sets the per-network counts. Slots are read
// in the order 2.4G main, 2.4G guest, 5G main: with counts 1,0,1,0 the second record is 5G main,
// and with 0,1,1,0 the first record becomes 2.4G guest.
void set_stations(dev_info* d, std::initializer_list<StationRecord> records, int c2g, int c2gg, int c5g, int c5gg) {
    int i = 0;
    for (const StationRecord& r : records) d->station_info[i++] = r;
    d->sta_count_2g = c2g;
    d->sta_count_2g_guest = c2gg;
    d->sta_count_5g = c5g;
    d->sta_count_5g_guest = c5gg;
}

// Runs add_station_entries once, stores the number of entries it reports when count is given, and
// returns the printed array.
std::string entries(dev_info* d, bool full, int* count = nullptr) {
    JsonPtr array(cJSON_CreateArray());
    int n = telvar::add_station_entries(d, full, array.get());
    if (count != nullptr) *count = n;
    return printed(array.get());
}

// These are the seven descriptive fields that a full station entry prints between the MAC address
// and the traffic counters.
const char* const kAllValues =
    R"("stationProtocol":"ac","stationRateset":"[ 6 9 12 ]","stationFlags":"0x1: N_CAP VHT_CAP",)"
    R"("stationHTcaps":"0x6f: LDPC","stationRSSI":"-45","stationPhyTxRate":"866 Mbps","stationPhyRxRate":"650 Mbps",)";

// A station is identified by its MAC together with its band and network. Only values that differ
// from the backup are reported, and a station missing from one build counts as new when it
// returns.
TEST(StationEntries, NewChangedUnchangedAndMoved) {
    auto d = vt::fresh_dev_info();
    set_stations(d.get(), {station("AA:00:00:00:00:01", "1000"), station("AA:00:00:00:00:02", "2000")}, 1, 0, 1, 0);
    int n = 0;
    EXPECT_EQ(std::string(R"([{"stationwifiBand":"2.4G main","stationMacAddress":"AA:00:00:00:00:01",)") + kAllValues +
                  R"("stationTxCountBytes":"1000","stationTxCountPackets":"10","stationRetiredPackets":"3",)"
                  R"("stationRxCountBytes":"100","stationRxCountPackets":"20"},)"
                  R"({"stationwifiBand":"5G main","stationMacAddress":"AA:00:00:00:00:02",)" +
                  kAllValues +
                  R"("stationTxCountBytes":"2000","stationTxCountPackets":"10","stationRetiredPackets":"3",)"
                  R"("stationRxCountBytes":"100","stationRxCountPackets":"20"}])",
              entries(d.get(), false, &n));
    EXPECT_EQ(2, n);

    // Nothing changed: no entry at all, not even the address.
    EXPECT_EQ("[]", entries(d.get(), false, &n));
    EXPECT_EQ(0, n);

    // One value changed: the address and that value.
    std::strcpy(d->station_info[1].tx_bytes, "2500");
    // A changed station gives only its band, its address and the changed field, here 2000 becoming
    // 2500.
    EXPECT_EQ(R"([{"stationwifiBand":"5G main","stationMacAddress":"AA:00:00:00:00:02","stationTxCountBytes":"2500"}])",
              entries(d.get(), false));

    // Full mode: every value of every station.
    std::string full = entries(d.get(), true, &n);
    EXPECT_EQ(2, n);
    EXPECT_NE(std::string::npos, full.find(R"("stationMacAddress":"AA:00:00:00:00:02","stationProtocol":"ac")"));

    // The 2.4 GHz station moved to the guest network: a new station there.
    set_stations(d.get(), {station("AA:00:00:00:00:01", "1000"), station("AA:00:00:00:00:02", "2500")}, 0, 1, 1, 0);
    // The same MAC on 2.4G guest is a new station and prints every value. The 5G station is
    // unchanged and gives no entry.
    EXPECT_EQ(std::string(R"([{"stationwifiBand":"2.4G guest","stationMacAddress":"AA:00:00:00:00:01",)") + kAllValues +
                  R"("stationTxCountBytes":"1000","stationTxCountPackets":"10","stationRetiredPackets":"3",)"
                  R"("stationRxCountBytes":"100","stationRxCountPackets":"20"}])",
              entries(d.get(), false));

    // It left, and came back on the main network one build later: new again.
    set_stations(d.get(), {station("AA:00:00:00:00:02", "2500")}, 0, 0, 1, 0);
    // In the build without station 01, nothing changed for the station that remains, so the array
    // is empty.
    EXPECT_EQ("[]", entries(d.get(), false));
    set_stations(d.get(), {station("AA:00:00:00:00:01", "1000"), station("AA:00:00:00:00:02", "2500")}, 1, 0, 1, 0);
    EXPECT_NE(std::string::npos,
              entries(d.get(), false).find(R"("stationMacAddress":"AA:00:00:00:00:01","stationProtocol")"));
    // After the build, the backup holds the current counts and a byte-for-byte copy of the station
    // table, which the next build compares against.
    EXPECT_EQ(1, d->wifianalyticbackup.sta_count_2g);
    EXPECT_EQ(0, std::memcmp(d->wifianalyticbackup.stations, d->station_info, sizeof d->station_info));
}

// The band counts sum far past the table, one count is negative, and the backup's guest count is
// huge. The reported count still stops at kMaxStations.
TEST(StationEntries, CountsPastTheTableStopAtIt) {
    auto d = vt::fresh_dev_info();
    for (int i = 0; i < telvar::kMaxStations; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "AA:00:00:00:00:%02X", i);
        d->station_info[i] = station(mac, "1");
    }
    // The counts are 60, -3 and 1000 for three networks, and the 5G guest count is left at zero.
    d->sta_count_2g = 60;
    d->sta_count_2g_guest = -3;
    d->sta_count_5g = 1000;
    d->wifianalyticbackup.sta_count_5g_guest = 1 << 30;
    int n = 0;
    entries(d.get(), false, &n);
    // The printed text is ignored here; only the count is checked.
    EXPECT_EQ(telvar::kMaxStations, n);
}

// ---- interface entries ----

std::map<std::string, std::string> g_dm, g_driver;
// Sums every wait in seconds that the code under test asks for through the wait callback, instead
// of sleeping.
unsigned g_waited;

// Stands in for the data-model reader. It returns -1 for any unknown name; otherwise it copies the
// value, cut to size, and returns 0.
int fake_dm(const char* name, char* out, int size) {
    auto it = g_dm.find(name);
    if (it == g_dm.end()) return -1;
    std::snprintf(out, static_cast<std::size_t>(size), "%s", it->second.c_str());
    return 0;
}

// Stands in for the driver reader. A miss returns false.
bool fake_driver(const char* name, char* out, std::size_t size) {
    // The output is emptied before the lookup, so a miss never leaves stale text behind.
    out[0] = '\0';
    auto it = g_driver.find(name);
    if (it == g_driver.end()) return false;
    std::snprintf(out, size, "%s", it->second.c_str());
    return true;
}

// Points the code under test at fake sources: the two readers above, a fake wl program, a wait
// counter, and two directories, where net mirrors the per-interface files and work receives the
// saved outputs.
class WifiAnalytics : public vt::DaemonFixture {
protected:
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        // This is the data model every test starts from. The SSID holds a quote and a tab to check
        // escaping, and SSID.1.Enable is the switch that later tests remove or change.
        g_dm = {{"Device.DeviceInfo.SerialNumber", "VTR2026A000123"},
                {"Device.WiFi.Radio.1.Name", "wl0"},
                {"Device.WiFi.Radio.2.Name", "wl1"},
                {"Device.WiFi.SSID.1.Enable", "true"},
                {"Device.WiFi.SSID.1.SSID", "Home \"Net\"\t"},
                {"Device.WiFi.SSID.1.MACAddress", "00:1A:2B:10:00:03"},
                {"Device.WiFi.SSID.2.SSID", "HomeNet-5G"},
                {"Device.WiFi.SSID.2.MACAddress", "00:1A:2B:10:00:04"},
                {"Device.WiFi.Radio.1.AutoChannelEnable", "true"},
                {"Device.WiFi.Radio.1.Channel", "6"},
                {"Device.WiFi.Radio.2.AutoChannelEnable", "true"},
                {"Device.WiFi.Radio.2.Channel", "44"},
                {"Device.WiFi.AccessPoint.1.Security.ModeEnabled", "WPA2-Personal"},
                {"Device.WiFi.AccessPoint.1.SSIDAdvertisementEnabled", "true"}};
        // The driver reports "0" for the 2.4 GHz channel and nothing for 5 GHz.
        g_driver = {{"wl0_channel", "0"}, {"wl1_channel", ""}};
        g_waited = 0;
        mkdir(dir.file("net").c_str(), 0755);
        mkdir(dir.file("work").c_str(), 0755);
        program = wl.program();
        net = dir.file("net");
        work = dir.file("work");
        // The members are, in order: data-model reader, driver reader, wl program path, wait
        // callback, interface directory and work directory.
        src = {fake_dm, fake_driver, program.c_str(), [](unsigned s) { g_waited += s; }, net.c_str(), work.c_str()};
    }
    // Creates net/name and its statistics subdirectory, then writes each given file by its
    // relative path, such as "statistics/rx_bytes".
    void iface(const std::string& name, const std::map<std::string, std::string>& files) {
        mkdir((net + "/" + name).c_str(), 0755);
        mkdir((net + "/" + name + "/statistics").c_str(), 0755);
        for (const auto& f : files) vt::write_file(net + "/" + name + "/" + f.first, f.second);
    }
    // Returns the log that the code under test writes into the fixture directory.
    std::string run_log() { return vt::read_file(dir.file("ra_run_log")); }

    vt::FakeWl wl;
    // src keeps c_str() pointers into these strings, so they must not change or go away while src
    // is used.
    std::string program, net, work;
    telvar::WifiAnalyticsSources src;
};

// wl0 reads data-model rows SSID.1 and Radio.1. Files that are absent give empty texts, and the
// interface MAC prints upper case with the colons removed.
TEST_F(WifiAnalytics, InterfaceEntryFromItsFilesAndTheDataModel) {
    iface("wl0", {{"address", "00:1a:2b:10:00:03\n"},
                  {"operstate", "up\n"},
                  {"statistics/rx_bytes", "123456789012\n"},
                  {"statistics/rx_packets", "1000\n"},
                  {"statistics/tx_packets", "95\n"},
                  {"statistics/tx_dropped", "5\n"},
                  {"statistics/tx_errors", "0\n"}});
    iface("wl1.1", {{"operstate", "down\n"}});
    JsonPtr entry(telvar::build_wifi_iface_with(src, "wl0"));
    // txDropPercent is dropped*100/(dropped+packets): 5*100/(5+95) = 5. rxBytes stays as text even
    // past 32 bits.
    EXPECT_EQ(R"({"deviceInfo":{"deviceMac":"00:1a:2b:10:00:03","deviceSerialNumber":"VTR2026A000123"},)"
              R"("userSetting":{"enableStatus":"Enable","ssid":"Home \"Net\"\t","channel":"auto",)"
              R"("securityOption":"WPA2-Personal","mode":"","enableSSIDBroadcast":"Yes"},)"
              R"("radioInfo":{"radioName":"wl0","radioBand":"2.4G","radioInfoRegion":"North America",)"
              R"("radioInfoChannel":"auto"},)"
              R"("radioStat":{"radioStatChannel":"6","radioStatChannelUserSet":"0","radioStatUtilitization":"na",)"
              R"("radioNumOfVaps":2},)"
              R"("ifaceInfo":{"ifaceName":"wl0","ifaceMac":"001A2B100003","ifaceMode":"AP","ifacePurpose":"main",)"
              R"("ifaceEnable":true},)"
              R"("ifaceStat":{"rxBytes":"123456789012","rxPacket":"1000","rxMulticast":"","rxDropped":"",)"
              R"("rxErrorCrc":"","rxErrorFifo":"","rxErrorFrame":"","rxErrorLength":"","txBytes":"","txPacket":"95",)"
              R"("txDropped":"5","txDropPercent":5,"txError":"0","txErrorFifo":"","txErrorCarrier":""}})",
              printed(entry.get()));

    // A 5 GHz guest interface: its own row numbers, fixed channel, guest purpose.
    g_dm["Device.WiFi.SSID.4.Enable"] = "false";
    // Row SSID.4 is switched off for wl1.1, so enableStatus reads Disable and ifaceEnable is
    // false.
    JsonPtr guest(telvar::build_wifi_iface_with(src, "wl1.1"));
    std::string text = printed(guest.get());
    EXPECT_NE(std::string::npos, text.find(R"("enableStatus":"Disable","ssid":"","channel":"")")) << text;
    EXPECT_NE(std::string::npos, text.find(R"("radioInfoChannel":"fixed")")) << text;
    EXPECT_NE(std::string::npos, text.find(R"("radioStatChannel":"0","radioStatChannelUserSet":"0")")) << text;
    EXPECT_NE(std::string::npos, text.find(R"("ifacePurpose":"guest","ifaceEnable":false)")) << text;
    EXPECT_NE(std::string::npos, text.find(R"("txDropPercent":0)")) << text;

    // No entry is built for wl1, which has no directory under net here, for a name with a path
    // part, or for a null name.
    EXPECT_EQ(nullptr, telvar::build_wifi_iface_with(src, "wl1"));
    EXPECT_EQ(nullptr, telvar::build_wifi_iface_with(src, "../wl0"));
    EXPECT_EQ(nullptr, telvar::build_wifi_iface_with(src, nullptr));
}

// A network whose switch the data model does not answer for is left out,
// never reported as disabled; said once while it lasts.
TEST_F(WifiAnalytics, InterfaceWhoseSwitchCannotBeReadIsLeftOut) {
    iface("wl0", {{"operstate", "up\n"}});
    g_dm.erase("Device.WiFi.SSID.1.Enable");
    // Both builds return nullptr, but only the first writes to the log.
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(nullptr, telvar::build_wifi_iface_with(src, "wl0"));
    std::string log = run_log();
    std::size_t first = log.find("wifiIface: wl0 left out: Device.WiFi.SSID.1.Enable could not be read");
    EXPECT_NE(std::string::npos, first);
    // Searching from just past the first message finds no second "wifiIface:" line.
    EXPECT_EQ(std::string::npos, log.find("wifiIface:", first + 1)) << "said once";
    g_dm["Device.WiFi.SSID.1.Enable"] = "false";
    JsonPtr off(telvar::build_wifi_iface_with(src, "wl0"));
    EXPECT_NE(std::string::npos, printed(off.get()).find(R"("enableStatus":"Disable")"));
}

// Cases are listed as dropped, packets, then the expected percent.
TEST(TxDropPercent, SharesOfTheCounters) {
    struct Case {
        const char* dropped;
        const char* packets;
        long long percent;
    } cases[] = {{"0", "0", 0},
                 {"", "", 0},
                 {"5", "95", 5},
                 {"1", "2", 33},
                 {"7", "0", 100},
                 {"-5", "3", 0},
                 {"0", "100", 0},
                 {"18446744073709551615", "1", 0},
                 {"92233720368547758", "92233720368547758", 50}};
    // Blank or negative counts give 0. With no packets, any drops give 100: 7/(7+0). One drop in
    // three frames is 1*100/3 = 33. A dropped value past the range gives 0. Two values whose
    // hundredfold is just under the long long limit still give 50.
    for (const Case& c : cases) EXPECT_EQ(c.percent, telvar::tx_drop_percent(c.dropped, c.packets)) << c.dropped;
}

// ---- whole documents ----

void sampled(dev_info* d) {
    // Fixes the sampled state: a plain 2.4 GHz channel, a 5 GHz channel given as auto text,
    // kChanimColumns chanim columns per band, and one 2.4G main station.
    std::strcpy(d->wla_channel, "6");
    std::strcpy(d->wlg_channel, "AUTO ( 36 + 40 + 44(P) + 48 )");
    const char* cols[] = {"0x1006", "2", "5",   "11", "0",   "3",  "0",         "76",
                          "1",      "0", "250", "12", "-94", "70", "1772438400"};
    for (int i = 0; i < telvar::kChanimColumns; ++i) {
        std::strcpy(d->chanim_2g[i], cols[i]);
        std::strcpy(d->chanim_5g[i], cols[i]);
    }
    // A different chanspec on 5 GHz keeps the two bands' columns apart.
    std::strcpy(d->chanim_5g[0], "0xe02a");
    set_stations(d, {station("AA:00:00:00:00:01", "1000")}, 1, 0, 0, 0);
}

// Walks the object's child list and returns its keys comma-joined in document order, so the tests
// can check which sections are present.
std::string keys_of(cJSON* obj) {
    std::string keys;
    for (cJSON* c = obj->child; c != nullptr; c = c->next) keys += std::string(keys.empty() ? "" : ",") + c->string;
    return keys;
}

// Scan results and the interface list are always present. The other four sections appear only when
// something changed, or in full mode, and wifi_analytics_sections counts how many of those four
// were added.
TEST_F(WifiAnalytics, SectionsOnlyWhenThereAreChanges) {
    wl.answer("wl0", "counters", kCounters);
    wl.answer("wl0", "scanresults", kScanResults);
    iface("wl0", {{"operstate", "up\n"}});
    auto d = vt::fresh_dev_info();
    sampled(d.get());

    testing::internal::CaptureStdout();
    // The run's log lines go to stdout and are captured so the checks can look at them.
    JsonPtr first(telvar::create_wifiAnalytics_obj_with(d.get(), 0, src));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("wifiDevice,chanimStats,wifiAssociatedStationInfo,wifiCounters,wifiScanResults,wifiIface",
              keys_of(first.get()));
    // The count is 4 because wifiDevice, chanimStats, stations and counters all changed against
    // the fresh backup.
    EXPECT_EQ(4, d->wifianalyticbackup.wifi_analytics_sections);
    EXPECT_EQ(1, d->wifianalyticbackup.reported_station_count);
    // The total asked for through the wait callback in this run is 5.
    EXPECT_EQ(5u, g_waited);
    EXPECT_NE(std::string::npos, out.find("create_wifiAnalytics_obj(")) << out;
    EXPECT_NE(std::string::npos, out.find(") update_method=0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("2.4G channel: 6, last reported: \n")) << out;
    EXPECT_EQ(R"([{"deviceName":"2.4G","deviceSSID":"Home \"Net\"\t","deviceBSSID":"00:1A:2B:10:00:03",)"
              R"("deviceChannel":"6","region":"North America"},{"deviceName":"5G","deviceSSID":"HomeNet-5G",)"
              R"j("deviceBSSID":"00:1A:2B:10:00:04","deviceChannel":"AUTO ( 36 + 40 + 44(P) + 48 )",)j"
              R"("region":"North America"}])",
              printed(cJSON_GetObjectItemCaseSensitive(first.get(), "wifiDevice")));
    EXPECT_EQ(R"({"wifiBand":"2.4G","chanspec":"0x1006","tx":2,"inbss":5,"obss":11,"nocat":0,"nopkt":3,"doze":0,)"
              R"("txop":76,"goodtx":1,"badtx":0,"glitch":250,"badplcp":12,"knoise":-94,"idle":70,)"
              R"("timestamp":1772438400})",
              printed(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(first.get(), "chanimStats"), 0)));
    EXPECT_EQ(5, cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(first.get(), "wifiScanResults")));
    EXPECT_EQ(1, cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(first.get(), "wifiIface")));
    auto calls = wl.calls();
    // Both radios are scanned first, then counters are read for both, and scan results are read
    // last for wl0 alone.
    ASSERT_EQ(6u, calls.size());
    EXPECT_EQ("-i wl0 scan", calls[0]);
    EXPECT_EQ("-i wl1 scan", calls[1]);
    EXPECT_EQ("-i wl0 counters", calls[2]);
    EXPECT_EQ("-i wl1 counters", calls[3]);
    // The driver output is saved in the work directory under the radio name, and the same bytes
    // are parsed.
    EXPECT_EQ("-i wl0 scanresults", calls[4]) << "one run: the results are read from its file";
    EXPECT_EQ(kScanResults, vt::read_file(work + "/scan_results_wl0.txt"));
    EXPECT_EQ(kCounters, vt::read_file(work + "/wl_counters_wl0.txt"));

    // Nothing changed: only the scan and the interfaces, and nothing to publish.
    JsonPtr second(telvar::create_wifiAnalytics_obj_with(d.get(), 0, src));
    // The second run has the same state, so none of the four change-driven sections appear and the
    // count drops to 0.
    EXPECT_EQ("wifiScanResults,wifiIface", keys_of(second.get()));
    EXPECT_EQ(0, d->wifianalyticbackup.wifi_analytics_sections);
    EXPECT_EQ(0, d->wifianalyticbackup.reported_station_count);

    // Full mode: every value of the first three sections, the counters still only when changed.
    JsonPtr full(telvar::create_wifiAnalytics_obj_with(d.get(), 1, src));
    // Full mode prints the first three sections whole, equal to the first run, but leaves out
    // wifiCounters because those values did not change.
    EXPECT_EQ("wifiDevice,chanimStats,wifiAssociatedStationInfo,wifiScanResults,wifiIface", keys_of(full.get()));
    EXPECT_EQ(printed(cJSON_GetObjectItemCaseSensitive(first.get(), "wifiDevice")),
              printed(cJSON_GetObjectItemCaseSensitive(full.get(), "wifiDevice")));
    EXPECT_EQ(printed(cJSON_GetObjectItemCaseSensitive(first.get(), "chanimStats")),
              printed(cJSON_GetObjectItemCaseSensitive(full.get(), "chanimStats")));
    // Three sections are counted, since wifiCounters is left out.
    EXPECT_EQ(3, d->wifianalyticbackup.wifi_analytics_sections);

    // One chanim value and the channel of one band.
    std::strcpy(d->chanim_5g[13], "65");
    std::strcpy(d->wla_channel, "11");
    JsonPtr changed(telvar::create_wifiAnalytics_obj_with(d.get(), 0, src));
    // Only the changed channel is printed, next to deviceName, which names the band.
    EXPECT_EQ(R"([{"deviceName":"2.4G","deviceChannel":"11"}])",
              printed(cJSON_GetObjectItemCaseSensitive(changed.get(), "wifiDevice")));
    EXPECT_EQ(R"([{"wifiBand":"5G","idle":65}])",
              printed(cJSON_GetObjectItemCaseSensitive(changed.get(), "chanimStats")));
    EXPECT_EQ(2, d->wifianalyticbackup.wifi_analytics_sections);
}

// A data line short of columns gives only the columns it has: the others are
// left out, not sent as 0, and their last values count again when they return.
TEST_F(WifiAnalytics, ChanimColumnsTheDriverDidNotGiveAreLeftOut) {
    // The lambda builds a whole document and returns only its chanimStats section. Its argument
    // selects full mode.
    auto d = vt::fresh_dev_info();
    sampled(d.get());
    auto chanim_of = [&](int full) {
        JsonPtr doc(telvar::create_wifiAnalytics_obj_with(d.get(), full, src));
        return printed(cJSON_GetObjectItemCaseSensitive(doc.get(), "chanimStats"));
    };
    testing::internal::CaptureStdout();
    chanim_of(0);

    // Two header lines come before the data line. The data line gives only chanspec, tx and inbss,
    // so only inbss (5 to 6) differs from the last report.
    ASSERT_TRUE(telvar::parse_chanim_stats("v\nh\n0x1006 2 6\n", d->chanim_2g));
    EXPECT_EQ(R"([{"wifiBand":"2.4G","inbss":6}])", chanim_of(0));
    // Every value in full mode is every value known; a band with none has no entry.
    for (auto& column : d->chanim_5g) column[0] = '\0';
    // Every 5 GHz column is blank, so that band has no entry, and the 2.4 GHz entry holds just its
    // three known columns.
    EXPECT_EQ(R"([{"wifiBand":"2.4G","chanspec":"0x1006","tx":2,"inbss":6}])", chanim_of(1));

    sampled(d.get());
    // The full sample returns. The columns that came back equal their last reported values, so
    // only inbss, now 6 to 5, is reported.
    EXPECT_EQ(R"([{"wifiBand":"2.4G","inbss":5}])", chanim_of(0));
    testing::internal::GetCapturedStdout();
}

// One line of a megabyte (a hostile SSID, a driver gone wrong) is dropped
// where it stands: the networks after it are still reported.
TEST_F(WifiAnalytics, AnOverlongScanLineLosesOnlyItself) {
    // One network is put before the megabyte-long SSID line, and the five networks of kScanResults
    // follow it.
    std::string before = "SSID: \"First\"\nBSSID: 10:20:30:40:50:5f\n\tChanspec: 2.4GHz channel 3 20MHz\n";
    wl.answer("wl0", "scanresults", before + "SSID: \"" + std::string(1024 * 1024, 'A') + "\"\n" + kScanResults);
    JsonPtr results(cJSON_CreateArray());
    // Six entries come back: First, then the five networks of kScanResults. The overlong line adds
    // nothing and does not swallow the lines after it.
    EXPECT_EQ(6, telvar::read_scan_results_with(src, 1, "wl0", results.get()));
    EXPECT_STREQ("First", cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(results.get(), 0), "SSID")->valuestring);
    EXPECT_STREQ("Neighbour",
                 cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(results.get(), 1), "SSID")->valuestring);
}

// A radio name with a space and a flag is never passed to wl, and a missing radio name is skipped,
// so no scan runs at all.
TEST_F(WifiAnalytics, RadioNamesThatAreNoInterfaceNamesAreNotScanned) {
    g_dm["Device.WiFi.Radio.1.Name"] = "wl0 -x";
    g_dm.erase("Device.WiFi.Radio.2.Name");
    auto d = vt::fresh_dev_info();
    JsonPtr doc(telvar::create_wifiAnalytics_obj_with(d.get(), 0, src));
    // No wl call may contain "scan", which covers both scan and scanresults.
    for (const std::string& c : wl.calls()) EXPECT_EQ(std::string::npos, c.find("scan")) << c;
    EXPECT_EQ(0u, g_waited) << "no scan to wait for";
    EXPECT_EQ("[]", printed(cJSON_GetObjectItemCaseSensitive(doc.get(), "wifiScanResults")));
    EXPECT_NE(std::string::npos, run_log().find("radio name \"wl0 -x\" is no interface name: not given to wl"));

    char name[32];
    // Radio indexes 0 and 3 are outside the two rows. Index 2 has no Name row, so the call fails
    // and the output is emptied.
    EXPECT_FALSE(telvar::get_radio_name_with(src, 0, name, sizeof name));
    EXPECT_FALSE(telvar::get_radio_name_with(src, 3, name, sizeof name));
    EXPECT_FALSE(telvar::get_radio_name_with(src, 2, name, sizeof name));
    EXPECT_STREQ("", name);
    // The getter returns the raw text. The interface-name check is made only when the name is
    // about to be given to wl.
    EXPECT_TRUE(telvar::get_radio_name_with(src, 1, name, sizeof name));
    EXPECT_STREQ("wl0 -x", name);
}

// The speed text shown as an interface's mode is shared state that build_router_config_with fills
// and build_wifi_iface_with reads, so it is empty until a routerConfig has been built.
TEST_F(WifiAnalytics, TheSpeedTextOfTheLastRouterConfig) {
    iface("wl1", {});
    iface("wl0.1", {});
    g_dm["Device.WiFi.SSID.2.Enable"] = "true";
    g_dm["Device.WiFi.SSID.3.Enable"] = "false";
    auto d = vt::fresh_dev_info();
    // The shared texts are cleared first, so what earlier tests left behind cannot leak in.
    telvar::reset_wifi_speed_texts();
    JsonPtr before(telvar::build_wifi_iface_with(src, "wl1"));
    EXPECT_NE(std::string::npos, printed(before.get()).find(R"("mode":"")")) << "none before the first routerConfig";

    g_dm["Device.WiFi.Radio.2.OperatingChannelBandwidth"] = "160MHz";
    // Every source except the data-model and driver readers fails or returns nothing, so the only
    // input that matters is the bandwidth row set above.
    const telvar::RouterConfigSources config = {
        fake_dm,
        [](const char*, char*, int) { return -1; },
        [](const char*, char*, int) { return -1; },
        fake_driver,
        [](unsigned, char*, std::size_t) { return false; },
        [](telvar::RouterConfigFeature, dev_info*, int) -> cJSON* { return nullptr; },
        [](telvar::RouterConfigKeys, cJSON*) {},
    };
    // Building the routerConfig is the step that stores the speed texts.
    JsonPtr router_config(telvar::build_router_config_with(d.get(), 0, config));
    JsonPtr five(telvar::build_wifi_iface_with(src, "wl1"));
    // Radio 2 reports 160MHz, and wl1 shows "Up to 4330 Mbps". Radio 1 has no bandwidth row, so
    // wl0.1 shows "undefined".
    EXPECT_NE(std::string::npos, printed(five.get()).find(R"("mode":"Up to 4330 Mbps")")) << printed(five.get());
    JsonPtr two(telvar::build_wifi_iface_with(src, "wl0.1"));
    EXPECT_NE(std::string::npos, printed(two.get()).find(R"("mode":"undefined")")) << printed(two.get());
}

}  // namespace
