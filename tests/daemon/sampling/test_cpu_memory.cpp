// SPDX-License-Identifier: MIT
// Memory and CPU watch: the parsers of /proc/meminfo, top and mpstat, the
// sample bookkeeping, the alarm state machine and the alarm documents.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_doc.h"
#include "config/policy.h"
#include "daemon_fixture.h"
#include "private_mounts.h"
#include "report_helpers.h"
#include "reports/alarm_documents.h"
#include "sampling/cpu_memory.h"
#include "sampling/sampler.h"
#include "sampling/usb_scan.h"
#include "syscfg.h"

using vt::printed;

// Heap allocations made while counting: this program's malloc takes the place
// of the C library's for every library in it. A sanitizer keeps its own.
#if defined(__SANITIZE_ADDRESS__)
#define VANTOR_COUNTS_ALLOCATIONS 0
#else
#define VANTOR_COUNTS_ALLOCATIONS 1
namespace {
// Counting is off outside the measured pass, so allocations made by test setup, gtest or the first
// pass never reach the counter; both globals are atomic because the replacement functions can be
// entered from any thread.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

extern "C" {
// These are the C library's own entry points; the replacements below forward to them instead of
// calling malloc, which would recurse into themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* ptr, std::size_t size);

// Defined with C linkage in the test binary, so every call to malloc in the process lands here.
// Each call is counted while g_counting is set, whatever its size.
void* malloc(std::size_t size) noexcept {
    if (g_counting) ++g_allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    if (g_counting) ++g_allocations;
    return __libc_calloc(count, size);
}
// Every realloc call is counted, including one that shrinks a block. free is not replaced, so
// releases are never counted.
void* realloc(void* ptr, std::size_t size) noexcept {
    if (g_counting) ++g_allocations;
    return __libc_realloc(ptr, size);
}
}  // extern "C"
#endif

namespace {

const auto fresh = vt::fresh_dev_info;

using telvar::dev_info;
using telvar::JsonPtr;
using telvar::MemInfo;

// 262144 kB is 256 MiB. The SwapCached, MemAvailable and Active lines are there so a parser that
// matched keys by prefix or took extra lines would give different figures.
const char* const kMeminfo256 =
    "MemTotal:         262144 kB\n"
    "MemFree:           65536 kB\n"
    "MemAvailable:     120000 kB\n"
    "Buffers:           16384 kB\n"
    "Cached:            49152 kB\n"
    "SwapCached:         9999 kB\n"
    "Active:            80000 kB\n";

// ---- /proc/meminfo ----

TEST(MemorySample, TheQuarterGigabyteExample) {
    MemInfo m = telvar::parse_meminfo(kMeminfo256);
    EXPECT_EQ(262144, m.total);
    EXPECT_EQ(65536, m.free);
    EXPECT_EQ(16384, m.buffers);
    EXPECT_EQ(49152, m.cached);  // not SwapCached
    // Used is total minus free, buffers and cached: 262144 - 65536 - 16384 - 49152 = 131072 kB,
    // and 131072 * 100 / 262144 = 50 in integer arithmetic.
    EXPECT_EQ(50, telvar::memory_used_percent(m));

    auto d = fresh();
    d->mem_used_total = 100;
    d->mem_sample_count = 3;
    // The strings are in MiB: 262144 / 1024 = 256 total. Free counts buffers and cached too:
    // 131072 / 1024 = 128. That leaves 128 used.
    telvar::apply_memory_sample(d.get(), m, 90);
    EXPECT_STREQ("256", d->mem_total);
    EXPECT_STREQ("128", d->mem_free);
    EXPECT_STREQ("128", d->mem_used);
    // The expected float is built step by step the way the sampler rounds it: 128.5 / 256.5 * 100
    // is about 50.097, not the integer 50 from memory_used_percent.
    float want = static_cast<float>(static_cast<float>(128.5 / 256.5) * 100.0);
    EXPECT_FLOAT_EQ(want, d->mem_util_percent);
    EXPECT_NEAR(50.097, d->mem_util_percent, 0.001);
    // The running sum adds this sample's used MiB to what was there: 100 + 128 = 228. The count
    // goes from 3 to 4; 50.097 is not above 90, so no high count.
    EXPECT_EQ(228u, d->mem_used_total);
    EXPECT_EQ(4u, d->mem_sample_count);
    EXPECT_EQ(0u, d->high_mem_count);
}

// The high count compares the integer percentage (50) strictly against the setting. At 50 nothing
// is counted even though the float utilisation is 50.097; at 49 and at 0 one is. The message text
// is matched exactly, double space included.
TEST(MemorySample, HighCountNeedsThePercentageAboveTheHighSetting) {
    struct Case {
        int high;
        unsigned count;
    } cases[] = {{90, 0}, {50, 0}, {49, 1}, {0, 1}};
    for (const auto& c : cases) {
        auto d = fresh();
        testing::internal::CaptureStdout();
        telvar::apply_memory_sample(d.get(), telvar::parse_meminfo(kMeminfo256), c.high);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.count, d->high_mem_count) << c.high;
        if (c.count == 1) {
            EXPECT_NE(std::string::npos,
                      said.find("[telvar] The memory usage  has reached " + std::to_string(c.high) + "%, count=1\n"))
                << said;
        }
    }
}

// A zero total gives a zero percentage instead of a division. The sample is still counted, and 0
// is not above a setting of 0, so no high count.
TEST(MemorySample, NoTotalIsNoPercentageAndNoHighCount) {
    MemInfo m = telvar::parse_meminfo("MemTotal: 0 kB\nMemFree: 0 kB\nBuffers: 0 kB\nCached: 0 kB\n");
    EXPECT_EQ(0, telvar::memory_used_percent(m));
    auto d = fresh();
    telvar::apply_memory_sample(d.get(), m, 0);
    EXPECT_EQ(0u, d->high_mem_count);
    EXPECT_EQ(0.0f, d->mem_util_percent);
    EXPECT_STREQ("0", d->mem_total);
    EXPECT_EQ(1u, d->mem_sample_count);
}

// Free alone exceeds the total here. Used is clamped to 0, so neither the string nor the running
// sum can go negative or wrap.
TEST(MemorySample, InconsistentFiguresNeverCountNegativeMemory) {
    // Free + buffers + cached above the total.
    MemInfo m = telvar::parse_meminfo("MemTotal: 1024 kB\nMemFree: 2048 kB\nBuffers: 0 kB\nCached: 0 kB\n");
    auto d = fresh();
    telvar::apply_memory_sample(d.get(), m, 90);
    EXPECT_STREQ("0", d->mem_used);
    EXPECT_EQ(0u, d->mem_used_total);
}

// A key must start the line and be followed by at least one blank or tab, then a non-negative
// number that fits an int; the unit is optional. A line that fails leaves its field at 0.
// 3000000000 is above 2147483647, so it is refused like the twenty-digit value.
TEST(MemorySample, LinesThatAreNotTheFourValues) {
    struct Case {
        const char* text;
        long long total, free;
    } cases[] = {
        {"MemTotal:\t\t1000 kB\nMemFree: 10 kB\n", 1000, 10},
        {"MemTotal: 1000\n", 1000, 0},                  // no unit: still the number
        {"MemTotal:1000 kB\n", 0, 0},                   // no blank after the key
        {" MemTotal: 1000 kB\n", 0, 0},                 // key not at the line start
        {"MemTotal: abc kB\n", 0, 0},                   // no number
        {"MemTotal: -5 kB\n", 0, 0},                    // no count
        {"MemTotal: 99999999999999999999 kB\n", 0, 0},  // beyond any int
        {"MemTotal: 3000000000 kB\n", 0, 0},
        {"", 0, 0},
        {"MemFree: 7 kB", 0, 7},  // last line without a newline
    };
    for (const auto& c : cases) {
        MemInfo m = telvar::parse_meminfo(c.text);
        EXPECT_EQ(c.total, m.total) << c.text;
        EXPECT_EQ(c.free, m.free) << c.text;
    }
}

// The struct order is total, free, buffers, cached. 25165824 * 100 = 2516582400 exceeds
// 2147483647, yet the result must still be (25165824 - 12582912) / 25165824 = 50%.
TEST(MemorySample, LargeMachinesDoNotOverflowThePercentage) {
    // 24 GiB: the hundredfold total is beyond a 32-bit int.
    MemInfo m = {25165824, 12582912, 0, 0};
    EXPECT_EQ(50, telvar::memory_used_percent(m));
}

// ---- top ----

const char* const kBusyboxTop =
    "\x1b[H\x1b[JMem: 177292K used, 229106K free, 1212K shrd, 21325K buff, 90081K cached\n"
    "CPU:  12% usr   5% sys   0% nic  83% idle   0% io   0% irq   0% sirq\n"
    "Load average: 1.60 1.41 0.85 3/138 1995\n"
    "  PID  PPID USER     STAT   VSZ %VSZ %CPU COMMAND\n"
    "  950   929 root     S    88424   0%   0% /usr/sbin/telvar\n";

// The second line must begin with "CPU:". Its first number must be followed by '%' and lie between
// 0 and 100; decimals are accepted. Missing '%', a negative, 250, overflow, nan and other layouts
// are refused.
TEST(TopParser, TakesTheFirstNumberOfTheSecondLine) {
    struct Case {
        const char* text;
        bool ok;
        double cpu;
    } cases[] = {
        {kBusyboxTop, true, 12},
        {"Mem: 1K used\nCPU:  0.5% usr  1.0% sys\n", true, 0.5},  // decimals build
        {"Mem: 1K used\nCPU:100% usr\n", true, 100},
        {"Mem: 1K used\nCPU:  12% usr", true, 12},
        {"CPU:  12% usr\nMem: 1K used\n", false, 0},  // the summary must be the second line
        {"Mem: 1K used\n", false, 0},
        {"", false, 0},
        {"Mem: 1K used\nCPU:  abc% usr\n", false, 0},
        {"Mem: 1K used\nCPU:  -3% usr\n", false, 0},
        {"Mem: 1K used\nCPU:  250% usr\n", false, 0},
        {"Mem: 1K used\nCPU:  12 usr\n", false, 0},
        {"Mem: 1K used\nCPU:  1e999% usr\n", false, 0},
        {"Mem: 1K used\nCPU:  nan% usr\n", false, 0},
        {"Mem: 1K used\nCPU:\n", false, 0},
        // procps top: another layout, no figure
        {"top - 10:00:00 up 1 day\nTasks: 100 total\n%Cpu(s):  1.0 us\n", false, 0},
    };
    for (const auto& c : cases) {
        // The -1 sentinel shows the output is left untouched whenever the parser reports failure.
        double cpu = -1;
        EXPECT_EQ(c.ok, telvar::parse_top_cpu(c.text, &cpu)) << c.text;
        if (c.ok) EXPECT_DOUBLE_EQ(c.cpu, cpu) << c.text;
        else EXPECT_EQ(-1, cpu) << c.text;
    }
    // A 5000-digit figure must be refused outright, not read as a huge value or cut to a prefix.
    std::string huge = "Mem: x\nCPU:  " + std::string(5000, '9') + "% usr\n";
    double cpu = -1;
    EXPECT_FALSE(telvar::parse_top_cpu(huge.c_str(), &cpu));
}

// ---- mpstat ----

const char* const kMpstatSinceBoot =
    "Linux 6.1.0 (router) \t12/12/26 \t_armv7l_\t(4 CPU)\n"
    "\n"
    "05:29:39     CPU    %usr   %nice    %sys %iowait    %irq   %soft  %steal  %guest  %gnice   %idle\n"
    "05:29:39       0   20.34    0.00    2.32    0.14    0.00    0.02    0.10    0.00    0.00   77.07\n";

const char* const kMpstatInterval =
    "Linux 6.1.0 (router) \t12/12/26 \t_armv7l_\t(4 CPU)\n"
    "\n"
    "05:29:38     CPU    %usr   %nice    %sys %iowait    %irq   %soft  %steal  %guest  %gnice   %idle\n"
    "05:29:39       1    0.00    0.00    1.01    0.00    0.00    0.00    0.00    0.00    0.00   98.99\n"
    "\n"
    "Average:     CPU    %usr   %nice    %sys %iowait    %irq   %soft  %steal  %guest  %gnice   %idle\n"
    "Average:       1   10.00    0.00    1.00    0.00    0.00    0.00    0.00    0.00    0.00   89.00\n";

const char* const kMpstatTwelveHour =
    "Linux 6.1.0 (router) \t12/12/26 \t_armv7l_\t(4 CPU)\n"
    "\n"
    "05:29:39 AM  CPU    %usr   %nice    %sys %iowait    %irq   %soft  %steal  %guest  %gnice   %idle\n"
    "05:29:39 AM    2   30.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00   70.00\n";

const char* const kMpstatOld =  // older sysstat: fewer columns, idle still last
    "Linux 2.6.36 (router) \t01/01/70\n"
    "\n"
    "00:00:10     CPU   %user   %nice    %sys %iowait    %irq   %soft  %steal   %idle    intr/s\n"
    "00:00:10       3    5.00    0.00    5.00    0.00    0.00    0.00    0.00   90.00     12.00\n";

// The figure comes from the last non-empty line, in the column under "%idle" of the header before
// it, and busy is 100 minus that value. So the "AM" column of the twelve-hour layout and the
// trailing intr/s column of the old layout do not shift the reading: 100 - 90 = 10. For the
// interval output, the Average line gives 100 - 89 = 11.
TEST(MpstatParser, BusyIsAHundredMinusTheIdleColumn) {
    struct Case {
        const char* text;
        bool ok;
        double busy;
    } cases[] = {
        {kMpstatSinceBoot, true, 100 - 77.07},
        {kMpstatInterval, true, 11},
        {kMpstatTwelveHour, true, 30},
        {kMpstatOld, true, 10},
        {"", false, 0},
        {"Not that many processors!\n", false, 0},
        // Header only: the last line is no figure.
        {"Linux\n\n05:29:38     CPU    %usr   %idle\n", false, 0},
        // A data line whose columns do not match the header.
        {"05:29:38     CPU    %usr   %idle\n05:29:39       0   20.34\n", false, 0},
        {"05:29:38     CPU    %usr   %idle\n05:29:39       0   20.34   abc\n", false, 0},
        {"05:29:38     CPU    %usr   %idle\n05:29:39       0   20.34   150.0\n", false, 0},
        {"05:29:38     CPU    %usr   %idle\n05:29:39       0   20.34   -1\n", false, 0},
        {"05:29:38     CPU    %usr   %idle\n05:29:39       0   20.34   77,07\n", false, 0},
        // No header at all: the twelfth column is not trusted.
        {"05:29:39       0   20.34    0.00    2.32    0.14    0.00    0.02    0.10    0.00    0.00   77.07\n", false,
         0},
        {"05:29:38     CPU    %usr   %idle\n05:29:39       0   0.00   100.00\n\n\n", true, 0},
    };
    // Each case either yields a busy figure within 1e-9 or fails with the sentinel left at -1.
    // Failures cover a column count that differs from the header, a non-number, a comma decimal, a
    // value outside 0..100 and a missing header.
    for (const auto& c : cases) {
        double busy = -1;
        EXPECT_EQ(c.ok, telvar::parse_mpstat_busy(c.text, &busy)) << c.text;
        if (c.ok) EXPECT_NEAR(c.busy, busy, 1e-9) << c.text;
        else EXPECT_EQ(-1, busy) << c.text;
    }
}

// A 600-digit field and a 40-field line are both refused rather than truncated, so the parser's
// line and field bounds fail closed.
TEST(MpstatParser, OverLongLinesAndManyFieldsAreNoFigure) {
    std::string wide = "05:29:38     CPU    %idle\n05:29:39       0   " + std::string(600, '1') + "\n";
    std::string many = "T CPU %idle\n";
    for (int i = 0; i < 40; ++i) many += "1 ";
    many += "\n";
    for (const std::string& text : {wide, many}) {
        double busy = -1;
        EXPECT_FALSE(telvar::parse_mpstat_busy(text.c_str(), &busy));
    }
}

// ---- alarm state machine ----

TEST(AlarmStateMachine, StatesPerPassForEachDuration) {
    // Each pass is ten minutes of duration, and alarm_advance needs duration / 10 consecutive
    // passes above the threshold to move from none (0) to raised (1): 20 needs two, 15 needs one,
    // 5 and 0 need none and so never raise. The pass after raised always moves to reported (2) and
    // reports removal of the snapshots; reported then stays put.
    struct Case {
        int duration;
        const char* loads;    // one character per pass: '1' above the threshold
        const char* states;   // the state after each pass
        const char* removes;  // '1' where the snapshots are removed
    } cases[] = {
        {10, "0110111", "0122222", "0010000"},
        {30, "1101111", "0000012", "0000001"},
        {30, "111", "001", "000"},
        {20, "0101011", "0000001", "0000000"},
        {15, "1", "1", "0"},  // a quarter hour is one pass
        {0, "1111111", "0000000", "0000000"},
        {5, "1111", "0000", "0000"},  // below one pass (not produced by the policy)
    };
    // state and run start at zero for each case, as a fresh sampler's would.
    for (const auto& c : cases) {
        int state = 0, run = 0;
        std::string states, removes;
        for (const char* l = c.loads; *l != '\0'; ++l) {
            bool removed = telvar::alarm_advance(&state, &run, *l == '1', c.duration);
            states += static_cast<char>('0' + state);
            removes += removed ? '1' : '0';
        }
        EXPECT_EQ(c.states, states) << c.duration << " " << c.loads;
        EXPECT_EQ(c.removes, removes) << c.duration << " " << c.loads;
    }
}

// Even in the reported state the run counter keeps counting: two passes above make it 2, and one
// pass below resets it to 0 without leaving reported.
TEST(AlarmStateMachine, RunCounterCountsConsecutivePassesOnly) {
    int state = telvar::kAlarmReported, run = 0;
    telvar::alarm_advance(&state, &run, true, 10);
    telvar::alarm_advance(&state, &run, true, 10);
    EXPECT_EQ(2, run);
    telvar::alarm_advance(&state, &run, false, 10);
    EXPECT_EQ(0, run);
    EXPECT_EQ(telvar::kAlarmReported, state);
}

// ---- per-core samples ----

TEST(CoreSamples, MeanDividesByFourWhateverWasRead) {
    // The mean adds all four usage slots and divides by 4, read or not, and must be strictly above
    // the setting. {10,20,30,40} gives 25, counted at 24 but not 25. {10,20,0,0} gives 30 / 4 =
    // 7.5, counted at 7 but not 8.
    struct Case {
        telvar::CoreSamples s;
        int high;
        int high_count;
    } cases[] = {
        {{{1, 1, 1, 1}, {10, 20, 30, 40}}, 24, 1},                                          // mean 25
        {{{1, 1, 1, 1}, {10, 20, 30, 40}}, 25, 0}, {{{1, 1, 0, 0}, {10, 20, 0, 0}}, 7, 1},  // mean 7.5
        {{{1, 1, 0, 0}, {10, 20, 0, 0}}, 8, 0},    {{{0, 0, 0, 0}, {0, 0, 0, 0}}, 0, 0},
    };
    for (const auto& c : cases) {
        auto d = fresh();
        testing::internal::CaptureStdout();
        telvar::apply_core_samples(d.get(), c.s, c.high);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.high_count, d->high_cpu_count) << c.high;
    }
}

