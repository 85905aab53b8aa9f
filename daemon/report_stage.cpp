#include "report_stage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "envelope.h"
#include "json_doc.h"
#include "log.h"
#include "paths.h"
#include "policy.h"
#include "publish.h"
#include "raii.h"
#include "report_state.h"
#include "reports/alarm_documents.h"
#include "reports/builders.h"
#include "reports/router_info_measures.h"
#include "sampling/connectivity.h"
#include "settings.h"
#include "shell.h"

namespace telvar {

GroupRetry g_group_retry[kReportGroupCount];
ReportState g_report_state;

namespace {

constexpr const char* kCpuAlarmMarker = "/tmp/ra_cpu_alarm";
constexpr const char* kMemoryAlarmMarker = "/tmp/ra_memory_alarm";

bool always(const dev_info*) { return true; }
bool router_info_items(const dev_info* i) { return i->routerinfo_item_count != 0; }
bool router_config_items(const dev_info* i) { return i->routerconfigbackup.routerconfig_item_count != 0; }
bool mintel_items(const dev_info* i) { return i->mintelbackup.mintel_item_count != 0; }
bool media_changed(const dev_info* i) { return i->mediadevicebackup.mediadevice_changed != 0; }
bool connected_entries(const dev_info* i) { return i->connected.connected_device_entries != 0; }
bool wifi_sections(const dev_info* i) { return i->wifianalyticbackup.wifi_analytics_sections != 0; }

// Every category of every group, in document order. A category whose builder
// has not arrived yet has none and is never added.
}  // namespace

const ReportCategory kReportCategories[] = {
    {0, "kernelReboot", kKernelReboot, nullptr, Due::kRebootPending, always},
    {1, "routerInfo", kRouterInfo, nullptr, Due::kInterval, router_info_items},
    {1, "InternetDisconnEvent", -1, build_internet_disconn_event, Due::kAfterRouterInfo, always},
    {1, "routerConfig", kRouterConfig, nullptr, Due::kInterval, router_config_items},
    {1, "mintel", kMintel, nullptr, Due::kInterval, mintel_items},
    {1, "mediaDevice", kMediaDevice, nullptr, Due::kInterval, media_changed},
    {1, "connectedDevice", kConnectedDevice, nullptr, Due::kInterval, connected_entries},
    {1, "connectedDeviceDetails", kConnectedDeviceDetails, nullptr, Due::kInterval, always},
    {1, "trafficMeter", -1, build_traffic_meter, Due::kTrafficReady, always},
    {2, "cpuUtilizations", -1, build_cpu_alarm_document, Due::kCpuAlarm, always},
    {2, "memoryUsage", -1, build_memory_alarm_document, Due::kMemoryAlarm, always},
    {2, "firmwareUpgradeAnalytics", -1, nullptr, Due::kFirmware, always},
    {3, "wifiAnalytics", kWifiAnalytics, nullptr, Due::kInterval, wifi_sections},
};
const std::size_t kReportCategoryCount = sizeof kReportCategories / sizeof kReportCategories[0];

namespace {

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

struct CallState {
    bool router_info_due = false;
    bool firmware_wanted = false;
};

bool is_due(const ReportCategory& c, const dev_info* info, unsigned now, CallState& call) {
    switch (c.due) {
        case Due::kInterval: {
            if (c.policy == kWifiAnalytics && g_policy.wifi_analytics_off) return false;
            if (c.policy == kMintel && !info->feature_smbd) return false;
            const PolicyEntry& e = g_policy.entries[c.policy];
            bool due = category_due(now, e.last_report, e.interval, e.first_pending, g_settings.first_report_delay);
            if (c.policy == kRouterInfo) call.router_info_due = due;
            return due;
        }
        case Due::kAfterRouterInfo:
            return call.router_info_due;
        case Due::kRebootPending:
            return info->reboot_report_pending != 0;
        case Due::kTrafficReady:
            return g_traffic_report_ready == 1;
        case Due::kCpuAlarm:
            return info->cpu_alarm_state == 1 && !file_exists(kCpuAlarmMarker);
        case Due::kMemoryAlarm:
            return info->mem_alarm_state == 1 && !file_exists(kMemoryAlarmMarker);
        case Due::kFirmware:
            return call.firmware_wanted;
    }
    return false;
}

// The bookkeeping after a category went into the document.
void note_added(const ReportCategory& c) {
    if (c.policy >= 0) g_policy.entries[c.policy].first_pending = 0;
    switch (c.due) {
        case Due::kTrafficReady:
            g_traffic_report_ready = 0;
            break;
        case Due::kCpuAlarm:
            run_shell_fmt("echo 1 > %s", kCpuAlarmMarker);
            break;
        case Due::kMemoryAlarm:
            run_shell_fmt("echo 1 > %s", kMemoryAlarmMarker);
            break;
        case Due::kFirmware:
            g_report_state.fw_in_flight = 1;
            break;
        default:
            break;
    }
}

}  // namespace

bool build_categories(cJSON* doc, dev_info* info, unsigned now, int group, const ReportCategory* table,
                      std::size_t count) {
    CallState call;
    if (group == 2) {
        int n = g_report_state.group2_pass_counter;
        call.firmware_wanted = n == 1 || (n > 0 && g_settings.fw_report_request == 1);
    }
    bool publish = false;
    for (std::size_t i = 0; i < count; ++i) {
        const ReportCategory& c = table[i];
        if (c.group != group || !is_due(c, info, now, call)) continue;
        JsonPtr obj(c.builder != nullptr ? c.builder(info, g_policy.daily_update_method) : nullptr);
        if (obj && c.due == Due::kInterval && (c.policy != kWifiAnalytics || wifi_sections(info)))
            g_policy.entries[c.policy].last_report = now;
        if (!obj || !c.accept(info)) continue;
        if (!cJSON_AddItemToObject(doc, c.key, obj.get())) continue;
        obj.release();
        note_added(c);
        publish = true;
    }
    if (group == 2) ++g_report_state.group2_pass_counter;
    return publish;
}

int report_group_index(int group) {
    for (int i = 0; i < kReportGroupCount; ++i)
        if (kReportGroups[i] == group) return i;
    return -1;
}

bool category_due(unsigned now, unsigned last, int interval, int first_pending, unsigned first_delay) {
    if (last == 0) return true;
    unsigned elapsed = now - last;
    if (first_pending == 0) return elapsed > static_cast<unsigned>(interval);
    return first_pending == 1 && elapsed > first_delay;
}

bool take_dal_event(const char* path, cJSON* doc) {
    if (!file_exists(path)) return false;
    std::string text;
    {
        vs::UniqueFile f(std::fopen(path, "r"));
        struct stat st;
        if (!f) {
            console("Failed to open %s! \n", path);
        } else if (fstat(fileno(f.get()), &st) != 0) {
            console("stat %s failed!\n", path);
        } else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxPolicyFileSize) {
            console("Unable to allocate memory to read DRI file!");
        } else {
            text.assign(static_cast<std::size_t>(st.st_size), '\0');
            text.resize(st.st_size > 0 ? std::fread(&text[0], 1, text.size(), f.get()) : 0);
            const char* error_at = nullptr;
            JsonPtr root(cJSON_ParseWithOpts(text.c_str(), &error_at, 0));
            if (!root) {
                char shown[64];
                vs::copy_text(shown, error_at != nullptr ? error_at : "");
                console("Not %s valid JSON string, Error before: [%s]\n", path, shown);
            } else if (cJSON_IsObject(root.get()) && root->child != nullptr && root->child->next != nullptr) {
                cJSON* member = cJSON_DetachItemViaPointer(root.get(), root->child->next);
                char name[64];
                vs::copy_text(name, member->string != nullptr ? member->string : "");
                if (!cJSON_AddItemToObject(doc, name, member)) cJSON_Delete(member);
            }
        }
    }
    unlink(path);
    return true;
}

