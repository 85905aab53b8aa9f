// SPDX-License-Identifier: MIT
#include "reports/alarm_documents.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/own_files.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "config/policy.h"
#include "raii.h"
#include "sampling/cpu_memory.h"

namespace telvar {

namespace {

// Any stat failure, not only a missing file, counts as absent.
bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Gives an empty text when format_text reports that the joined path could not be made.
std::string snapshot_in(const char* dir, const char* name, std::size_t limit) {
    char path[256];
    if (!vs::format_text(path, sizeof path, "%s/%s", dir, name)) return std::string();
    return read_snapshot(path, limit);
}

// The root and its two member objects, or nothing after "Not enough memory!".
struct AlarmParts {
    JsonPtr root, alarm, info;
    // On failure, whichever objects were created are freed when parts goes away, so the caller
    // only has to return null.
    bool make() {
        root.reset(cJSON_CreateObject());
        alarm.reset(cJSON_CreateObject());
        info.reset(cJSON_CreateObject());
        if (root && alarm && info) return true;
        console("Not enough memory!");
        return false;
    }
    // Hangs the two objects under their keys; the root then owns them.
    void attach(const char* alarm_key, const char* info_key) {
        // Each object is released only when it was added; otherwise its JsonPtr still owns it and
        // frees it with parts.
        if (cJSON_AddItemToObject(root.get(), alarm_key, alarm.get())) alarm.release();
        if (cJSON_AddItemToObject(root.get(), info_key, info.get())) info.release();
    }
};

}  // namespace

// Reads fgets pieces of up to 127 characters and stops at the first piece that would push the text
// past limit, so the result never exceeds limit. E.g. with limit 10239, text at 10200 and a
// 50-character piece, reading stops at 10200 even if later pieces are shorter.
std::string read_snapshot(const char* path, std::size_t limit) {
    std::string text;
    vs::UniqueFile f = open_input_file(path);
    if (!f) return text;
    char piece[128];
    while (std::fgets(piece, sizeof piece, f.get()) != nullptr) {
        std::size_t n = std::strlen(piece);
        if (text.size() + n > limit) break;
        text.append(piece, n);
    }
    return text;
}

cJSON* memory_alarm_document(const dev_info* info, int threshold, const char* dir) {
    AlarmParts parts;
    if (!parts.make()) return nullptr;
    // Each snapshot is capped on its own, so the three logs together can reach three times
    // kMemoryLogLimit.
    std::string meminfo = snapshot_in(dir, kMemSnapshotName, kMemoryLogLimit);
    std::string slabinfo = snapshot_in(dir, kSlabSnapshotName, kMemoryLogLimit);
    std::string ps = snapshot_in(dir, kPsSnapshotName, kMemoryLogLimit);

    cJSON_AddStringToObject(parts.alarm.get(), "alarmReason", "Router's memory utilizations are too high");
    cJSON* i = parts.info.get();
    cJSON_AddNumberToObject(i, "memoryTotal", leading_int(info->mem_total));
    cJSON_AddNumberToObject(i, "memoryFree", leading_int(info->mem_free));
    cJSON_AddNumberToObject(i, "memoryUsed", leading_int(info->mem_used));
    char text[64];
    // E.g. 87.5 becomes "87.50%".
    vs::format_text(text, sizeof text, "%.2f%%", static_cast<double>(info->mem_util_percent));
    cJSON_AddStringToObject(i, "memoryUtilization", text);
    vs::format_text(text, sizeof text, "%d%%", threshold);
    cJSON_AddStringToObject(i, "memoryThreshold", text);
    cJSON_AddStringToObject(i, "meminfoLog", meminfo.c_str());
    cJSON_AddStringToObject(i, "slabinfoLog", slabinfo.c_str());
    cJSON_AddStringToObject(i, "psLog", ps.c_str());
    parts.attach("memoryUtilizationsAlarm", "memoryInfo");
    // alarm and info belong to root once attached, so releasing root hands the whole tree to the
    // caller.
    return parts.root.release();
}

cJSON* cpu_alarm_document(const dev_info* info, int threshold, const char* dir) {
    AlarmParts parts;
    if (!parts.make()) return nullptr;
    std::string top = snapshot_in(dir, kTopOutputName, kCpuLogLimit);

    cJSON_AddStringToObject(parts.alarm.get(), "alarmReason", "Router's CPU utilizations exceeded threshold");
    cJSON* i = parts.info.get();
    char text[400];
    vs::format_text(text, sizeof text, "%.2f%%", info->cpu_usage);
    cJSON_AddStringToObject(i, "cpuUtilizationsCurrent", text);
    vs::format_text(text, sizeof text, "%d%%", threshold);
    cJSON_AddStringToObject(i, "cpuUtilizationsThresholdHigh", text);
    cJSON_AddStringToObject(i, "topLog", top.c_str());
    parts.attach("cpuUtilizationsAlarm", "cpuInfo");
    return parts.root.release();
}

// The marker is written by cpu_alarm_added once the document is in a report, so a raised alarm is
// sent once until the marker is gone.
bool cpu_alarm_due(const DueContext& ctx) { return ctx.info->cpu_alarm_state == 1 && !file_exists(kCpuAlarmMarker); }

bool memory_alarm_due(const DueContext& ctx) {
    return ctx.info->mem_alarm_state == 1 && !file_exists(kMemoryAlarmMarker);
}

// What "echo 1 > marker" leaves, written without following a planted link.
void cpu_alarm_added() { write_own_file(kCpuAlarmMarker, "1\n"); }

// Written only after the document was added, so a failed add leaves the alarm due on the next
// call.
void memory_alarm_added() { write_own_file(kMemoryAlarmMarker, "1\n"); }

// The update method is ignored; the threshold and snapshot directory come from the policy and
// kWatchPaths.
cJSON* build_memory_alarm_document(dev_info* info, int) {
    return memory_alarm_document(info, g_policy.mem_threshold, kWatchPaths.dir);
}

cJSON* build_cpu_alarm_document(dev_info* info, int) {
    return cpu_alarm_document(info, g_policy.cpu_threshold, kWatchPaths.dir);
}

}  // namespace telvar
