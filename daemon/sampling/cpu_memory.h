// SPDX-License-Identifier: MIT
// Memory and CPU watch: the memory sample, the CPU sample and the per-core
// samples of each pass, with their alarm state machines.
#ifndef TELVAR_CPU_MEMORY_H
#define TELVAR_CPU_MEMORY_H

#include "sampling/dev_info.h"

namespace telvar {

// Where the watch writes its samples and snapshots, and where it finds the
// kernel's files. The daemon uses kWatchPaths (/tmp and /proc).
struct WatchPaths {
    const char* dir;
    const char* proc_dir;
};
extern const WatchPaths kWatchPaths;

// Names of the files in WatchPaths::dir. The snapshots are what the alarm
// documents carry.
constexpr const char* kMemSampleName = "meminfo";
constexpr const char* kMemSnapshotName = "ra_meminfo.txt";
constexpr const char* kSlabSnapshotName = "ra_slabinfo.txt";
constexpr const char* kPsSnapshotName = "ra_ps.txt";
constexpr const char* kTopOutputName = "cputest.txt";
constexpr int kCoreCount = 4;

// Alarm states of dev_info.
enum AlarmState { kAlarmNone = 0, kAlarmRaised = 1, kAlarmReported = 2 };

// Consecutive passes above each alarm threshold; they live for the whole run.
struct AlarmRuns {
    int memory;
    int cpu;
};
extern AlarmRuns g_alarm_runs;

// The four /proc/meminfo values the watch uses, in kB (0 when absent).
struct MemInfo {
    long long total;
    long long free;
    long long buffers;
    long long cached;
};

MemInfo parse_meminfo(const char* text);
// Used memory in percent of the total, integer division; 0 without a total.
int memory_used_percent(const MemInfo& m);
// Writes the memory texts, the utilisation and the counters of one sample.
void apply_memory_sample(dev_info* info, const MemInfo& m, int high_percent);

// The whole-device CPU percent of `top`'s summary (the first number after
// "CPU:" on its second line); false when the text holds none.
bool parse_top_cpu(const char* text, double* cpu);
// 100 minus the idle percent of the last line of `mpstat -P n` output, the
// idle column located by the "%idle" header; false when the text holds none.
bool parse_mpstat_busy(const char* text, double* busy);

// One pass of an alarm: counts the pass into the run counter and moves the
// state (0 -> 1 when the counter reaches a multiple of duration / 10 passes,
// 1 -> 2 on the next pass, 2 stays). True on 1 -> 2, when the alarm's
// snapshot files have been reported and are to be removed.
bool alarm_advance(int* state, int* run_counter, bool above, int duration_minutes);

// The "high" percentage of a store key: its integer value, 90 when unset or empty.
int high_percent_setting(const char* key);

// Per-core busy percentages of one pass; present[n] is 0 for a core that gave none.
struct CoreSamples {
    int present[kCoreCount];
    double busy[kCoreCount];
};
void apply_core_samples(dev_info* info, const CoreSamples& s, int high_percent);

// The sampler's steps.
void sample_memory(dev_info* info);
void sample_cpu(dev_info* info);
void sample_cpu_cores(dev_info* info);
void sample_memory_with(dev_info* info, const WatchPaths& paths);
void sample_cpu_with(dev_info* info, const WatchPaths& paths);
void sample_cpu_cores_with(dev_info* info, const WatchPaths& paths);

}  // namespace telvar

#endif