// Only present slots add to the sums and counts. Core 0 gets 10 + 30 = 40 over 2 readings; the 99s
// of absent slots are ignored; core 3's reading of 0 still counts. core_present reflects only the
// latest pass, so core 1 is 0 after the second call.
TEST(CoreSamples, SumsAndCountsGrowPresenceIsPerPass) {
    auto d = fresh();
    testing::internal::CaptureStdout();
    telvar::apply_core_samples(d.get(), {{1, 1, 0, 1}, {10, 20, 99, 40}}, 90);
    telvar::apply_core_samples(d.get(), {{1, 0, 0, 1}, {30, 99, 99, 0}}, 90);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(40, d->core_usage_sum[0]);
    EXPECT_DOUBLE_EQ(2, d->core_usage_count[0]);
    EXPECT_DOUBLE_EQ(20, d->core_usage_sum[1]);
    EXPECT_DOUBLE_EQ(1, d->core_usage_count[1]);
    EXPECT_DOUBLE_EQ(0, d->core_usage_count[2]);
    EXPECT_DOUBLE_EQ(40, d->core_usage_sum[3]);
    EXPECT_DOUBLE_EQ(2, d->core_usage_count[3]);
    EXPECT_EQ(1, d->core_present[0]);
    EXPECT_EQ(0, d->core_present[1]);
    EXPECT_EQ(0, d->core_present[2]);
    EXPECT_EQ(1, d->core_present[3]);
    EXPECT_NE(std::string::npos, said.find("[telvar] cpu0_usage: 40.000000 count 2.000000\n")) << said;
}

