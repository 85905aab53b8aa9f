// SPDX-License-Identifier: MIT
#include "sampling/cpu_memory.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/commands.h"
#include "base/log.h"
#include "base/own_files.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "config/policy.h"
#include "syscfg.h"

namespace telvar {

const WatchPaths kWatchPaths = {"/tmp", "/proc"};
// Both run counters start at zero and are changed only by alarm_advance. It adds one for each pass
// above the threshold and sets the counter back to zero on any pass below it.
AlarmRuns g_alarm_runs = {0, 0};

namespace {

// high_percent_setting returns this when the store key cannot be read or holds an empty text.
constexpr int kDefaultHighPercent = 90;

void path_in(const char* dir, const char* name, char* out, std::size_t size) {
    vs::format_text(out, size, "%s/%s", dir, name);
}

// For dir "/tmp" and core 2 this gives "/tmp/cpu2_usage". Each core gets its own file, so all
// mpstat runs can finish before any output is read.
void core_file(const char* dir, int core, char* out, std::size_t size) {
    vs::format_text(out, size, "%s/cpu%d_usage", dir, core);
}

// Runs a tool with its output in a file ("tool args >file"), the file opened
// without following a link that someone planted at its fixed path.
void run_into(const char* const argv[], const char* file) {
    vs::SpawnIo io;
    io.stdout_path = file;
    telvar::run_logged(argv, io);
}

// "cat <source> ><target>".
void copy_to(const char* source, const char* target) { cat_into_own_file(source, target); }

// One "Key:<blanks>value kB" line of /proc/meminfo; false when the line is
// not that key or its value is no count.
bool meminfo_value(const char* line, const char* key, long long* value) {
    // The key must be followed by a blank or tab, so a line such as "MemTotal:123" is refused.
    std::size_t k = std::strlen(key);
    if (std::strncmp(line, key, k) != 0 || (line[k] != ' ' && line[k] != '\t')) return false;
    int v = 0;
    // The value is read as an int and then widened into the 64-bit field.
    if (!int_after(line, key, &v)) return false;
    *value = v;
    return true;
}

// Rounds kB to the nearest MB: 1536 kB gives 1.5 + 0.5 = 2, while 1535 kB gives 1.
int to_mb(long long kb) { return static_cast<int>(kb / 1024.0 + 0.5); }

// A whole field that is a percentage from 0 to 100.
bool percent_field(const char* field, double* out) {
    char* end = nullptr;
    double v = std::strtod(field, &end);
    // The whole field must be the number: "97.5" passes, while "97.5%", "nan" and "101" fail.
    if (end == field || *end != '\0' || !std::isfinite(v) || v < 0 || v > 100) return false;
    *out = v;
    return true;
}

}  // namespace

MemInfo parse_meminfo(const char* text) {
    MemInfo m = {0, 0, 0, 0};
    if (text == nullptr) return m;
    char line[128];
    LineReader lines(text);
    while (lines.next(line, sizeof line)) {
        // The keys are tried in turn, and the first match ends the tries for that line. A key that
        // appears twice keeps its later value, and a key that never appears stays 0.
        if (!meminfo_value(line, "MemTotal:", &m.total) && !meminfo_value(line, "MemFree:", &m.free) &&
            !meminfo_value(line, "Buffers:", &m.buffers))
            meminfo_value(line, "Cached:", &m.cached);
    }
    return m;
}

// Example: total 1000, cached 200, buffers 50 and free 150 give (100000 - 20000 - 5000 - 15000) /
// 1000 = 60.
int memory_used_percent(const MemInfo& m) {
    if (m.total <= 0) return 0;
    // 64-bit: the hundredfold totals of a large machine do not fit an int.
    return static_cast<int>((m.total * 100 - m.cached * 100 - m.buffers * 100 - m.free * 100) / m.total);
}

void apply_memory_sample(dev_info* info, const MemInfo& m, int high_percent) {
    long long used = m.total - m.free - m.buffers - m.cached;
    if (used < 0) used = 0;  // inconsistent figures: nothing is in use rather than a negative amount
    if (m.total > 0) {
        // Used MB gets 0.5 added, and the total is first cut to whole MB by integer division.
        // Total 262144 kB and used 131072 kB give (128 + 0.5) / (256 + 0.5), about 50.1 percent.
        double ratio = ((used / 1024.0) + 0.5) / ((m.total / 1024) + 0.5);
        info->mem_util_percent = static_cast<float>(static_cast<float>(ratio) * 100.0);
    } else {
        info->mem_util_percent = 0;
    }
    vs::format_text(info->mem_total, sizeof info->mem_total, "%d", to_mb(m.total));
    // Buffers and cache count as free here; these are the same amounts that were taken off the
    // used figure.
    vs::format_text(info->mem_free, sizeof info->mem_free, "%d", to_mb(m.free + m.buffers + m.cached));
    vs::format_text(info->mem_used, sizeof info->mem_used, "%d", to_mb(used));

    // The used-MB sum and the sample count grow on every sample, so their ratio is the mean used
    // MB over the samples taken.
    info->mem_used_total += static_cast<uint32_t>(to_mb(used));
    info->mem_sample_count += 1;
    trace(" memory_total_used=%u, count=%u\n", info->mem_used_total, info->mem_sample_count);

    // The high check uses the integer percent from memory_used_percent, not the float utilisation
    // above. Only a percent strictly above the setting counts.
    int percent = memory_used_percent(m);
    if (high_percent < percent) {
        info->high_mem_count += 1;
        trace(" total memory=%lld, current memory used=%lld, current memory used percent=%d\n", m.total, used, percent);
        trace(" The memory usage  has reached %d%%, count=%u\n", high_percent, info->high_mem_count);
    }
}

bool parse_top_cpu(const char* text, double* cpu) {
    if (text == nullptr) return false;
    // The first line of the output is skipped; only the second line is examined.
    const char* second = std::strchr(text, '\n');
    if (second == nullptr) return false;
    ++second;
    if (std::strncmp(second, "CPU:", 4) != 0) return false;
    const char* p = second + 4;
    while (*p == ' ' || *p == '\t') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    double v = std::strtod(p, &end);
    // The number must run straight into '%': "CPU:  12.5% usr" gives 12.5, while "CPU: 12.5 %" is
    // refused.
    if (end == p || *end != '%' || !std::isfinite(v) || v < 0 || v > 100) return false;
    *cpu = v;
    return true;
}

bool parse_mpstat_busy(const char* text, double* busy) {
    if (text == nullptr) return false;
    // The last non-blank line is the figure; the nearest "%idle" header above
    // it says which column is idle (a 12-hour clock adds a column).
    const char* data = nullptr;
    std::size_t data_len = 0;
    const char* header = nullptr;
    std::size_t header_len = 0;
    LineReader lines(text);
    const char* p = nullptr;
    std::size_t len = 0;
    // Each new non-blank line makes the previous one a header candidate. When the loop ends, data
    // is the last non-blank line and header is the nearest "%idle" line above it.
    while (lines.next(&p, &len)) {
        if (!is_blank(p, p + len)) {
            if (data != nullptr) {
                bool is_header = false;
                for (const char* q = data; q + 5 <= data + data_len; ++q)
                    if (std::strncmp(q, "%idle", 5) == 0) is_header = true;
                if (is_header) {
                    header = data;
                    header_len = data_len;
                }
            }
            data = p;
            data_len = len;
        }
    }
    if (data == nullptr || header == nullptr) return false;

    constexpr int kMaxFields = 24;
    char hwork[512], dwork[512];
    char* hf[kMaxFields];
    char* df[kMaxFields];
    int hn = split_fields(header, header_len, hwork, sizeof hwork, hf, kMaxFields);
    int dn = split_fields(data, data_len, dwork, sizeof dwork, df, kMaxFields);
    // Header and data must split into the same number of fields, so that the idle column found in
    // the header lines up with the data.
    if (hn <= 0 || dn != hn) return false;
    int idle_at = -1;
    for (int i = 0; i < hn; ++i)
        if (std::strcmp(hf[i], "%idle") == 0) idle_at = i;
    double idle = 0;
    if (idle_at < 0 || !percent_field(df[idle_at], &idle)) return false;
    *busy = 100.0 - idle;
    return true;
}

bool alarm_advance(int* state, int* run_counter, bool above, int duration_minutes) {
    *run_counter = above ? *run_counter + 1 : 0;
    if (*state == kAlarmRaised) {
        *state = kAlarmReported;
        return true;
    }
    // Reported never changes back here, so after one raise this alarm stays quiet for the rest of
    // the run.
    if (*state == kAlarmReported) return false;
    int passes = duration_minutes / 10;  // one pass is ten minutes
    // With a 30-minute duration, passes is 3 and the alarm rises on the third consecutive pass
    // above. A duration under 10 minutes makes passes 0, so the alarm never rises.
    bool raise = duration_minutes != 0 && passes != 0 && *run_counter >= 1 && *run_counter % passes == 0;
    *state = raise ? kAlarmRaised : kAlarmNone;
    return false;
}

int high_percent_setting(const char* key) {
    char buf[32];
    // A nonzero return from syscfg_get is taken as failure. Otherwise leading_int reads the number
    // at the start of the stored text.
    if (syscfg_get(nullptr, key, buf, sizeof buf) != 0 || buf[0] == '\0') return kDefaultHighPercent;
    return leading_int(buf);
}

void apply_core_samples(dev_info* info, const CoreSamples& s, int high_percent) {
    double sum = 0;
    for (int n = 0; n < kCoreCount; ++n) {
        // Presence is cleared on every pass and set only for cores that gave a figure. The sums
        // and counts of absent cores stay as they were.
        info->core_present[n] = 0;
        if (!s.present[n]) continue;
        info->core_usage_sum[n] += s.busy[n];
        info->core_usage_count[n] += 1.0;
        info->core_present[n] = 1;
        sum += s.busy[n];
        trace(" cpu%d_usage: %f count %f\n", n, info->core_usage_sum[n], info->core_usage_count[n]);
    }
    // The divisor is the four cores the report knows, whatever was read.
    double mean = sum * 0.25;
    if (mean > high_percent) {
        info->high_cpu_count += 1;
        trace(" The CPU usage has reached %d%%, current= %.2f count %d\n", high_percent, mean, info->high_cpu_count);
    }
}

void sample_memory_with(dev_info* info, const WatchPaths& paths) {
    char source[256], sample[256];
    path_in(paths.proc_dir, "meminfo", source, sizeof source);
    path_in(paths.dir, kMemSampleName, sample, sizeof sample);
    copy_to(source, sample);
    char text[8192];
    if (read_file_text(sample, text, sizeof text)) {
        // The redirection leaves an empty file when the copy fails: a sample
        // without a total is no sample, not a full memory.
        MemInfo m = parse_meminfo(text);
        if (m.total > 0) apply_memory_sample(info, m, high_percent_setting("aws_high_memory_percent"));
    }
    // The sample file is removed whether or not it could be read.
    unlink(sample);

    // When this pass gave no sample, mem_util_percent still holds the previous pass's value, and
    // that value decides the alarm.
    bool above = info->mem_util_percent > static_cast<float>(g_policy.mem_threshold);
    char meminfo_snap[256], slab_source[256], slab_snap[256], ps_snap[256];
    path_in(paths.dir, kMemSnapshotName, meminfo_snap, sizeof meminfo_snap);
    path_in(paths.proc_dir, "slabinfo", slab_source, sizeof slab_source);
    path_in(paths.dir, kSlabSnapshotName, slab_snap, sizeof slab_snap);
    path_in(paths.dir, kPsSnapshotName, ps_snap, sizeof ps_snap);
    // The snapshots are rewritten on every pass and stay in place between passes. They are deleted
    // only on the pass where alarm_advance moves the alarm from raised to reported.
    copy_to(source, meminfo_snap);
    copy_to(slab_source, slab_snap);
    const char* const ps[] = {"ps", nullptr};
    run_into(ps, ps_snap);

    if (alarm_advance(&info->mem_alarm_state, &g_alarm_runs.memory, above, g_policy.mem_duration)) {
        unlink(meminfo_snap);
        unlink(slab_snap);
        unlink(ps_snap);
    }
}

void sample_cpu_with(dev_info* info, const WatchPaths& paths) {
    double cpu = 0;
    char top_out[256];
    path_in(paths.dir, kTopOutputName, top_out, sizeof top_out);
    const char* const top[] = {"top", "-n", "1", nullptr};
    run_into(top, top_out);
    char text[4096];
    double v = 0;
    // cpu stays 0 when top's output cannot be read or parsed, so such a pass counts as below the
    // threshold and resets the run. info->cpu_usage keeps the last figure read.
    if (read_file_text(top_out, text, sizeof text) && parse_top_cpu(text, &v)) {
        console("CPU usage : %lf\n", v);
        info->cpu_usage = v;
        cpu = v;
    }
    bool above = static_cast<double>(g_policy.cpu_threshold) < cpu;
    if (alarm_advance(&info->cpu_alarm_state, &g_alarm_runs.cpu, above, g_policy.cpu_duration)) unlink(top_out);
}

void sample_cpu_cores_with(dev_info* info, const WatchPaths& paths) {
    char files[kCoreCount][256];
    // The core number is passed to mpstat as text, and each run writes its own file.
    for (int n = 0; n < kCoreCount; ++n) {
        core_file(paths.dir, n, files[n], sizeof files[n]);
        char core[16];
        vs::format_text(core, sizeof core, "%d", n);
        const char* const mpstat[] = {"mpstat", "-P", core, nullptr};
        run_into(mpstat, files[n]);
    }
    CoreSamples s = {};
    for (int n = 0; n < kCoreCount; ++n) {
        char text[4096];
        if (read_file_text(files[n], text, sizeof text) && parse_mpstat_busy(text, &s.busy[n])) s.present[n] = 1;
        // Each core's file is removed after the read, whether it parsed or not.
        unlink(files[n]);
    }
    apply_core_samples(info, s, high_percent_setting("aws_high_cpu_percent"));
}

// The daemon's entry points, bound to the /tmp and /proc paths of kWatchPaths.
void sample_memory(dev_info* info) { sample_memory_with(info, kWatchPaths); }
void sample_cpu(dev_info* info) { sample_cpu_with(info, kWatchPaths); }
void sample_cpu_cores(dev_info* info) { sample_cpu_cores_with(info, kWatchPaths); }

}  // namespace telvar
