// SPDX-License-Identifier: MIT
#include "reports/fw_upgrade_analytics.h"

#include <cstdio>
#include <cstring>

#include "bounded_copy.h"
#include "firmware_request.h"
#include "json_doc.h"
#include "raii.h"
#include "sampling/event_values.h"
#include "shell.h"
#include "syscfg.h"

namespace telvar {

const FwReportFiles kFwReportFiles = {"/tmp/version", "/etc/version", "/tmp/dal_fwlog.txt"};

namespace {

constexpr const char* kManualFlag = "ra_fw_manually_upgrade";

// A store value counts when it can be read and is not empty.
struct StoreValue {
    char text[512];
    bool present;
    explicit StoreValue(const char* key) {
        text[0] = '\0';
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
    return read_event_value(kManualFlag, kManualFlag, flag, sizeof flag) && std::strcmp(flag, "1") == 0;
}

}  // namespace

void format_fw_checked_date(const struct tm& tm, char* out, std::size_t size) {
    vs::format_text(out, size, "%d_%d.%d_%d:%d:%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec);
}

void read_fw_version(const char* path, const char* fallback, char* out, std::size_t size) {
    vs::copy_text(out, size, "");
    vs::UniqueFile f(std::fopen(path, "r"));
    if (!f) f.reset(std::fopen(fallback, "r"));
    if (!f) return;
    // Both lines go through one buffer: a second line replaces the first.
    char line[128] = "";
    if (std::fgets(line, sizeof line, f.get()) != nullptr) std::fgets(line, sizeof line, f.get());
    char* w = line;
    for (const char* r = line; *r != '\0'; ++r)
        if (*r != '\n') *w++ = *r;
    *w = '\0';
    vs::copy_text(out, size, line);
}

std::string read_fw_upgrade_log(const char* path) {
    std::string log;
    vs::UniqueFile f(std::fopen(path, "r"));
    if (!f) return log;
    char line[512];
    while (std::fgets(line, sizeof line, f.get()) != nullptr) {
        std::size_t n = std::strlen(line);
        if (log.size() + n >= kFwLogLimit) break;
        log.append(line, n);
    }
    return log;
}

cJSON* fw_upgrade_analytics_object(bool manual, const FwReportFiles& files, time_t now) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    cJSON* o = obj.get();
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
        cJSON_AddStringToObject(o, "fwupgrade_Log", read_fw_upgrade_log(files.upgrade_log).c_str());
    }
    return obj.release();
}

cJSON* build_fw_upgrade_analytics(dev_info*, int) {
    bool manual = manual_upgrade();
    const char* argv[] = {"ravx", "-s", "general[0].FwRevision", nullptr};
    vs::SpawnIo io;
    io.stdout_path = kFwReportFiles.version;
    telvar::run_program(argv, io);
    return fw_upgrade_analytics_object(manual, kFwReportFiles, std::time(nullptr));
}

bool fw_upgrade_analytics_due(const DueContext&) { return firmware_report_wanted(); }

void fw_upgrade_analytics_added() { firmware_report_added(); }

}  // namespace telvar