// ---- the steps against files and tools ----

class WatchSteps : public vt::DaemonFixture {
protected:
    // Each test gets its own tmp, proc and bin directories, with meminfo and slabinfo already
    // written, so the *_with steps never touch the real /tmp or /proc.
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        ASSERT_EQ(0, mkdir(dir.file("tmp").c_str(), 0755));
        ASSERT_EQ(0, mkdir(dir.file("proc").c_str(), 0755));
        ASSERT_EQ(0, mkdir(dir.file("bin").c_str(), 0755));
        vt::write_file(dir.file("proc/meminfo"), kMeminfo256);
        vt::write_file(dir.file("proc/slabinfo"), "slabinfo - version: 2.1\n");
        tmp = dir.file("tmp");
        proc = dir.file("proc");
        // paths keeps c_str pointers into the tmp and proc members, so those strings must not be
        // reassigned while paths is in use.
        paths = {tmp.c_str(), proc.c_str()};
        // Tests change g_policy and PATH freely; both are saved here and restored in TearDown.
        saved_policy = telvar::g_policy;
        vt::reset_daemon_state();
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        telvar::g_policy = saved_policy;
        setenv("PATH", old_path.c_str(), 1);
    }
    // Puts a tool of this test first on PATH.
    void fake_tool(const std::string& name, const std::string& script) {
        std::string path = dir.file("bin/" + name);
        vt::write_file(path, "#!/bin/sh\n" + script);
        chmod(path.c_str(), 0755);
        // PATH is rebuilt from the saved value on every call, so repeated fakes never stack the
        // bin directory twice.
        setenv("PATH", (dir.file("bin") + ":" + old_path).c_str(), 1);
    }
    bool exists(const char* name) { return vt::file_exists(tmp + "/" + name); }

    std::string tmp, proc, old_path;
    telvar::WatchPaths paths{};
    telvar::Policy saved_policy{};
};

