// SPDX-License-Identifier: MIT
#include "config/policy.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "config/settings.h"
#include "raii.h"
#include "syscfg.h"

namespace telvar {

Policy g_policy;

namespace {

// The text of a member when it is a string; other types do not count.
const char* string_member(const cJSON* obj, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(obj, key);
    // Null when the member is absent, is not a string, or has no text. A JSON number 5 does not
    // count where "5" would.
    return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : nullptr;
}

int minutes_to_seconds(const char* text) {
    // The product is formed in long long, so large minute counts do not overflow int. "60" gives
    // 3600, and INT_MAX minutes clamp back to INT_MAX.
    long long s = static_cast<long long>(policy_number(text)) * 60;
    if (s > INT_MAX) return INT_MAX;
    if (s < INT_MIN) return INT_MIN;
    return static_cast<int>(s);
}

void apply_event_log_policy(const cJSON* root, Policy& p) {
    const cJSON* arr = cJSON_GetObjectItem(root, "eventLogPolicy");
    // A missing, non-array or empty eventLogPolicy leaves the thresholds and durations as they
    // were.
    if (!cJSON_IsArray(arr)) {
        console("Can't get eventLogPolicy");
        return;
    }
    if (cJSON_GetArraySize(arr) == 0) {
        console("array invaild");
        return;
    }
    // Each alarm's threshold (kept in the store for other programs) and its
    // duration (at least ten seconds).
    struct AlarmKeys {
        const char* threshold_key;
        const char* duration_key;
        const char* store_key;
        int Policy::*threshold;
        int Policy::*duration;
    };
    // Member pointers let both alarms share one loop. Each row names the policy keys, the store
    // key and the Policy fields to fill.
    static const AlarmKeys kAlarms[] = {
        {"cpuThresholdHigh", "cpuThresholdDuration", "aws_high_cpu_percent", &Policy::cpu_threshold,
         &Policy::cpu_duration},
        {"memoryUtilizationsHigh", "memoryUtilizationsDuration", "aws_high_memory_percent", &Policy::mem_threshold,
         &Policy::mem_duration},
    };
    char text[16];
    const cJSON* el = nullptr;
    // Every element is searched for every key, so a key repeated in several elements ends with the
    // last one's value, and the store is written each time.
    cJSON_ArrayForEach(el, arr) {
        for (const AlarmKeys& a : kAlarms) {
            if (const char* v = string_member(el, a.threshold_key)) {
                p.*a.threshold = policy_number(v);
                // The store gets the number as parsed, not the raw text. "85%" is stored as "85".
                vs::format_text(text, sizeof text, "%d", p.*a.threshold);
                syscfg_set(nullptr, a.store_key, text);
            }
            if (const char* v = string_member(el, a.duration_key)) {
                p.*a.duration = policy_number(v);
                // Durations under ten seconds are raised to 10, so "0" or "abc" give 10.
                if (p.*a.duration < 10) p.*a.duration = 10;
            }
        }
    }
}

void apply_document(const cJSON* root, Policy& p) {
    // Indexing by i works because row i of kPolicyKeys holds category i, as policy.h asserts. A
    // category absent from the document keeps its interval.
    for (int i = 0; i < kPolicyCategoryCount; ++i) {
        const char* v = string_member(root, kPolicyKeys[i].key);
        if (v == nullptr) continue;
        p.entries[i].interval = minutes_to_seconds(v);
        // A wifiAnalytics value reading as 0, such as "0" or "off", sets wifi_analytics_off; its
        // interval becomes 0 too.
        if (i == kWifiAnalytics && policy_number(v) == 0) p.wifi_analytics_off = 1;
    }
    apply_event_log_policy(root, p);
    if (const char* v = string_member(root, "zadPolicyVersion")) {
        vs::copy_text(p.version, v);
        init_log("policyVersion: %s\n", p.version);
    }

    init_log("ZAD Library Version: %s\n", kVersion);
    char stage[16] = "";
    // A failed read, or any value other than dev, prod or qa, falls back to prod.
    if (syscfg_get(nullptr, "RA_stage", stage, sizeof stage) != 0 ||
        (std::strcmp(stage, "dev") != 0 && std::strcmp(stage, "prod") != 0 && std::strcmp(stage, "qa") != 0))
        vs::copy_text(stage, "prod");
    vs::copy_text(p.stage, stage);
    // prod maps to 1, and both dev and qa map to 2. policy_load later copies this value into
    // g_settings.
    p.publisher_stage_option = std::strcmp(stage, "prod") == 0 ? 1 : 2;
    init_log("awsiot stage: %s\n", p.stage);

    const char* traffic = string_member(root, "trafficMeter");
    if (traffic != nullptr) {
        // The policy gives minutes, and integer division makes whole hours. "90" gives 1 hour, and
        // anything under 60 is raised to 1.
        p.traffic_period_hours = policy_number(traffic) / 60;
        if (p.traffic_period_hours < 1) p.traffic_period_hours = 1;
        init_log("traffic_info.update_interval : %d\n", p.traffic_period_hours);
    } else {
        // Without trafficMeter the period is one day.
        p.traffic_period_hours = 24;
    }
    // report_method keeps its earlier value when the key is absent.
    if (const char* v = string_member(root, "reportMethod")) vs::copy_text(p.report_method, v);
    init_log("DRI_update_info.reportMethod : %s\n", p.report_method);
    const char* daily = string_member(root, "dailyUpdateMethod");
    // Unlike report_method, a missing dailyUpdateMethod resets the value to 0.
    p.daily_update_method = daily != nullptr ? policy_number(daily) : 0;
    init_log("DRI_update_info.dailyUpdateMethod : %d\n", p.daily_update_method);
}

// Reads the whole file; false (with the message printed) when it cannot.
bool read_policy_text(std::FILE* f, std::string& text) {
    // A policy is a few hundred bytes; anything huge is not one.
    switch (read_document(f, kMaxPolicyFileSize, text)) {
        case DocumentRead::kOk:
            return true;
        case DocumentRead::kNoSize:
            console("stat failed!");
            return false;
        case DocumentRead::kTooLarge:
            console("Unable to allocate memory to read DRI file!");
            return false;
    }
    // Reached only with a value outside the three enumerators.
    return false;
}

void print_summary(const Policy& p) {
    const PolicyEntry* e = p.entries;
    init_log("DRI update interval:   interval: %d\n", e[kUpdaterInternal].interval);
    init_log("routerInfo:   last_update: %d, interval: %d\n", static_cast<int>(e[kRouterInfo].last_report),
             e[kRouterInfo].interval);
    init_log("routerConfig: last_update: %d, interval: %d\n", static_cast<int>(e[kRouterConfig].last_report),
             e[kRouterConfig].interval);
    init_log("mintel:   last_update: %d, interval: %d\n", static_cast<int>(e[kMintel].last_report),
             e[kMintel].interval);
    init_log("mediaDevice:  last_update: %d, interval: %d\n", static_cast<int>(e[kMediaDevice].last_report),
             e[kMediaDevice].interval);
    init_log("connectedDevice: last_update: %d, interval: %d\n", static_cast<int>(e[kConnectedDevice].last_report),
             e[kConnectedDevice].interval);
    init_log("connectedDeviceDetails: last_update: %d, interval: %d\n",
             static_cast<int>(e[kConnectedDeviceDetails].last_report), e[kConnectedDeviceDetails].interval);
    init_log("wifiAnalytics:   last_update: %d, interval: %d\n", static_cast<int>(e[kWifiAnalytics].last_report),
             e[kWifiAnalytics].interval);
    init_log("cpuUtilizations: threshold: %d, duration: %d\n", p.cpu_threshold, p.cpu_duration);
    init_log("memoryUsage: threshold: %d, duration: %d\n", p.mem_threshold, p.mem_duration);
}

}  // namespace

int policy_number(const char* text) {
    if (text == nullptr) return 0;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // A text without digits, such as "" or "abc", gives 0.
    if (end == text) return 0;
    // Out-of-range values are clamped rather than zeroed as leading_int does; "99999999999" gives
    // INT_MAX.
    if (errno == ERANGE || v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

void policy_reset_all(Policy& p) {
    // Every field is zeroed, including the strings, last_report and first_pending. Intervals then
    // default to one day, traffic to 24 hours, and the stage option to 1.
    std::memset(&p, 0, sizeof p);
    for (auto& e : p.entries) e.interval = kDefaultInterval;
    p.traffic_period_hours = 24;
    p.publisher_stage_option = 1;
}

int policy_load_with(const char* path, int mode, Policy& p) {
    time_t now = std::time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    init_log("Timestamp: %d/%d/%d %02d:%02d:%02d \n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec);

    // Intervals return to one day before reading, so a category dropped from the file reverts to
    // the default. Reloads (mode 0) keep last_report.
    for (auto& e : p.entries) {
        e.interval = kDefaultInterval;
        if (mode == 1) e.last_report = 0;
    }

    vs::UniqueFile f = open_input_file(path);
    std::string text;
    // A missing, unreadable or unparsable file leaves the defaults just set, still prints the
    // summary, and still returns 0.
    if (!f) {
        console("Failed to open %s! Use default!\n", path);
    } else if (read_policy_text(f.get(), text)) {
        const char* error_at = nullptr;
        // The 0 lets text follow the JSON value. error_at receives the place where parsing failed.
        JsonPtr root(cJSON_ParseWithOpts(text.c_str(), &error_at, 0));
        if (!root || !cJSON_IsObject(root.get())) {
            // Only an object is a policy; any other document counts as unparsable.
            const char* at = root ? text.c_str() : (error_at != nullptr ? error_at : "");
            char shown[64];
            // The shown excerpt is cut to fit the 64-byte buffer.
            vs::copy_text(shown, at);
            console("Not valid JSON string, Error before: [%s]\n", shown);
        } else {
            apply_document(root.get(), p);
        }
    }
    f.reset();
    print_summary(p);
    set_init_log_enabled(false);
    return 0;
}

int policy_load(int mode) {
    int rc = policy_load_with(kPolicyFile, mode, g_policy);
    // Only policy_load copies the stage option into g_settings; policy_load_with alone leaves the
    // settings alone.
    g_settings.publisher_stage_option = g_policy.publisher_stage_option;
    return rc;
}

}  // namespace telvar
