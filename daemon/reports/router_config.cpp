// SPDX-License-Identifier: MIT
#include "reports/router_config.h"

#include <cstring>

#include <vantorshared.h>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/status_figures.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "reports/circle.h"
#include "reports/cloud_agent.h"
#include "reports/router_config_features.h"
#include "sampling/wifi_radio.h"
#include "syscfg.h"

namespace telvar {

namespace {

// kSpeedText is the size of one band's speed text. kDmValue bounds one data-model or store value
// read by the builder.
constexpr std::size_t kSpeedText = 64;
constexpr std::size_t kDmValue = 128;
// A password equal to this text is classed "Default".
constexpr const char* kFactoryPassword = "hollyfen";

// One speed text per band, indexed by WifiEntry::band. It is rewritten by each build and read
// through wifi_speed_text.
char g_speed_texts[2][kSpeedText];

// Tracked texts, as long as the copies that keep them.
constexpr char kOn[8] = "on";
constexpr char kOff[8] = "off";
constexpr char kBridgeMode[16] = "Bridge";
constexpr char kRouterMode[16] = "Router";

// One Wi-Fi network entry: its labels, the parameter that says whether its
// radio is on, its access point, and its band.
struct WifiEntry {
    // type and frequency_band go out as the entry's labels. radio_enable is the data-model name
    // read to decide whether the network is on: the main 2.4 GHz network reads the radio itself,
    // and the others read their SSID.
    const char* type;
    const char* frequency_band;
    const char* radio_enable;
    // access_point is the number put into the AccessPoint data-model names; band picks the speed
    // text and the channel number (0 is 2.4 GHz, 1 is 5 GHz).
    int access_point;
    int band;
};
// Each main network comes before the guest network of its band. The loop in
// build_router_config_with relies on this to work out the speed before the guest reads it.
constexpr WifiEntry kNetworks[kWifiEntries] = {
    {"main", "2.4G", "Device.WiFi.Radio.1.Enable", 1, 0},
    {"guest", "2.4G", "Device.WiFi.SSID.3.Enable", 3, 0},
    {"main", "5G", "Device.WiFi.SSID.2.Enable", 2, 1},
    {"guest", "5G", "Device.WiFi.SSID.4.Enable", 4, 1},
};

// Both wrappers pass a null context to syscfg and return its status, 0 on success.
int store_get(const char* key, char* out, int size) { return syscfg_get(nullptr, key, out, size); }
int store_get_encrypt(const char* key, char* out, int size) { return syscfg_get_encrypt(nullptr, key, out, size); }

cJSON* feature_object(RouterConfigFeature which, dev_info* info, int full_report) {
    switch (which) {
        case kFeatureCircleParentalControl:
            return build_circle_parental_control(info, full_report);
        case kFeatureTrafficMeterEnabled:
            return build_traffic_meter_enabled();
        case kFeatureWanConfig:
            return build_wan_config();
        case kFeaturePortForwarding:
            return build_port_forwarding();
        case kFeaturePortTriggering:
            return build_port_triggering();
        case kFeatureEthernetPortAggregation:
            return build_ethernet_port_aggregation();
        // A feature without a builder yields null, which adopt leaves out.
        default:
            return nullptr;
    }
}

void feature_keys(RouterConfigKeys which, cJSON* router_config) {
    // Any other value adds nothing.
    if (which == kKeysCircleConfig) add_circle_config(router_config);
    else if (which == kKeysSecuritySubscription) fill_bastel_obj(router_config);
}

bool begins_with(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool is_char_in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// The builder's view of its sources and of what it last reported.
class Builder {
public:
    Builder(bool full, const RouterConfigSources& src) : full_(full), src_(src) {}

    // A data-model value; empty when it cannot be read.
    const char* dm(const char* name) {
        // Every call overwrites value_, so the returned text holds only until the next dm call.
        // Callers compare or copy it at once.
        if (src_.dm_get(name, value_, sizeof value_) != 0) value_[0] = '\0';
        return value_;
    }
    bool dm_true(const char* name) { return std::strcmp(dm(name), "true") == 0; }
    // A store value; false, out empty, when the store has none.
    bool store(const char* key, char* out, int size) {
        // On failure out is blanked, so callers can compare it as text without checking the
        // result.
        if (src_.store_get(key, out, size) == 0) return true;
        out[0] = '\0';
        return false;
    }

    // A tracked value: reported, and its copy renewed, when it differs from
    // the last reported copy or every value is wanted. The value is compared
    // as the copy can hold it, so that a long one is not reported anew
    // every time.
    template <std::size_t N>
    bool changed(char (&copy)[N], const char* value, int32_t& count) {
        // Both sides are brought to what the copy can hold: cut is the value cut to N - 1
        // characters, and last reads at most N bytes of the copy into N + 1 so it is terminated
        // even if the copy is not. For example, with N = 8 a 20-character value is compared and
        // stored as its first 7 characters.
        char cut[N];
        vs::copy_text(cut, value);
        char last[N + 1];
        vs::copy_text_n(last, sizeof last, copy, N);
        if (!full_ && std::strcmp(cut, last) == 0) return false;
        vs::copy_text(copy, cut);
        ++count;
        return true;
    }
    template <std::size_t N>
    void track_switch(cJSON* obj, const char* key, char (&copy)[N], bool on, int32_t& count) {
        // The copy holds "on" or "off" while the object gets a boolean; kOn and kOff are sized so
        // they fit any copy of 8 or more.
        if (changed(copy, on ? kOn : kOff, count)) cJSON_AddBoolToObject(obj, key, on);
    }
    template <std::size_t N>
    void track_text(cJSON* obj, const char* key, char (&copy)[N], const char* value, int32_t& count) {
        // The reported text is the copy, that is, the value as cut, so the text sent matches what
        // the next build compares against.
        if (changed(copy, value, count)) add_text(obj, key, copy);
    }

private:
    bool full_;
    const RouterConfigSources& src_;
    char value_[kDmValue];
};

// Moves a sub-object into routerConfig; a null one is left out.
void adopt(cJSON* parent, const char* key, cJSON* child) {
    // Ownership of child passes to parent. If the add fails the child is deleted here, so callers
    // never free it.
    if (child == nullptr) return;
    if (!cJSON_AddItemToObject(parent, key, child)) cJSON_Delete(child);
}

}  // namespace

// The entries follow the member order of RouterConfigSources: data model, store, encrypted store,
// driver setting, cloud agent, feature builder and feature keys.
const RouterConfigSources kRouterConfigSources = {
    getStr, store_get, store_get_encrypt, wifi_setting, query_cloud_agent, feature_object, feature_keys,
};

const char* wifi_speed_text(int band) { return band == 0 || band == 1 ? g_speed_texts[band] : ""; }

void reset_wifi_speed_texts() { std::memset(g_speed_texts, 0, sizeof g_speed_texts); }

const char* password_strength(const char* password) {
    // Checks run in order, so an empty password is "Empty" and the factory password is "Default"
    // before any length test.
    if (password == nullptr || *password == '\0') return "Empty";
    if (std::strcmp(password, kFactoryPassword) == 0) return "Default";
    std::size_t len = std::strlen(password);
    // Five characters or fewer fail at once, whatever their mix.
    if (len <= 5) return "Less than 6 Character";
    bool upper = false, lower = false, digit = false, special = false;
    for (const char* p = password; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        upper = upper || is_char_in(c, 'A', 'Z');
        lower = lower || is_char_in(c, 'a', 'z');
        digit = digit || is_char_in(c, '0', '9');
        // Special characters are the printable ASCII ranges outside letters and digits, space
        // included. Bytes above 0x7E count in no class.
        special = special || is_char_in(c, 0x20, 0x2F) || is_char_in(c, 0x3A, 0x40) || is_char_in(c, 0x5B, 0x60) ||
                  is_char_in(c, 0x7B, 0x7E);
    }
    // One point for a length of at most 32, and one for each class present. Only all five make
    // "Strong". For example, "Abcdef1!" is Strong, while "abcdefgh" (lower case only) is Weak.
    int score = (len <= 32) + upper + lower + digit + special;
    return score == 5 ? "Strong" : "Weak";
}

// Other indexes are whole hours with their sign. For example, -5 gives "-05:00" (the width of 3
// includes the minus sign) and 8 gives "+08:00".
void time_zone_offset_text(int index, char* out, std::size_t size) {
    // Only these two half-hour zones have indexes of their own.
    if (index == -35) vs::copy_text(out, size, "-03:30");
    else if (index == 55) vs::copy_text(out, size, "+05:30");
    else if (index < 0) vs::format_text(out, size, "%03d:00", index);
    else vs::format_text(out, size, "+%02d:00", index);
}

const char* security_type_text(const char* mode_enabled) {
    // Each row maps a ModeEnabled value to the text sent. Any value not in the table is sent as it
    // is, and null becomes empty.
    static const char* const kNames[][2] = {
        {"WPA-WPA2-Personal", "WPA/WPA2-Personal"},     {"WPA2-Personal", "WPA2-Personal"},
        {"WPA-WPA2-Enterprise", "WPA/WPA2-Enterprise"}, {"WPA3-Personal", "WPA3-Personal"},
        {"WPA2-WPA3-Personal", "WPA2/WPA3-Personal"},
    };
    if (mode_enabled == nullptr) return "";
    for (const auto& n : kNames)
        if (std::strcmp(mode_enabled, n[0]) == 0) return n[1];
    return mode_enabled;
}

bool he_features_on(const char* he_features) {
    // Only the exact values "3" and "31" count as on.
    return he_features != nullptr && (std::strcmp(he_features, "3") == 0 || std::strcmp(he_features, "31") == 0);
}

const char* speed_text_2g(bool he, const char* nmode, const char* bandwidth) {
    // An nmode of "0" gives the 54 Mbps text whatever the bandwidth. The bandwidth is matched by
    // prefix, and an unreadable or unknown one gives "undefined".
    if (nmode != nullptr && std::strcmp(nmode, "0") == 0) return "Up to 54 Mbps";
    if (begins_with(bandwidth, "20MHz")) return he ? "Up to 600 Mbps" : "Up to 433 Mbps";
    if (begins_with(bandwidth, "40MHz")) return he ? "Up to 1200 Mbps" : "Up to 1000 Mbps";
    return "undefined";
}

const char* speed_text_5g(bool he, const char* bandwidth) {
    // The 5 GHz radio adds 80 and 160 MHz. The HE flag picks the higher text of each pair.
    if (begins_with(bandwidth, "20MHz")) return he ? "Up to 600 Mbps" : "Up to 433 Mbps";
    if (begins_with(bandwidth, "40MHz")) return he ? "Up to 1200 Mbps" : "Up to 1000 Mbps";
    if (begins_with(bandwidth, "80MHz")) return he ? "Up to 2400 Mbps" : "Up to 2165 Mbps";
    if (begins_with(bandwidth, "160MHz")) return he ? "Up to 4800 Mbps" : "Up to 4330 Mbps";
    return "undefined";
}

cJSON* build_router_config_with(dev_info* info, int update_method, const RouterConfigSources& src) {
    bool full = update_method == 1;
    char setting[64];
    // HE is on when either radio's driver setting says so; a setting that cannot be read counts as
    // off.
    bool he = (src.driver_setting("wl0_he_features", setting, sizeof setting) && he_features_on(setting)) ||
              (src.driver_setting("wl1_he_features", setting, sizeof setting) && he_features_on(setting));

    RouterConfigBackup& copies = info->routerconfigbackup;
    int32_t& count = copies.routerconfig_item_count;
    // The item count restarts at zero on each build, so items_when reflects only what this build
    // adds.
    count = 0;
    JsonPtr root(cJSON_CreateObject());
    JsonPtr entries[kWifiEntries];
    for (JsonPtr& e : entries) e.reset(cJSON_CreateObject());
    JsonPtr network(cJSON_CreateArray());
    // The root, the array and all four entry objects must exist before anything is written. On
    // failure the JsonPtr owners free whatever was made.
    bool made = root && network;
    for (const JsonPtr& e : entries) made = made && e;
    if (!made) {
        console("Not enough memory!!!!!!\n");
        return nullptr;
    }
    cJSON* r = root.get();
    // The Builder's full flag makes every tracked value go out and renews every copy.
    Builder b(full, src);
    // Read once, so that one document describes one mode.
    bool bridge = std::strcmp(b.dm("Device.X_CISCO_COM_DeviceControl.DeviceMode"), "Bridge") == 0;

    char password[128];
    // The password is read only when the encrypted store returns 0; otherwise it is classed as
    // missing.
    bool have_password = src.store_get_encrypt("userInfo1::password", password, sizeof password) == 0;
    cJSON_AddStringToObject(r, "passwordStrength", password_strength(have_password ? password : nullptr));
    // The clear password is wiped from the stack as soon as it has been classed.
    explicit_bzero(password, sizeof password);

    // In bridge mode every service switch below goes out as off, whatever its setting.
    if (info->feature_bsd != 0)
        b.track_switch(r, "smartConnect", copies.smart_connect,
                       b.dm_true("Device.WiFi.X_RDKCENTRAL-COM_BandSteering.Enable") && !bridge, count);
    if (info->feature_circle_dir != 0)
        adopt(r, "circleParentalControl", src.feature(kFeatureCircleParentalControl, info, update_method));
    if (info->feature_circle != 0) src.feature_keys(kKeysCircleConfig, r);

    char text[kDmValue];
    // An ntpServer that is missing or empty means the default servers, and the preferred server
    // goes out empty.
    bool user_ntp = b.store("ntpServer", text, sizeof text) && text[0] != '\0';
    cJSON_AddStringToObject(r, "ntpConfig", user_ntp ? "user-preferred" : "default");
    add_text(r, "ntpPreferredServer", user_ntp ? text : "");
    b.store("time_zone_state", text, sizeof text);
    // Any other or missing time_zone_state is reported as "Default".
    const char* zone = std::strcmp(text, "ManualConfigured") == 0 ? "Manual"
                       : std::strcmp(text, "AutoConfigured") == 0 ? "Auto"
                                                                  : "Default";
    cJSON_AddStringToObject(r, "timeZoneConfig", zone);
    // The offset is sent only when an index is stored and non-empty.
    if (b.store("timeZoneIndex", text, sizeof text) && text[0] != '\0') {
        char offset[32];
        time_zone_offset_text(leading_int(text), offset, sizeof offset);
        cJSON_AddStringToObject(r, "timeZoneOffset", offset);
    }

    if (info->feature_ddns != 0)
        b.track_switch(r, "dynamicDNS", copies.dynamic_dns, b.dm_true("Device.X_CISCO_COM_DDNS.Enable") && !bridge,
                       count);
    if (info->feature_openvpn != 0) {
        bool on = b.store("openvpn_enable", text, sizeof text) && std::strcmp(text, "1") == 0;
        b.track_switch(r, "serviceVPN", copies.service_vpn, on && !bridge, count);
    }
    // The downloader switch is always reported as off when its feature is present.
    if (info->feature_downloader != 0) b.track_switch(r, "dwnloader", copies.dwnloader, false, count);
    if (info->feature_access_control != 0)
        b.track_switch(r, "accessControl", copies.access_control,
                       b.dm_true("Device.X_Comcast_com_ParentalControl.ManagedDevices.Enable") && !bridge, count);
    if (info->feature_remote_mgmt != 0)
        b.track_switch(r, "remoteManagement", copies.remote_management,
                       b.dm_true("Device.UserInterface.X_CISCO_COM_RemoteAccess.HttpsEnable") && !bridge, count);
    if (info->feature_bridge_mode != 0) b.track_switch(r, "ipv6", copies.ipv6, !bridge, count);
    // The mode copy holds the words "Bridge" or "Router", sized by kBridgeMode and kRouterMode.
    b.track_text(r, "mode", copies.mode, bridge ? kBridgeMode : kRouterMode, count);
    b.track_switch(r, "usbPrint", copies.usb_print, info->netusb_active != 0, count);
    if (!bridge) adopt(r, "trafficMeterEnabled", src.feature(kFeatureTrafficMeterEnabled, info, update_method));
    if (info->feature_remote_orrin != 0) {
        char claimed[8] = "";
        // If the agent gives no answer, claimed stays empty and the switch reports off.
        src.cloud_agent(kAgentClaimed, claimed, sizeof claimed);
        b.track_switch(r, "remoteOrrinEnabled", copies.remote_orrin_enabled, std::strcmp(claimed, "1") == 0, count);
    }
    adopt(r, "wanConfig", src.feature(kFeatureWanConfig, info, update_method));
    if (!bridge) {
        adopt(r, "portForwarding", src.feature(kFeaturePortForwarding, info, update_method));
        adopt(r, "portTriggering", src.feature(kFeaturePortTriggering, info, update_method));
    }
    adopt(r, "ethernetPortAggregation", src.feature(kFeatureEthernetPortAggregation, info, update_method));
    // The security subscription keys and 11axEnable are added on every build; they are not
    // tracked.
    src.feature_keys(kKeysSecuritySubscription, r);
    cJSON_AddBoolToObject(r, "11axEnable", he && !bridge);

    bool any = false;
    int unread = 0;
    // unread_logged keeps its value across builds. The log line appears only on the first build
    // after one in which every radio could be read, while note_left_out is called every time.
    static bool unread_logged = false;
    for (int i = 0; i < kWifiEntries; ++i) {
        const WifiEntry& w = kNetworks[i];
        WifiEntryBackup& copy = copies.wifi[i];
        cJSON* e = entries[i].get();
        // Each entry counts its own changes, which decide whether the entry goes into the array.
        copy.count = 0;
        // A band's speed is worked out with its main network and shared by its guest network.
        if (std::strcmp(w.type, "main") == 0) {
            char bandwidth[32];
            char bandwidth_name[96];
            // Radio numbers start at 1, so band 0 reads Radio.1 and band 1 reads Radio.2.
            vs::format_text(bandwidth_name, sizeof bandwidth_name, "Device.WiFi.Radio.%d.OperatingChannelBandwidth",
                            w.band + 1);
            bool have_bandwidth = src.dm_get(bandwidth_name, bandwidth, sizeof bandwidth) == 0;
            const char* speed;
            if (w.band == 0) {
                src.driver_setting("wl0_nmode", setting, sizeof setting);
                speed = speed_text_2g(he, setting, have_bandwidth ? bandwidth : nullptr);
            } else {
                speed = speed_text_5g(he, have_bandwidth ? bandwidth : nullptr);
            }
            // The text is kept even when nothing is reported, and the guest entry of the same band
            // reads it later in this loop.
            vs::copy_text(g_speed_texts[w.band], speed);
        }
        // A radio whose state cannot be read is not off: its network is left
        // out of this document and its copies stay as last sent.
        char enable[kDmValue] = "";
        // In bridge mode the radio is not read at all: enable stays empty and the radio goes out
        // as off.
        if (!bridge && src.dm_get(w.radio_enable, enable, sizeof enable) != 0) {
            if (!unread_logged)
                run_log("routerConfig: %s %s network left out: %s could not be read\n", w.type, w.frequency_band,
                        w.radio_enable);
            ++unread;
            note_left_out("routerConfig", "a radio's state could not be read; its network is left out");
            continue;
        }
        cJSON_AddStringToObject(e, "type", w.type);
        cJSON_AddStringToObject(e, "frequencyBand", w.frequency_band);
        b.track_switch(e, "radio", copy.radio, !bridge && std::strcmp(enable, "true") == 0, copy.count);
        char name[96];
        vs::format_text(name, sizeof name, "Device.WiFi.AccessPoint.%d.SSIDAdvertisementEnabled", w.access_point);
        b.track_switch(e, "broadcast", copy.broadcast, b.dm_true(name), copy.count);
        char channel[kChannelText + 1];
        // The channel number comes from dev_info by band. It is copied into a buffer one byte
        // longer, so it is terminated even when it fills its array.
        const char(&number)[kChannelText] = w.band == 0 ? info->wla_channel_num : info->wlg_channel_num;
        vs::copy_text_n(channel, sizeof channel, number, sizeof number);
        b.track_text(e, "channel", copy.channel, channel, copy.count);
        b.track_text(e, "mode", copy.mode, g_speed_texts[w.band], copy.count);
        char mode_enabled[64];
        vs::format_text(name, sizeof name, "Device.WiFi.AccessPoint.%d.Security.ModeEnabled", w.access_point);
        if (src.dm_get(name, mode_enabled, sizeof mode_enabled) != 0) mode_enabled[0] = '\0';
        // An unreadable ModeEnabled gives an empty securityType.
        b.track_text(e, "securityType", copy.security_type, security_type_text(mode_enabled), copy.count);
        // An entry left out stays with its JsonPtr owner and is freed on return.
        if (copy.count != 0 || full) {
            if (cJSON_AddItemToArray(network.get(), entries[i].get())) entries[i].release();
            any = true;
        }
    }
    unread_logged = unread > 0;
    // The array goes out when any entry changed, or in full mode when at least one radio could be
    // read. It adds one item of its own.
    if (any || (full && unread < kWifiEntries)) {
        if (cJSON_AddItemToObject(r, "wifiNetwork", network.get())) network.release();
        ++count;
    }
    return root.release();
}

cJSON* build_router_config(dev_info* info, int update_method) {
    return build_router_config_with(info, update_method, kRouterConfigSources);
}

}  // namespace telvar