// 50% is above 40, and 20 minutes is two passes. The first pass writes the meminfo, slabinfo and
// ps snapshots and leaves no sample file behind. The second raises the alarm and keeps the
// snapshots; the third moves to reported and deletes all three. ps is not faked here, so the ps
// snapshot comes from the real tool.
TEST_F(WatchSteps, MemoryPassesRaiseTheAlarmThenRemoveItsSnapshots) {
    telvar::g_policy.mem_threshold = 40;
    telvar::g_policy.mem_duration = 20;  // two passes
    auto d = fresh();
    testing::internal::CaptureStdout();
    telvar::sample_memory_with(d.get(), paths);
    EXPECT_STREQ("256", d->mem_total);
    EXPECT_FALSE(exists(telvar::kMemSampleName));
    EXPECT_EQ(kMeminfo256, vt::read_file(tmp + "/" + telvar::kMemSnapshotName));
    EXPECT_EQ("slabinfo - version: 2.1\n", vt::read_file(tmp + "/" + telvar::kSlabSnapshotName));
    EXPECT_NE(std::string::npos, vt::read_file(tmp + "/" + telvar::kPsSnapshotName).find("PID"));
    EXPECT_EQ(telvar::kAlarmNone, d->mem_alarm_state);

    telvar::sample_memory_with(d.get(), paths);
    EXPECT_EQ(telvar::kAlarmRaised, d->mem_alarm_state);
    EXPECT_TRUE(exists(telvar::kMemSnapshotName));  // the alarm document reads them in this pass

    telvar::sample_memory_with(d.get(), paths);
    EXPECT_EQ(telvar::kAlarmReported, d->mem_alarm_state);
    EXPECT_FALSE(exists(telvar::kMemSnapshotName));
    EXPECT_FALSE(exists(telvar::kSlabSnapshotName));
    EXPECT_FALSE(exists(telvar::kPsSnapshotName));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(3u, d->mem_sample_count);
}

