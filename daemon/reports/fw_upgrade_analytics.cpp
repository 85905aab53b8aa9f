// SPDX-License-Identifier: MIT
#include "reports/fw_upgrade_analytics.h"

#include <cstring>

#include "base/commands.h"
#include "base/json_doc.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "config/firmware_request.h"
#include "sampling/event_values.h"
#include "syscfg.h"

namespace telvar {

// The version file is read first, so it must be the path that build_fw_upgrade_analytics has ravx
// write to. /etc/version is read only when that read fails.
const FwReportFiles kFwReportFiles = {"/tmp/version", "/etc/version", "/tmp/dal_fwlog.txt"};

namespace {

constexpr const char* kManualFlag = "ra_fw_manually_upgrade";

// A store value counts when it can be read and is not empty.
struct StoreValue {
    char text[512];
    bool present;
    explicit StoreValue(const char* key) {
        text[0] = '\0';
        // A failed read and an empty value are treated the same. text is cleared in both cases, so
        // or_else gives the fallback.
        present = syscfg_get(nullptr, key, text, sizeof text) == 0 && text[0] != '\0';
        if (!present) text[0] = '\0';
    }
    const char* or_else(const char* fallback) const { return present ? text : fallback; }
};

void add_if_present(cJSON* obj, const char* name, const char* key) {
    StoreValue v(key);
    if (v.present) cJSON_AddStringToObject(obj, name, v.text);
}

bool manual_upgrade() {
    char flag[64];
    // True only when the value can be read and is exactly "1".
    return read_event_value(kManualFlag, kManualFlag, flag, sizeof flag) && std::strcmp(flag, "1") == 0;
}

}  // namespace

void format_fw_checked_date(const struct tm& tm, char* out, std::size_t size) {
    // No zero padding: 2025-02-03 09:05:03 gives "2025_2.3_9:5:3".
    vs::format_text(out, size, "%d_%d.%d_%d:%d:%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec);
}

std::string fw_version_from(const char* text) {
    // Both lines go through one buffer: a second line replaces the first.
    LineReader lines(text);
    const char* piece = "";
    std::size_t len = 0;
    // The second read runs only after a first piece was read. Each piece holds at most
    // kFwVersionLine - 1 = 127 characters.
    if (lines.next_fgets(&piece, &len, kFwVersionLine)) lines.next_fgets(&piece, &len, kFwVersionLine);
    std::string version;
    // The line end is dropped, so "1.2.3\n" gives "1.2.3".
    for (std::size_t i = 0; i < len; ++i)
        if (piece[i] != '\n') version += piece[i];
    return version;
}

void read_fw_version(const char* path, const char* fallback, char* out, std::size_t size) {
    vs::copy_text(out, size, "");
    // Not blocking on a FIFO someone left at either name.
    std::string text;
    // The fallback is tried only when the first file cannot be read. When neither can be read, out
    // stays empty.
    if (!read_file_capped(path, text, kFwVersionFileCap) && !read_file_capped(fallback, text, kFwVersionFileCap))
        return;
    vs::copy_text(out, size, fw_version_from(text.c_str()).c_str());
}

std::string fw_upgrade_log_from(const char* text) {
    std::string log;
    LineReader lines(text);
    const char* piece = nullptr;
    std::size_t n = 0;
    while (lines.next_fgets(&piece, &n, kFwLogLine)) {
        // Uses >= so the log stays below kFwLogLimit. With 10000 characters already taken, a
        // 240-character piece reaches 10240 and stops the loop, even if a later, shorter line
        // would fit.
        if (log.size() + n >= kFwLogLimit) break;
        log.append(piece, n);
    }
    return log;
}

std::string read_fw_upgrade_log(const char* path) {
    // The first pieces that could still fit the limit, and no more.
    std::string text;
    // The cap is the limit plus one piece. That is all the text that could fill the limit, plus
    // the piece that overflows it.
    if (!read_file_capped(path, text, kFwLogLimit + kFwLogLine)) return text;
    return fw_upgrade_log_from(text.c_str());
}

cJSON* fw_upgrade_analytics_object(bool manual, const FwReportFiles& files, time_t now) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    cJSON* o = obj.get();
    // A manual upgrade reports fixed values. An automatic check takes its values from the store,
    // with defaults.
    if (manual) {
        cJSON_AddStringToObject(o, "eventType", "GUI upgrade");
        cJSON_AddStringToObject(o, "fwUpgradeTriggered", "Triggered");
    } else {
        cJSON_AddStringToObject(o, "eventType", StoreValue("ra_cfu_event_type").or_else("Daily check"));
        cJSON_AddStringToObject(o, "fwUpgradeTriggered", StoreValue("ra_fw_upgrade_triggered").or_else("Not trigger"));
        add_if_present(o, "fwDownloadUrl", "dal_cfu_return_url");
        add_if_present(o, "fwDownloadUrlFromCloud", "dal_cfu_fw_url");
    }
    add_if_present(o, "firmwareConfigSetting", "ra_fw_config");

    StoreValue checked("dal_cfu_fw_checked_date");
    char date[64] = "";
    struct tm tm;
    // The current local time is used only when the store has no date. If localtime_r fails, the
    // date is an empty string.
    if (!checked.present && localtime_r(&now, &tm) != nullptr) format_fw_checked_date(tm, date, sizeof date);
    cJSON_AddStringToObject(o, "fwCheckedDate", checked.present ? checked.text : date);

    char version[128];
    read_fw_version(files.version, files.image_version, version, sizeof version);
    cJSON_AddStringToObject(o, "routerCurrentVersion", version);
    cJSON_AddStringToObject(o, "routerNewVersion", StoreValue("ra_fw_new_version").or_else(""));

    if (manual) {
        cJSON_AddStringToObject(o, "fwCheckResult", "no error");
        cJSON_AddStringToObject(o, "fwupgrade_Method", "MANUAL");
    } else {
        cJSON_AddStringToObject(o, "fwCheckResult", StoreValue("aws_fw_check_result").or_else("no error"));
        cJSON_AddStringToObject(o, "fwupgrade_Method", "HTTPS");
        // The upgrade log is sent only for an automatic check.
        cJSON_AddStringToObject(o, "fwupgrade_Log", read_fw_upgrade_log(files.upgrade_log).c_str());
    }
    return obj.release();
}

cJSON* build_fw_upgrade_analytics(dev_info*, int) {
    // The manual flag is read before ravx runs. ravx writes the current revision to the version
    // file that fw_upgrade_analytics_object then reads.
    bool manual = manual_upgrade();
    const char* argv[] = {"ravx", "-s", "general[0].FwRevision", nullptr};
    vs::SpawnIo io;
    io.stdout_path = kFwReportFiles.version;
    telvar::run_logged(argv, io);
    return fw_upgrade_analytics_object(manual, kFwReportFiles, std::time(nullptr));
}

bool fw_upgrade_analytics_due(const DueContext&) { return firmware_report_wanted(); }

void fw_upgrade_analytics_added() { firmware_report_added(); }

}  // namespace telvar
