// SPDX-License-Identifier: MIT
#include "cycle/envelope.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <vantorshared.h>

#include "base/json_doc.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "config/policy.h"
#include "raii.h"
#include "reports/date_text.h"
#include "syscfg.h"

namespace telvar {

namespace {

char g_backup_time[64] = "";
// The updater's file holds a few lines; a larger one is read only this far.
constexpr std::size_t kMaxFirmwareCheckFile = 64 * 1024;

// What every envelope of a pass carries besides the time stamp, read once.
struct PassValues {
    bool fresh;
    char hw[128];
    bool ra_read;
    char ra_enable[128];
    bool upgrade_read;
    char upgrade[128];  // aws_fw_last_upgrade_time
    bool check_read;
    char check[128];  // aws_fw_last_check_time
    bool ver_read;
    char ver_check[64];
};
PassValues g_pass = {};

void strip_newlines(char* s) {
    char* w = s;
    for (char* r = s; *r != '\0'; ++r)
        if (*r != '\n') *w++ = *r;
    *w = '\0';
}

// Stores a refreshed value unless the store holds it already; true when it wrote.
bool store_if_changed(const char* key, const char* value) {
    char now[256];
    if (syscfg_get(nullptr, key, now, sizeof now) == 0 && std::strcmp(now, value) == 0) return false;
    return syscfg_set(nullptr, key, value) == 0;
}

// Picks up the firmware check and upgrade times other programs leave behind;
// the store is written and committed only for a value that changed.
void refresh_firmware_dates() {
    // Kept between passes: the pages it uses are those of the file's size.
    static char text[kMaxFirmwareCheckFile + 1];
    char value[256];
    bool read = read_file_text(kNextFwCheckFile, text, sizeof text);
    // A file cut at the cap ends in a piece of a line, which is no value.
    if (std::strlen(text) == kMaxFirmwareCheckFile) {
        char* last = std::strrchr(text, '\n');
        *(last != nullptr ? last + 1 : text) = '\0';
    }
    bool changed = false;
    if (read && last_check_time(text, value, sizeof value)) changed = store_if_changed("aws_fw_last_check_time", value);
    char line[256];
    // An empty first line keeps the stored date on purpose: it names no
    // upgrade (a file caught while it is rewritten reads so too), and storing
    // it would erase the last upgrade date the router knows of.
    if (read_file_text(kLastFwUpgradeFile, line, sizeof line) && line[0] != '\0') {
        line[std::strcspn(line, "\n")] = '\0';
        changed = store_if_changed("aws_fw_last_upgrade_time", line) || changed;
    }
    if (changed) syscfg_commit();
}

void read_date_key(const char* key, bool* read, char* text, std::size_t size) {
    text[0] = '\0';
    *read = syscfg_get(nullptr, key, text, static_cast<int>(size)) == 0;
    if (*read) convertDateText(text);
}

const PassValues& pass_values() {
    if (g_pass.fresh) return g_pass;
    PassValues& p = g_pass;
    p.fresh = true;
    p.hw[0] = '\0';
    if (getStr("Device.DeviceInfo.HardwareVersion", p.hw, sizeof p.hw) != 0) p.hw[0] = '\0';
    p.ra_enable[0] = '\0';
    p.ra_read = syscfg_get(nullptr, "RA_enable", p.ra_enable, sizeof p.ra_enable) == 0;
    refresh_firmware_dates();
    read_date_key("aws_fw_last_upgrade_time", &p.upgrade_read, p.upgrade, sizeof p.upgrade);
    read_date_key("aws_fw_last_check_time", &p.check_read, p.check, sizeof p.check);
    p.ver_check[0] = '\0';
    p.ver_read = syscfg_get(nullptr, "ver_check_enable", p.ver_check, sizeof p.ver_check) == 0;
    return p;
}

bool add_date_member(cJSON* obj, const char* name, bool read, const char* text) {
    return !read || cJSON_AddStringToObject(obj, name, text) != nullptr;
}

}  // namespace

bool last_check_time(const char* text, char* out, std::size_t size) {
    static const char kMarker[] = "Last Check Time = ";
    bool found = false;
    char line[256];
    LineReader lines(text);
    while (lines.next_piece(line, sizeof line)) {
        const char* at = std::strstr(line, kMarker);
        if (at == nullptr) continue;
        vs::copy_text(out, size, at + sizeof kMarker - 1);
        strip_newlines(out);
        found = true;
    }
    return found;
}

const char* envelope_backup_time() { return g_backup_time; }

void envelope_new_pass() { g_pass.fresh = false; }

void envelope_refresh() { pass_values(); }

bool auto_update_option(const char* v, int* value) {
    if (v == nullptr) return false;
    if (v[0] == '1') {
        *value = leading_int(v);
        return true;
    }
    if (v[0] == '0') {
        *value = 2;
        return true;
    }
    return false;
}

cJSON* build_envelope(const dev_info* info, int group) { return build_envelope_at(info, group, std::time(nullptr)); }

cJSON* build_envelope_at(const dev_info* info, int group, time_t now) {
    const PassValues& pass = pass_values();
    JsonPtr env(cJSON_CreateObject());
    if (!env) return nullptr;
    const char* hw = pass.hw;
    bool enabled = pass.ra_read && std::strcmp(pass.ra_enable, "1") == 0;

    struct tm tm;
    localtime_r(&now, &tm);
    vs::format_text(g_backup_time, sizeof g_backup_time, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);

    cJSON* e = env.get();
    bool ok = cJSON_AddStringToObject(e, "productFamily", "cable") &&
              cJSON_AddStringToObject(e, "modelName", info->dev_model) &&
              cJSON_AddStringToObject(e, "hwRevision", hw) && cJSON_AddStringToObject(e, "stage", g_policy.stage);
    cJSON* dev = cJSON_AddObjectToObject(e, "deviceInfo");
    ok = ok && dev && cJSON_AddStringToObject(dev, "macAddress", enabled ? info->dev_mac : "") &&
         cJSON_AddStringToObject(dev, "serialNumber", enabled ? info->dev_serial : "") &&
         cJSON_AddNumberToObject(e, "eventType", group);
    cJSON* stamp = cJSON_AddObjectToObject(e, "timeStamp");
    if (!ok || stamp == nullptr) return nullptr;
    const int date[] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    const int clock[] = {tm.tm_hour, tm.tm_min, tm.tm_sec};
    cJSON* d = cJSON_CreateIntArray(date, 3);
    cJSON* t = cJSON_CreateIntArray(clock, 3);
    if (d == nullptr || t == nullptr || !cJSON_AddItemToObject(stamp, "date", d) ||
        !cJSON_AddItemToObject(stamp, "time", t)) {
        cJSON_Delete(d);
        cJSON_Delete(t);
        return nullptr;
    }

    cJSON* fw = cJSON_AddObjectToObject(e, "firmware");
    if (fw == nullptr || !cJSON_AddStringToObject(fw, "fwVersion", info->fw_version) ||
        !add_date_member(fw, "fwLastUpdate", pass.upgrade_read, pass.upgrade) ||
        !add_date_member(fw, "fwLastChecked", pass.check_read, pass.check) ||
        !cJSON_AddStringToObject(e, "tncVersion", "V2.0"))
        return nullptr;

    int option = 0;
    if (pass.ver_read && auto_update_option(pass.ver_check, &option) &&
        !cJSON_AddNumberToObject(e, "autoUpdateOption", option))
        return nullptr;
    if (!cJSON_AddNumberToObject(e, "routerAnalyticsOption", pass.ra_read ? leading_int(pass.ra_enable) : 0))
        return nullptr;
    return env.release();
}

}  // namespace telvar