// With meminfo gone, the MiB strings keep their old values and the sample count stays 0. The alarm
// still advances on the previous utilisation, 55 above 40, and one pass is enough for a duration
// of 10.
TEST_F(WatchSteps, UnreadableMeminfoKeepsTheFieldsAndComparesTheLastPercentage) {
    telvar::g_policy.mem_threshold = 40;
    telvar::g_policy.mem_duration = 10;
    // Missing, so the copy leaves an empty sample behind.
    unlink(dir.file("proc/meminfo").c_str());
    auto d = fresh();
    d->mem_util_percent = 55;
    std::strcpy(d->mem_total, "512");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    telvar::sample_memory_with(d.get(), paths);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ("512", d->mem_total);
    EXPECT_EQ(0u, d->mem_sample_count);
    EXPECT_EQ(telvar::kAlarmRaised, d->mem_alarm_state);
}

// The faked top prints the captured output. 12 is above 10, and duration 10 is one pass, so the
// alarm is raised at once and the output file is kept for the document.
TEST_F(WatchSteps, CpuSampleFromTopAndItsAlarm) {
    vt::write_file(dir.file("top.out"), kBusyboxTop);
    fake_tool("top", "cat '" + dir.file("top.out") + "'\n");
    telvar::g_policy.cpu_threshold = 10;
    telvar::g_policy.cpu_duration = 10;
    auto d = fresh();
    testing::internal::CaptureStdout();
    telvar::sample_cpu_with(d.get(), paths);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(12, d->cpu_usage);
    EXPECT_NE(std::string::npos, said.find("CPU usage : 12.000000\n")) << said;
    EXPECT_EQ(telvar::kAlarmRaised, d->cpu_alarm_state);
    EXPECT_EQ(kBusyboxTop, vt::read_file(tmp + "/" + telvar::kTopOutputName));

    // The tool now says nothing useful: the last figure stays, the run resets.
    fake_tool("top", "echo garbage\n");
    // A figure that cannot be parsed leaves cpu_usage at 12 but counts as a pass below the
    // threshold, so the run drops to 0. The raised state still moves on to reported, and the
    // output file is removed.
    telvar::sample_cpu_with(d.get(), paths);
    EXPECT_DOUBLE_EQ(12, d->cpu_usage);
    EXPECT_EQ(0, telvar::g_alarm_runs.cpu);
    EXPECT_EQ(telvar::kAlarmReported, d->cpu_alarm_state);
    EXPECT_FALSE(exists(telvar::kTopOutputName));
}

