// SPDX-License-Identifier: MIT
// routerConfig: the value rules as tables (password classes, time-zone
// offsets, security types, speed texts), and the document of a fake router:
// first report, nothing changed, one channel changed, full reports, bridge
// mode, a bare router, and the speed texts wifiAnalytics reads.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "report_helpers.h"
#include "reports/router_config.h"

using vt::printed;

namespace {

using telvar::dev_info;
using telvar::JsonPtr;
using telvar::RouterConfigFeature;
using telvar::RouterConfigKeys;

// Each row pairs a password with the class password_strength must return. Null and empty both give
// "Empty", and "hollyfen" gives "Default" while "Hollyfen" gives "Weak", so that match is
// case-sensitive. One to five characters give the length class. Eight characters mixing upper
// case, lower case, a digit and a special character give "Strong". Dropping lower case or the
// digit/special part gives "Weak". The 32/33 pair puts the limit at 32: "Ab1~" plus 28 x's is
// "Strong", and one x more makes it "Weak" even with every class present.
TEST(RouterConfigValues, PasswordStrength) {
    struct Case {
        const char* password;
        const char* strength;
    } cases[] = {
        {nullptr, "Empty"},
        {"", "Empty"},
        {"hollyfen", "Default"},
        {"Hollyfen", "Weak"},
        {"Ab1!e", "Less than 6 Character"},
        {"a", "Less than 6 Character"},
        {"Ab1!efgh", "Strong"},
        {"abcdefgh", "Weak"},
        {"Abc def1", "Strong"},                                // the blank is special
        {"Abcdefg1\x01\x7f", "Weak"},                          // control bytes earn nothing
        {"Abcdefg1\xc3\xa9", "Weak"},                          // nor do bytes past ASCII
        {"Ab1~xxxxxxxxxxxxxxxxxxxxxxxxxxxx", "Strong"},        // 32 characters
        {"Ab1~xxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "Weak"},         // 33
        {"Ab1~xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "Weak"},  // 40, every class
        {"AB1[{`@:", "Weak"},                                  // no lower case
    };
    // The table runs in one loop, so the streamed password (or "(none)" for the null row) names
    // the failing row.
    for (const Case& c : cases)
        EXPECT_STREQ(c.strength, telvar::password_strength(c.password)) << (c.password ? c.password : "(none)");
}

// Only -35 and 55 come out as half-hour offsets (-03:30, +05:30). Every other index, including 35
// and 95, is printed as signed whole hours padded to two digits. There is no range limit, so -100
// becomes "-100:00".
TEST(RouterConfigValues, TimeZoneOffsets) {
    struct Case {
        int index;
        const char* text;
    } cases[] = {{-35, "-03:30"}, {55, "+05:30"}, {-8, "-08:00"}, {-5, "-05:00"},    {-12, "-12:00"},
                 {9, "+09:00"},   {0, "+00:00"},  {95, "+95:00"}, {-100, "-100:00"}, {35, "+35:00"}};
    for (const Case& c : cases) {
        // 16 bytes hold the longest expected text, "-100:00", with room to spare.
        char out[16];
        telvar::time_zone_offset_text(c.index, out, sizeof out);
        EXPECT_STREQ(c.text, out) << c.index;
    }
}

// Only the exact mixed-mode spellings get their hyphen turned into a slash ("WPA-WPA2-Personal"
// becomes "WPA/WPA2-Personal"). Single-mode names and lower-case input pass through unchanged.
// Empty and null both give "".
TEST(RouterConfigValues, SecurityTypes) {
    struct Case {
        const char* mode;
        const char* type;
    } cases[] = {{"WPA-WPA2-Personal", "WPA/WPA2-Personal"},
                 {"WPA2-Personal", "WPA2-Personal"},
                 {"WPA-WPA2-Enterprise", "WPA/WPA2-Enterprise"},
                 {"WPA3-Personal", "WPA3-Personal"},
                 {"WPA2-WPA3-Personal", "WPA2/WPA3-Personal"},
                 {"None", "None"},
                 {"WPA2-Enterprise", "WPA2-Enterprise"},
                 {"wpa2-personal", "wpa2-personal"},
                 {"", ""},
                 {nullptr, ""}};
    for (const Case& c : cases) EXPECT_STREQ(c.type, telvar::security_type_text(c.mode)) << (c.mode ? c.mode : "-");
}

// The 2.4 GHz text depends on the HE flag, the nmode value and the bandwidth, and the 5 GHz text
// only on the HE flag and the bandwidth. An nmode of "0" gives "Up to 54 Mbps" whatever the
// bandwidth, even null. "1", "-1" and null fall through to the bandwidth, where 20MHz gives
// 433/600 and 40MHz gives 1000/1200 (HE off/on). "20MHz+40MHz" reads as 20MHz. On 5 GHz, 80MHz
// gives 2165/2400 and 160MHz gives 4330/4800. 80MHz on 2.4 GHz, "Auto" and null give "undefined".
TEST(RouterConfigValues, SpeedTextsAndTheHeSwitch) {
    struct Case {
        int band;
        bool he;
        const char* nmode;
        const char* bandwidth;
        const char* text;
    } cases[] = {
        {0, false, "1", "20MHz", "Up to 433 Mbps"},
        {0, true, "1", "20MHz", "Up to 600 Mbps"},
        {0, false, "-1", "40MHz", "Up to 1000 Mbps"},
        {0, true, nullptr, "40MHz", "Up to 1200 Mbps"},
        {0, true, "0", "40MHz", "Up to 54 Mbps"},
        {0, false, "0", nullptr, "Up to 54 Mbps"},
        {0, false, "1", nullptr, "undefined"},
        {0, true, "1", "80MHz", "undefined"},
        {0, false, "1", "20MHz+40MHz", "Up to 433 Mbps"},
        {1, false, "0", "20MHz", "Up to 433 Mbps"},
        {1, true, "0", "40MHz", "Up to 1200 Mbps"},
        {1, false, nullptr, "80MHz", "Up to 2165 Mbps"},
        {1, true, nullptr, "80MHz", "Up to 2400 Mbps"},
        {1, false, nullptr, "160MHz", "Up to 4330 Mbps"},
        {1, true, nullptr, "160MHz", "Up to 4800 Mbps"},
        {1, true, nullptr, "Auto", "undefined"},
        {1, true, nullptr, nullptr, "undefined"},
    };
    for (const Case& c : cases) {
        // Band 0 goes to the 2.4 GHz function, which alone takes nmode, so the nmode column of the
        // 5 GHz rows is never read.
        const char* got =
            c.band == 0 ? telvar::speed_text_2g(c.he, c.nmode, c.bandwidth) : telvar::speed_text_5g(c.he, c.bandwidth);
        EXPECT_STREQ(c.text, got) << c.band << " " << c.he << " " << (c.bandwidth ? c.bandwidth : "-");
    }
    // Only the exact texts "3" and "31" switch HE on. "33", a trailing blank, a leading zero and
    // the empty text all leave it off.
    for (const char* on : {"3", "31"}) EXPECT_TRUE(telvar::he_features_on(on)) << on;
    for (const char* off : {"0", "1", "33", "3 ", "", "031"}) EXPECT_FALSE(telvar::he_features_on(off)) << off;
    EXPECT_FALSE(telvar::he_features_on(nullptr));
}

// ---- a router the builder reads through its sources ----

struct FakeRouter {
    // Each map answers one kind of source by key, and agent answers by numeric code. calls logs
    // every feature-object request as "name full" in the order the builder makes them.
    std::map<std::string, std::string> dm, store, encrypted, driver, features;
    std::map<unsigned, std::string> agent;
    std::vector<std::string> calls;
};
// The lambdas in kFakeSources capture nothing, so they reach the router through this global. Each
// test starts by assigning a fresh FakeRouter.
FakeRouter g_router;

// A missing key returns -1. A key that is present returns 0 and copies its value, cut by snprintf
// to size-1 characters. A present but empty value therefore reads as success with "", a case
// BareRouterReportsWhatItHas relies on.
int lookup(const std::map<std::string, std::string>& m, const char* key, char* out, std::size_t size) {
    auto it = m.find(key);
    if (it == m.end()) return -1;
    std::snprintf(out, size, "%s", it->second.c_str());
    return 0;
}

// Indexed by the RouterConfigFeature value the builder passes, so this order must follow that
// enum's numbering.
const char* const kFeatureNames[] = {"circleParentalControl", "trafficMeterEnabled", "wanConfig",
                                     "portForwarding",        "portTriggering",      "ethernetPortAggregation"};

// Aggregate initialisation is positional, so the entries must keep the member order of
// RouterConfigSources: three int-returning readers, the driver reader, the agent query, the
// feature-object builder and the key adder.
const telvar::RouterConfigSources kFakeSources = {
    [](const char* name, char* out, int size) { return lookup(g_router.dm, name, out, size); },
    [](const char* key, char* out, int size) { return lookup(g_router.store, key, out, size); },
    [](const char* key, char* out, int size) { return lookup(g_router.encrypted, key, out, size); },
    [](const char* name, char* out, std::size_t size) {
        // Clearing out first means a driver name that is absent still leaves an empty string
        // behind, while the bool result tells found from not found.
        out[0] = '\0';
        return lookup(g_router.driver, name, out, size) == 0;
    },
    [](unsigned code, char* answer, std::size_t size) {
        // An unknown code answers false and leaves answer untouched. full_router answers only code
        // 5.
        auto it = g_router.agent.find(code);
        if (it == g_router.agent.end()) return false;
        std::snprintf(answer, size, "%s", it->second.c_str());
        return true;
    },
    [](RouterConfigFeature which, dev_info*, int full) -> cJSON* {
        // Logging the full flag lets the test see that a full report asks every feature builder
        // with full=1.
        g_router.calls.push_back(std::string(kFeatureNames[which]) + " " + std::to_string(full));
        auto it = g_router.features.find(kFeatureNames[which]);
        // An absent feature returns null, and the reports then have no key for it. The bare-router
        // document, for example, has no feature objects at all.
        return it == g_router.features.end() ? nullptr : cJSON_Parse(it->second.c_str());
    },
    [](RouterConfigKeys which, cJSON* obj) {
        // Both key sets add one fixed value, and the expected documents show each of them in every
        // build: circleFeatureVersion "2" and bastelActivate false.
        if (which == telvar::kKeysCircleConfig) cJSON_AddStringToObject(obj, "circleFeatureVersion", "2");
        else cJSON_AddBoolToObject(obj, "bastelActivate", false);
    },
};

// Sets up a router in Router mode. The report order of the access points is AP1 (main 2.4G), AP3
// (guest 2.4G), AP2 (main 5G) and AP4 (guest 5G), as their security modes show in kFirstReport.
// Only AP4 has its SSID disabled and advertisement off, which is why the last entry has radio and
// broadcast false.
void full_router(dev_info* d) {
    g_router = FakeRouter();
    g_router.dm = {
        {"Device.X_CISCO_COM_DeviceControl.DeviceMode", "Router"},
        {"Device.WiFi.X_RDKCENTRAL-COM_BandSteering.Enable", "true"},
        {"Device.X_CISCO_COM_DDNS.Enable", "false"},
        {"Device.X_Comcast_com_ParentalControl.ManagedDevices.Enable", "true"},
        {"Device.UserInterface.X_CISCO_COM_RemoteAccess.HttpsEnable", "true"},
        {"Device.WiFi.Radio.1.Enable", "true"},
        {"Device.WiFi.SSID.3.Enable", "true"},
        {"Device.WiFi.SSID.2.Enable", "true"},
        {"Device.WiFi.SSID.4.Enable", "false"},
        {"Device.WiFi.AccessPoint.1.SSIDAdvertisementEnabled", "true"},
        {"Device.WiFi.AccessPoint.2.SSIDAdvertisementEnabled", "true"},
        {"Device.WiFi.AccessPoint.3.SSIDAdvertisementEnabled", "true"},
        {"Device.WiFi.AccessPoint.4.SSIDAdvertisementEnabled", "false"},
        {"Device.WiFi.Radio.1.OperatingChannelBandwidth", "20MHz"},
        {"Device.WiFi.Radio.2.OperatingChannelBandwidth", "80MHz"},
        {"Device.WiFi.AccessPoint.1.Security.ModeEnabled", "WPA2-Personal"},
        {"Device.WiFi.AccessPoint.3.Security.ModeEnabled", "WPA-WPA2-Personal"},
        {"Device.WiFi.AccessPoint.2.Security.ModeEnabled", "WPA2-WPA3-Personal"},
        {"Device.WiFi.AccessPoint.4.Security.ModeEnabled", "None"},
    };
    // The ntpServer value makes ntpConfig "user-preferred". timeZoneIndex -5 becomes "-05:00",
    // AutoConfigured becomes "Auto", and openvpn_enable "1" gives serviceVPN true.
    g_router.store = {{"ntpServer", "pool.example"},
                      {"time_zone_state", "AutoConfigured"},
                      {"timeZoneIndex", "-5"},
                      {"openvpn_enable", "1"}};
    // Eleven characters with upper case, lower case, a digit and a special character give
    // "Strong".
    g_router.encrypted = {{"userInfo1::password", "Blue-Fern42"}};
    // wl0_he_features "3" switches HE on. With nmode "1" and 20MHz the 2.4 GHz text becomes "Up to
    // 600 Mbps". The 5 GHz 80MHz text becomes 2400 although wl1_he_features is "0": the last test
    // shows that the 5 GHz text also follows wl0's flag.
    g_router.driver = {{"wl0_he_features", "3"}, {"wl1_he_features", "0"}, {"wl0_nmode", "1"}};
    g_router.agent = {{5, "1"}};
    // Each feature answers a distinct one-key object, so the report shows which builder filled
    // which key.
    g_router.features = {{"circleParentalControl", R"({"c":1})"},
                         {"trafficMeterEnabled", R"({"t":1})"},
                         {"wanConfig", R"({"w":1})"},
                         {"portForwarding", R"({"f":1})"},
                         {"portTriggering", R"({"g":1})"},
                         {"ethernetPortAggregation", R"({"e":1})"}};
    // Every feature flag in d is turned on, so each optional key may appear.
    for (int32_t* flag : {&d->feature_bsd, &d->feature_circle_dir, &d->feature_circle, &d->feature_ddns,
                          &d->feature_openvpn, &d->feature_downloader, &d->feature_access_control,
                          &d->feature_remote_mgmt, &d->feature_remote_orrin, &d->feature_bridge_mode})
        *flag = 1;
    // The channels come from d, not from the sources. The 2.4 GHz networks show "AUTO" and the 5
    // GHz ones "44".
    std::strcpy(d->wla_channel_num, "AUTO");
    std::strcpy(d->wlg_channel_num, "44");
}

const char* const kFirstReport =
    R"({"passwordStrength":"Strong","smartConnect":true,"circleParentalControl":{"c":1},"circleFeatureVersion":"2",)"
    R"("ntpConfig":"user-preferred","ntpPreferredServer":"pool.example","timeZoneConfig":"Auto",)"
    R"("timeZoneOffset":"-05:00","dynamicDNS":false,"serviceVPN":true,"dwnloader":false,"accessControl":true,)"
    R"("remoteManagement":true,"ipv6":true,"mode":"Router","usbPrint":false,"trafficMeterEnabled":{"t":1},)"
    R"("remoteOrrinEnabled":true,"wanConfig":{"w":1},"portForwarding":{"f":1},"portTriggering":{"g":1},)"
    R"("ethernetPortAggregation":{"e":1},"bastelActivate":false,"11axEnable":true,"wifiNetwork":[)"
    R"({"type":"main","frequencyBand":"2.4G","radio":true,"broadcast":true,"channel":"AUTO",)"
    R"("mode":"Up to 600 Mbps","securityType":"WPA2-Personal"},)"
    R"({"type":"guest","frequencyBand":"2.4G","radio":true,"broadcast":true,"channel":"AUTO",)"
    R"("mode":"Up to 600 Mbps","securityType":"WPA/WPA2-Personal"},)"
    R"({"type":"main","frequencyBand":"5G","radio":true,"broadcast":true,"channel":"44",)"
    R"("mode":"Up to 2400 Mbps","securityType":"WPA2/WPA3-Personal"},)"
    R"({"type":"guest","frequencyBand":"5G","radio":false,"broadcast":false,"channel":"44",)"
    R"("mode":"Up to 2400 Mbps","securityType":"None"}]})";

// The keys a build with full=0 repeats even when nothing changed: password, time settings, feature
// objects and the two added keys. Switches, mode and wifiNetwork appear only when they differ from
// the backup.
const char* const kNothingChanged =
    R"({"passwordStrength":"Strong","circleParentalControl":{"c":1},"circleFeatureVersion":"2",)"
    R"("ntpConfig":"user-preferred","ntpPreferredServer":"pool.example","timeZoneConfig":"Auto",)"
    R"("timeZoneOffset":"-05:00","trafficMeterEnabled":{"t":1},"wanConfig":{"w":1},"portForwarding":{"f":1},)"
    R"("portTriggering":{"g":1},"ethernetPortAggregation":{"e":1},"bastelActivate":false,"11axEnable":true})";

// Builds with full=0 report only the tracked items that differ from d->routerconfigbackup and
// store the new values there. routerconfig_item_count records how many tracked items went out.
TEST(RouterConfig, FirstReportThenOnlyChanges) {
    auto d = vt::fresh_dev_info();
    full_router(d.get());
    JsonPtr first(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    EXPECT_EQ(kFirstReport, printed(first.get()));
    // The 11 are the keys kFirstReport has beyond kNothingChanged: smartConnect, dynamicDNS,
    // serviceVPN, dwnloader, accessControl, remoteManagement, ipv6, mode, usbPrint,
    // remoteOrrinEnabled and wifiNetwork.
    EXPECT_EQ(11, d->routerconfigbackup.routerconfig_item_count);
    // The 5 are radio, broadcast, channel, mode and securityType; type and frequencyBand only
    // identify the entry. wifi[1] is the second reported entry, the 2.4 GHz guest network on AP3.
    EXPECT_EQ(5, d->routerconfigbackup.wifi[0].count);
    EXPECT_STREQ("WPA/WPA2-Personal", d->routerconfigbackup.wifi[1].security_type);
    EXPECT_STREQ("Router", d->routerconfigbackup.mode);

    // With the backup equal to the router, only the always-sent keys remain and both counts fall
    // to 0.
    JsonPtr same(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    EXPECT_EQ(kNothingChanged, printed(same.get()));
    EXPECT_EQ(0, d->routerconfigbackup.routerconfig_item_count);
    EXPECT_EQ(0, d->routerconfigbackup.wifi[0].count);

    // Only the 5 GHz channel: both 5 GHz networks carry it, nothing else does.
    std::strcpy(d->wlg_channel_num, "149");
    // A 5 GHz entry keeps its type and frequencyBand plus just the changed channel, and the
    // unchanged 2.4 GHz entries are dropped. The whole wifiNetwork array counts as one item.
    JsonPtr channel(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    cJSON* network = cJSON_GetObjectItemCaseSensitive(channel.get(), "wifiNetwork");
    EXPECT_EQ(R"([{"type":"main","frequencyBand":"5G","channel":"149"},)"
              R"({"type":"guest","frequencyBand":"5G","channel":"149"}])",
              printed(network));
    EXPECT_EQ(1, d->routerconfigbackup.routerconfig_item_count);

    // Full reports carry everything, every time.
    for (int i = 0; i < 2; ++i) {
        // The backup holds "149" from the previous build, but a full report ignores the backup.
        // Putting "44" back makes the output equal kFirstReport on each of the two passes.
        std::strcpy(d->wlg_channel_num, "44");
        JsonPtr full(telvar::build_router_config_with(d.get(), 1, kFakeSources));
        EXPECT_EQ(kFirstReport, printed(full.get()));
        EXPECT_EQ(11, d->routerconfigbackup.routerconfig_item_count);
    }
    // Each build asks for six feature objects with circleParentalControl first. size()-6 is
    // therefore the first call of the last build, which passed full=1.
    EXPECT_EQ("circleParentalControl 1", g_router.calls[g_router.calls.size() - 6]);

    // A change of the access point's mode, and of a switch.
    g_router.dm["Device.WiFi.AccessPoint.4.Security.ModeEnabled"] = "WPA3-Personal";
    // Two tracked items change, so the count below is 2: dynamicDNS and the wifiNetwork array.
    g_router.dm["Device.X_CISCO_COM_DDNS.Enable"] = "true";
    JsonPtr changed(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    std::string text = printed(changed.get());
    // Searching for the neighbours shows that the changed switch keeps its fixed slot between the
    // always-sent keys. The 5 GHz guest entry carries only its new securityType.
    EXPECT_NE(std::string::npos, text.find(R"("timeZoneOffset":"-05:00","dynamicDNS":true,"trafficMeterEnabled")"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find(R"("wifiNetwork":[{"type":"guest","frequencyBand":"5G","securityType":"WPA3-Personal"}])"))
        << text;
    EXPECT_EQ(2, d->routerconfigbackup.routerconfig_item_count);
}

// Bridge mode overrides what the sources say. Seven switches read false, three feature objects are
// dropped while wanConfig stays, and every radio is off.
TEST(RouterConfig, BridgeMode) {
    auto d = vt::fresh_dev_info();
    full_router(d.get());
    g_router.dm["Device.X_CISCO_COM_DeviceControl.DeviceMode"] = "Bridge";
    JsonPtr doc(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    cJSON* r = doc.get();
    // These keys are false even though full_router turned the matching flags and data-model
    // switches on.
    for (const char* key :
         {"smartConnect", "dynamicDNS", "serviceVPN", "accessControl", "remoteManagement", "ipv6", "11axEnable"})
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(r, key))) << key;
    EXPECT_STREQ("Bridge", cJSON_GetObjectItemCaseSensitive(r, "mode")->valuestring);
    for (const char* key : {"trafficMeterEnabled", "portForwarding", "portTriggering"})
        EXPECT_FALSE(cJSON_HasObjectItem(r, key)) << key;
    EXPECT_TRUE(cJSON_HasObjectItem(r, "wanConfig"));
    cJSON* entry = nullptr;
    int entries = 0;
    // All four entries are still listed, and each has radio false, including the networks whose
    // SSIDs are enabled.
    cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(r, "wifiNetwork")) {
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(entry, "radio")));
        ++entries;
    }
    EXPECT_EQ(4, entries);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(
        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(r, "wifiNetwork"), 0), "broadcast")))
        << "broadcast has no bridge-mode rule";
}

// No source answers anything and d is fresh, so each key falls back to its default or is left out.
// mode still comes out as "Router" without a DeviceMode value.
TEST(RouterConfig, BareRouterReportsWhatItHas) {
    auto d = vt::fresh_dev_info();
    g_router = FakeRouter();
    JsonPtr doc(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    // No radio state to read is no radio that is off: no Wi-Fi network at all.
    EXPECT_EQ(R"({"passwordStrength":"Empty","ntpConfig":"default","ntpPreferredServer":"","timeZoneConfig":"Default",)"
              R"("mode":"Router","usbPrint":false,"bastelActivate":false,"11axEnable":false})",
              printed(doc.get()));
    // mode and usbPrint are the only tracked items this first build sends.
    EXPECT_EQ(2, d->routerconfigbackup.routerconfig_item_count);

    // A store value that is there but empty is no setting either.
    g_router.store = {{"ntpServer", ""}, {"timeZoneIndex", ""}, {"time_zone_state", "ManualConfigured"}};
    g_router.encrypted = {{"userInfo1::password", ""}};
    JsonPtr empty(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    EXPECT_EQ(R"({"passwordStrength":"Empty","ntpConfig":"default","ntpPreferredServer":"","timeZoneConfig":"Manual",)"
              R"("bastelActivate":false,"11axEnable":false})",
              printed(empty.get()));
}

// wifi_speed_text holds one text per band, 0 for 2.4 GHz and 1 for 5 GHz, and any other index
// gives "". reset_wifi_speed_texts empties them.
TEST(RouterConfig, SpeedTextsAreKeptForWifiAnalyticsEveryBuild) {
    telvar::reset_wifi_speed_texts();
    EXPECT_STREQ("", telvar::wifi_speed_text(0));
    auto d = vt::fresh_dev_info();
    full_router(d.get());
    JsonPtr first(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    EXPECT_STREQ("Up to 600 Mbps", telvar::wifi_speed_text(0));
    EXPECT_STREQ("Up to 2400 Mbps", telvar::wifi_speed_text(1));
    EXPECT_STREQ("", telvar::wifi_speed_text(2));

    telvar::reset_wifi_speed_texts();
    // The report leaves wifiNetwork out, yet the build still stores the speed texts.
    JsonPtr same(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    EXPECT_EQ(kNothingChanged, printed(same.get()));
    EXPECT_STREQ("Up to 600 Mbps", telvar::wifi_speed_text(0)) << "rewritten although not reported";

    // The legacy-mode switch of the 2.4 GHz radio leaves the 5 GHz text alone.
    g_router.driver["wl0_nmode"] = "0";
    // With nmode "0" the 2.4 GHz text is "Up to 54 Mbps" whatever the bandwidth. The 5 GHz text
    // keeps its HE value.
    g_router.dm["Device.WiFi.Radio.1.OperatingChannelBandwidth"] = "40MHz";
    JsonPtr legacy(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    EXPECT_STREQ("Up to 54 Mbps", telvar::wifi_speed_text(0));
    EXPECT_STREQ("Up to 2400 Mbps", telvar::wifi_speed_text(1));
    // Switching wl0's HE flag off drops the 5 GHz 80MHz text from 2400 to 2165 and makes
    // 11axEnable false, even though wl1's flag has been "0" all along.
    g_router.driver["wl0_he_features"] = "1";
    JsonPtr no_he(telvar::build_router_config_with(d.get(), 0, kFakeSources));
    EXPECT_STREQ("Up to 2165 Mbps", telvar::wifi_speed_text(1));
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(no_he.get(), "11axEnable")));
}

}  // namespace
