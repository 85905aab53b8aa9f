// SPDX-License-Identifier: MIT
// The two alarm documents of the CPU and memory watch, each carrying the
// diagnostic snapshots taken in the pass that raised the alarm.
#ifndef TELVAR_ALARM_DOCUMENTS_H
#define TELVAR_ALARM_DOCUMENTS_H

#include <cstddef>
#include <string>

#include <cjson/cJSON.h>

#include "reports/category_row.h"

namespace telvar {

// Longest log text each document carries per snapshot.
constexpr std::size_t kMemoryLogLimit = 10239;
constexpr std::size_t kCpuLogLimit = 8191;

// Report builders of the "memoryUsage" and "cpuUtilizations" categories
// (the update method is not used: an alarm carries every value).
cJSON* build_memory_alarm_document(dev_info* info, int update_method);
cJSON* build_cpu_alarm_document(dev_info* info, int update_method);

// Due once the watch raised its alarm, unless this boot already sent it.
bool cpu_alarm_due(const DueContext& ctx);
bool memory_alarm_due(const DueContext& ctx);
// Leave the marker that keeps the alarm from being sent again.
void cpu_alarm_added();
void memory_alarm_added();

// The same documents with the snapshots read from dir and the given threshold.
cJSON* memory_alarm_document(const dev_info* info, int threshold, const char* dir);
cJSON* cpu_alarm_document(const dev_info* info, int threshold, const char* dir);

// A snapshot read in pieces of up to 127 characters, appended while the text
// stays within limit characters; a missing file gives an empty text.
std::string read_snapshot(const char* path, std::size_t limit);

// The two alarm categories' rows.
constexpr ReportCategory kCpuAlarmCategory = category(kGroupAlarm, "cpuUtilizations", build_cpu_alarm_document)
                                                 .due_when(cpu_alarm_due)
                                                 .after_added(cpu_alarm_added);
constexpr ReportCategory kMemoryAlarmCategory = category(kGroupAlarm, "memoryUsage", build_memory_alarm_document)
                                                    .due_when(memory_alarm_due)
                                                    .after_added(memory_alarm_added);

}  // namespace telvar

#endif