// The fake answers by its second argument, which is the core number the sampler passes. Core 1's
// header-only output is no figure, so its preset presence is cleared. Each reading is 100 - idle,
// so core 0 gives 10 and core 2 gives 30. The per-core output files must be gone afterwards.
TEST_F(WatchSteps, CoresFromMpstatFilesRemoved) {
    // Cores 0 and 2 answer; 1 prints only its header, 3 does not exist.
    fake_tool("mpstat",
              "case \"$2\" in\n"
              "0) printf '%s\\n' 'h CPU %usr %idle' 't 0 10.00 90.00' ;;\n"
              "1) printf '%s\\n' 'h CPU %usr %idle' ;;\n"
              "2) printf '%s\\n' 'h CPU %usr %idle' 't 2 30.00 70.00' ;;\n"
              "*) echo 'Not that many processors!' >&2; exit 1 ;;\n"
              "esac\n");
    auto d = fresh();
    d->core_present[1] = 1;
    testing::internal::CaptureStdout();
    telvar::sample_cpu_cores_with(d.get(), paths);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, d->core_present[0]);
    EXPECT_EQ(0, d->core_present[1]);
    EXPECT_EQ(1, d->core_present[2]);
    EXPECT_EQ(0, d->core_present[3]);
    EXPECT_NEAR(10, d->core_usage_sum[0], 1e-9);
    EXPECT_NEAR(30, d->core_usage_sum[2], 1e-9);
    for (int n = 0; n < 4; ++n) EXPECT_FALSE(exists(("cpu" + std::to_string(n) + "_usage").c_str())) << n;
}

// With a real mpstat, exactly the configured processors among the first four must report, each
// within 0..100.
TEST_F(WatchSteps, RealMpstatGivesTheCoresOfThisMachine) {
    if (vt::run_command("command -v mpstat").status != 0) GTEST_SKIP() << "no mpstat";
    long cores = sysconf(_SC_NPROCESSORS_CONF);
    auto d = fresh();
    testing::internal::CaptureStdout();
    telvar::sample_cpu_cores_with(d.get(), paths);
    testing::internal::GetCapturedStdout();
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(n < cores ? 1 : 0, d->core_present[n]) << n;
        if (d->core_present[n] == 1) {
            EXPECT_GE(d->core_usage_sum[n], 0);
            EXPECT_LE(d->core_usage_sum[n], 100);
        }
    }
}