int report_stage(dev_info* info, unsigned now, int group) {
    int index = report_group_index(group);
    if (index < 0) return 0;
    const GroupRetry& retry = g_group_retry[index];
    bool retry_pending = retry.fast_retry_count != 0 || retry.late_retry_count != 0;
    JsonPtr doc(cJSON_CreateObject());
    if (!doc) return 0;

    char model[32];
    file_safe_name(info->dev_model, model, sizeof model);

    if (!retry_pending) {
        cJSON* env = build_envelope(info, group);
        if (env == nullptr) console("Not enough memory!");
        else if (!cJSON_AddItemToObject(doc.get(), "routerHardware", env)) cJSON_Delete(env);
        bool publish = build_categories(doc.get(), info, now, group, kReportCategories, kReportCategoryCount);
        if (group == 6 && take_dal_event(kDalEventFile, doc.get())) publish = true;
        if (!publish) return 0;

        JsonText text = print_report(doc.get());
        if (text && text.get()[0] != '\0') {
            char path[128];
            vs::format_text(path, sizeof path, "%s/aws_%s.json", kWorkDir, model);
            vs::UniqueFile f(std::fopen(path, "w"));
            if (!f) return -3;
            std::fputs(text.get(), f.get());
            f.reset();
            run_shell_fmt("cat %s/aws_%s.json >%s/aws_%s_%d.json", kWorkDir, model, kWorkDir, model, group);
        }
    }
    run_shell_fmt("cat %s/aws_%s_%d.json", kWorkDir, model, group);
    publish_group(info, model, group);
    return 0;
}

}  // namespace telvar
