/*
 * Builds the cJSON envelope that heads each report and keeps the firmware date keys in syscfg
 * current. build_envelope reads the hardware version and RA_enable, stamps the local time into
 * both the document and the shared backup-time text, then calls refresh_firmware_dates so that the
 * two firmware date keys it reads next are fresh. last_check_time scans the updater's text for its
 * marker line, and auto_update_option maps ver_check_enable to a number. A failed create or add
 * makes build_envelope return null, and JsonPtr frees what was built.
 */
#include "envelope.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <vantorshared.h>

#include "bounded_copy.h"
#include "json_doc.h"
#include "paths.h"
#include "policy.h"
#include "raii.h"
#include "reports/date_text.h"
#include "syscfg.h"
#include "text_read.h"

namespace telvar {

namespace {

// Rewritten by each build_envelope call and read through envelope_backup_time; it stays empty
// until the first envelope.
char g_backup_time[64] = "";
// The updater's file holds a few lines; a larger one is read only this far.
constexpr std::size_t kMaxFirmwareCheckFile = 64 * 1024;

// Removes every '\n' in place by compacting the text, keeping all other bytes in order; for
// example, "a\nb\n" becomes "ab".
void strip_newlines(char* s) {
    char* w = s;
    for (char* r = s; *r != '\0'; ++r)
        if (*r != '\n') *w++ = *r;
    *w = '\0';
}

// Picks up the firmware check and upgrade times other programs leave behind.
void refresh_firmware_dates() {
    std::string text;
    char value[256];
    bool read = read_file_capped(kNextFwCheckFile, text, kMaxFirmwareCheckFile);
    // A file cut at the cap ends in a piece of a line, which is no value.
    if (text.size() == kMaxFirmwareCheckFile) text.erase(text.find_last_of('\n') + 1);
    // If a cut text holds no newline, npos + 1 wraps to 0 and the whole text is erased, so no
    // check time is found. A failed read leaves the stored check time as it was.
    if (read && last_check_time(text.c_str(), value, sizeof value))
        syscfg_set(nullptr, "aws_fw_last_check_time", value);
    char line[256];
    // Only the text before the first newline is stored; an empty or unreadable file leaves the key
    // unchanged.
    if (read_file_text(kLastFwUpgradeFile, line, sizeof line) && line[0] != '\0') {
        line[std::strcspn(line, "\n")] = '\0';
        syscfg_set(nullptr, "aws_fw_last_upgrade_time", line);
    }
    // One commit covers both possible sets, and it runs even when neither key was set.
    syscfg_commit();
}

// A key that syscfg cannot read counts as success and adds no member, so the date member may be
// absent. Only a failed add returns false. The stored text passes through convertDateText in this
// buffer first.
bool add_date_member(cJSON* obj, const char* name, const char* key) {
    char text[128] = "";
    if (syscfg_get(nullptr, key, text, sizeof text) != 0) return true;
    convertDateText(text);
    return cJSON_AddStringToObject(obj, name, text) != nullptr;
}

}  // namespace

// Each line holding the marker overwrites out, so the last such line wins. The value is the rest
// of that line after the marker. Without any such line the result is false and out is not written.
bool last_check_time(const char* text, char* out, std::size_t size) {
    static const char kMarker[] = "Last Check Time = ";
    bool found = false;
    char line[256];
    LineReader lines(text);
    while (lines.next_piece(line, sizeof line)) {
        const char* at = std::strstr(line, kMarker);
        if (at == nullptr) continue;
        // sizeof kMarker counts the terminator, so the -1 lands just past the marker's trailing
        // space.
        vs::copy_text(out, size, at + sizeof kMarker - 1);
        strip_newlines(out);
        found = true;
    }
    return found;
}

const char* envelope_backup_time() { return g_backup_time; }

// Only the first character decides. A text starting with '1' gives leading_int of the whole text,
// a text starting with '0' gives 2, and any other text, including an empty one, gives false with
// value untouched.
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

// The MAC and serial are sent only when RA_enable reads exactly "1"; otherwise both are empty
// strings. Returns null on any failed create or add, and env frees the partial tree.
cJSON* build_envelope(const dev_info* info, int group) {
    JsonPtr env(cJSON_CreateObject());
    if (!env) return nullptr;
    char hw[128] = "";
    if (getStr("Device.DeviceInfo.HardwareVersion", hw, sizeof hw) != 0) hw[0] = '\0';
    char ra_enable[128] = "";
    bool ra_read = syscfg_get(nullptr, "RA_enable", ra_enable, sizeof ra_enable) == 0;
    bool enabled = ra_read && std::strcmp(ra_enable, "1") == 0;

    time_t now = std::time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    // The backup time is set before any member is added, so it changes even when this envelope
    // then fails.
    vs::format_text(g_backup_time, sizeof g_backup_time, "%04d%02d%02d-%02d%02d%02d",
                    tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);

    cJSON* e = env.get();
    bool ok = cJSON_AddStringToObject(e, "productFamily", "cable") && cJSON_AddStringToObject(e, "modelName", info->dev_model) &&
              cJSON_AddStringToObject(e, "hwRevision", hw) && cJSON_AddStringToObject(e, "stage", g_policy.stage);
    cJSON* dev = cJSON_AddObjectToObject(e, "deviceInfo");
    // eventType joins this chain although it goes on the top object. When dev is null, the chain
    // stops before dev is used.
    ok = ok && dev && cJSON_AddStringToObject(dev, "macAddress", enabled ? info->dev_mac : "") &&
         cJSON_AddStringToObject(dev, "serialNumber", enabled ? info->dev_serial : "") &&
         cJSON_AddNumberToObject(e, "eventType", group);
    cJSON* stamp = cJSON_AddObjectToObject(e, "timeStamp");
    if (!ok || stamp == nullptr) return nullptr;
    // The same tm feeds the backup text and these two arrays, so the document's time stamp and the
    // backup name always agree.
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

    // Refreshed right before the reads below, so fwLastUpdate and fwLastChecked reflect the files
    // as they stand now.
    refresh_firmware_dates();
    cJSON* fw = cJSON_AddObjectToObject(e, "firmware");
    if (fw == nullptr || !cJSON_AddStringToObject(fw, "fwVersion", info->fw_version) ||
        !add_date_member(fw, "fwLastUpdate", "aws_fw_last_upgrade_time") ||
        !add_date_member(fw, "fwLastChecked", "aws_fw_last_check_time") ||
        !cJSON_AddStringToObject(e, "tncVersion", "V2.0"))
        return nullptr;

    char ver_check[64];
    int option = 0;
    // autoUpdateOption is added only when ver_check_enable is readable and maps to a value; only a
    // failed add aborts the envelope.
    if (syscfg_get(nullptr, "ver_check_enable", ver_check, sizeof ver_check) == 0 &&
        auto_update_option(ver_check, &option) && !cJSON_AddNumberToObject(e, "autoUpdateOption", option))
        return nullptr;
    // routerAnalyticsOption is 0 when RA_enable cannot be read, and leading_int of its text
    // otherwise.
    if (!cJSON_AddNumberToObject(e, "routerAnalyticsOption", ra_read ? leading_int(ra_enable) : 0)) return nullptr;
    return env.release();
}

}  // namespace telvar