// The sampler reads /proc, the tools' output and the files of other programs
// into buffers of its own: once a pass has run, the next makes no heap
// allocation (the programs it starts make their own).
TEST_F(WatchSteps, StepsOfAPassMakeNoHeapAllocation) {
#if !VANTOR_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer's allocator cannot be counted here";
#else
    vt::write_file(dir.file("top.out"), kBusyboxTop);
    fake_tool("top", "cat '" + dir.file("top.out") + "'\n");
    fake_tool("mpstat", "printf '%s\\n' 'h CPU %usr %idle' 't 0 10.00 90.00'\n");
    fake_tool("ps", "echo '  PID USER       VSZ STAT COMMAND'\n");
    // Keys and values longer than a short string's own room, escapes too.
    vt::write_file(dir.file("loc"),
                   "{\"_type\": \"location\", \"continentNameInFull\": \"North America, the continent\","
                   " \"timeZone\": \"America/Argentina/Buenos_Aires\", \"city\": \"Springfield\","
                   " \"isp\": \"A \\\"quoted\\\" Network Service Provider \\u00fc\"}");
    vt::write_file(dir.file("usb"),
                   "T:  Bus=01 Lev=01 Prnt=01 Port=00\nS:  SerialNumber=ABC\nI:  Driver=usb-storage\n");
    // Only the kernel list and its copy are given; the other two paths stay null.
    telvar::UsbPaths usb = {nullptr, nullptr, nullptr, nullptr};
    std::string usb_list = dir.file("usb"), usb_copy = tmp + "/usb_copy", location = dir.file("loc");
    usb.kernel_list = usb_list.c_str();
    usb.list_copy = usb_copy.c_str();
    // The setting is written before counting starts.
    syscfg_set(nullptr, "aws_high_memory_percent", "95");
    auto d = fresh();
    auto pass = [&] {
        telvar::sample_memory_with(d.get(), paths);
        telvar::sample_cpu_with(d.get(), paths);
        telvar::sample_cpu_cores_with(d.get(), paths);
        telvar::read_wan_location(location.c_str(), d.get());
        // Static storage keeps the test's own buffer out of the count.
        static char list[telvar::kUsbListCap + 1];
        telvar::read_usb_device_list(usb, list, sizeof list);
    };
    testing::internal::CaptureStdout();
    // The first pass is uncounted, so buffers the process keeps after it may be allocated there.
    pass();  // the first pass may set up what the process keeps
    // The counter is reset and then enabled, so only the second pass is measured. The figures
    // checked afterwards show that pass really did the work: two memory samples, 12% CPU, core 0
    // present and the location fields read.
    g_allocations = 0;
    g_counting = true;
    pass();
    g_counting = false;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, g_allocations.load());
    EXPECT_EQ(2u, d->mem_sample_count);
    EXPECT_DOUBLE_EQ(12, d->cpu_usage);
    EXPECT_EQ(1, d->core_present[0]);
    EXPECT_STREQ("Springfield", d->wan_city);
    EXPECT_STREQ("America/Argentina/Buenos_Aires", d->wan_time_zone);
    EXPECT_EQ(vt::read_file(usb_list), vt::read_file(usb_copy));
#endif
}

// An unset or empty setting gives 90 and a number is taken as is, but a non-numeric value gives 0
// rather than the default.
TEST_F(WatchSteps, HighPercentSettingsDefaultToNinety) {
    EXPECT_EQ(90, telvar::high_percent_setting("aws_high_cpu_percent"));
    syscfg_set(nullptr, "aws_high_cpu_percent", "");
    EXPECT_EQ(90, telvar::high_percent_setting("aws_high_cpu_percent"));
    syscfg_set(nullptr, "aws_high_cpu_percent", "75");
    EXPECT_EQ(75, telvar::high_percent_setting("aws_high_cpu_percent"));
    syscfg_set(nullptr, "aws_high_cpu_percent", "abc");
    EXPECT_EQ(0, telvar::high_percent_setting("aws_high_cpu_percent"));
}

// ---- alarm documents ----

TEST_F(WatchSteps, MemoryAlarmDocument) {
    vt::write_file(tmp + "/" + telvar::kMemSnapshotName, "MemTotal: 1 kB\n");
    vt::write_file(tmp + "/" + telvar::kPsSnapshotName, "PID \"x\"\n");
    auto d = fresh();
    std::strcpy(d->mem_total, "256");
    std::strcpy(d->mem_free, "128");
    std::strcpy(d->mem_used, "128abc");
    d->mem_util_percent = 50.097f;
    // The used string "128abc" comes out as the number 128 from its leading digits. Utilisation is
    // printed to two decimals (50.097 as "50.10%"). A missing slabinfo snapshot becomes an empty
    // string, and quotes in the ps log are escaped.
    JsonPtr doc(telvar::memory_alarm_document(d.get(), 80, tmp.c_str()));
    ASSERT_TRUE(doc);
    EXPECT_EQ(R"({"memoryUtilizationsAlarm":{"alarmReason":"Router's memory utilizations are too high"},)"
              R"("memoryInfo":{"memoryTotal":256,"memoryFree":128,"memoryUsed":128,"memoryUtilization":"50.10%",)"
              R"("memoryThreshold":"80%","meminfoLog":"MemTotal: 1 kB\n","slabinfoLog":"","psLog":"PID \"x\"\n"}})",
              printed(doc.get()));
}

TEST_F(WatchSteps, CpuAlarmDocument) {
    vt::write_file(tmp + "/" + telvar::kTopOutputName, "CPU: 95%\n");
    auto d = fresh();
    d->cpu_usage = 95.456;
    // 95.456 is printed with two decimals as "95.46%", and the threshold as a whole percentage.
    JsonPtr doc(telvar::cpu_alarm_document(d.get(), 90, tmp.c_str()));
    ASSERT_TRUE(doc);
    EXPECT_EQ(R"({"cpuUtilizationsAlarm":{"alarmReason":"Router's CPU utilizations exceeded threshold"},)"
              R"("cpuInfo":{"cpuUtilizationsCurrent":"95.46%","cpuUtilizationsThresholdHigh":"90%",)"
              R"("topLog":"CPU: 95%\n"}})",
              printed(doc.get()));
}

// A snapshot is read in pieces that end at a newline or after 127 characters, and reading stops
// before a piece that would pass the limit. With 100-character lines, 102 fit (10200) and 103
// would be 10300. A single long line fits 80 pieces (10160), while 81 would be 10287; 10239
// characters are 80 pieces plus 79 and all fit.
TEST_F(WatchSteps, SnapshotsStopAtAPieceBoundaryWithinTheLimit) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t want;
    } cases[] = {
        // 20000 characters in lines of 100: 102 whole lines fit 10239.
        {[] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += std::string(99, 'a' + i % 26) + "\n";
             return s;
         }(),
         telvar::kMemoryLogLimit, 10200},
        // One line of 20000: pieces of 127 characters, 80 of them fit.
        {std::string(20000, 'x'), telvar::kMemoryLogLimit, 80 * 127},
        {std::string(20000, 'x'), telvar::kCpuLogLimit, 64 * 127},
        {"short\n", telvar::kCpuLogLimit, 6},
        {std::string(10239, 'y'), telvar::kMemoryLogLimit, 10239},
    };
    for (const auto& c : cases) {
        std::string path = tmp + "/snap";
        vt::write_file(path, c.text);
        std::string got = telvar::read_snapshot(path.c_str(), c.limit);
        EXPECT_EQ(c.want, got.size()) << c.limit;
        EXPECT_EQ(c.text.substr(0, c.want), got);
    }
    // A missing file reads as an empty string, not an error.
    EXPECT_EQ("", telvar::read_snapshot((tmp + "/missing").c_str(), telvar::kCpuLogLimit));
}

// A local user plants links at the fixed snapshot and sample paths: the tools'
// output goes nowhere near the link targets, and the alarm documents never
// carry what a link points to.
TEST_F(WatchSteps, PlantedLinksAreNeitherWrittenNorRead) {
    // Every fixed name in tmp is a link to the victim before any step runs. Afterwards the victim
    // must be unchanged and neither document may contain its text. Core 0's output file is
    // refused, so that core reads as absent even though the fake mpstat answered.
    std::string victim = dir.file("victim");
    vt::write_file(victim, "root's secret\n");
    for (const char* name : {telvar::kTopOutputName, telvar::kMemSnapshotName, telvar::kSlabSnapshotName,
                             telvar::kPsSnapshotName, telvar::kMemSampleName, "cpu0_usage"})
        ASSERT_EQ(0, symlink(victim.c_str(), (tmp + "/" + name).c_str())) << name;
    fake_tool("top", "echo 'Mem: 1K used'; echo 'CPU:  50% usr'\n");
    fake_tool("mpstat", "printf '%s\\n' 'h CPU %usr %idle' 't 0 10.00 90.00'\n");
    auto d = fresh();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    telvar::sample_memory_with(d.get(), paths);
    telvar::sample_cpu_with(d.get(), paths);
    telvar::sample_cpu_cores_with(d.get(), paths);
    JsonPtr cpu(telvar::cpu_alarm_document(d.get(), 90, tmp.c_str()));
    JsonPtr mem(telvar::memory_alarm_document(d.get(), 90, tmp.c_str()));
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("root's secret\n", vt::read_file(victim));
    EXPECT_EQ(std::string::npos, printed(cpu.get()).find("secret"));
    EXPECT_EQ(std::string::npos, printed(mem.get()).find("secret"));
    EXPECT_EQ(0, d->core_present[0]);  // its file was refused
}

// The body runs with a private /tmp. A link at the CPU marker's path must not carry the write into
// its target, and the memory marker must hold "1\n". Each failure appends to the returned string,
// so an empty result means both held; without a private mount namespace the test is skipped.
TEST(AlarmMarkers, WrittenWithoutFollowingAPlantedLink) {
    std::string out;
    bool ran = vt::run_in_private_mounts(
        vt::kPrivateTmp,
        []() -> std::string {
            vt::write_file("/tmp/victim", "keep");
            symlink("/tmp/victim", "/tmp/ra_cpu_alarm");
            telvar::cpu_alarm_added();
            telvar::memory_alarm_added();
            std::string r;
            if (vt::read_file("/tmp/victim") != "keep") r += "written through the link; ";
            if (vt::read_file("/tmp/ra_memory_alarm") != "1\n") r += "no memory marker; ";
            return r;
        },
        out);
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("", out);
}

}  // namespace
