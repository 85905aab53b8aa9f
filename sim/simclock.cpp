// SPDX-License-Identifier: MIT
// Preload library of the router simulator: runs every process of the
// simulated router on one virtual clock.
//
// Sleeps return at once and move the shared clock forward; the time calls and
// sysinfo's uptime read it. Inside the daemon under test (the process whose
// name is SIMCLOCK_DAEMON), a sleep of SIMCLOCK_PASS_MIN seconds or more made
// by the main thread ends a pass: the library reports it to the runner on
// SIMCLOCK_REQ and waits for a line on SIMCLOCK_ACK before returning, so the
// runner can change the router between passes and stop after the last one.
//
// For the benchmark it also counts the processes the daemon starts, directly
// or through a shell, and adds up the CPU time they used when they end.
//
// Without a usable SIMCLOCK_FILE every call goes straight to the C library.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "simclock_state.h"

extern "C" unsigned long long simalloc_count() __attribute__((weak));

namespace {

simclock::State* g_state = nullptr;

// The C library's own function of the same name as ours.
template <typename Fn>
Fn real_fn(Fn& cache, const char* name) {
    if (cache == nullptr) cache = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    return cache;
}
#define REAL(name) real_fn(g_real_##name, #name)

// With a 64-bit time_t on a 32-bit target (_TIME_BITS=64) the C library's
// headers name its time64 entry points, and so do our definitions below; the
// old 32-bit names are covered at the end of this file.
#if defined(__USE_TIME_BITS64)
#define TIME_SYMBOL(plain, time64) time64
#else
#define TIME_SYMBOL(plain, time64) plain
#endif
#define REAL_TIME(name, time64) real_fn(g_real_##name, TIME_SYMBOL(#name, time64))

decltype(&::clock_gettime) g_real_clock_gettime = nullptr;
decltype(&::gettimeofday) g_real_gettimeofday = nullptr;
decltype(&::time) g_real_time = nullptr;
decltype(&::sysinfo) g_real_sysinfo = nullptr;
decltype(&::settimeofday) g_real_settimeofday = nullptr;
decltype(&::clock_settime) g_real_clock_settime = nullptr;
decltype(&::nanosleep) g_real_nanosleep = nullptr;
decltype(&::clock_nanosleep) g_real_clock_nanosleep = nullptr;
decltype(&::sleep) g_real_sleep = nullptr;
decltype(&::usleep) g_real_usleep = nullptr;
decltype(&::alarm) g_real_alarm = nullptr;
decltype(&::pause) g_real_pause = nullptr;
bool g_is_daemon = false;
std::int64_t g_pass_min_ns = 10 * simclock::kNsPerSec;

// Handshake channel of the daemon, opened on first use by the process that uses it.
int g_req_fd = -1;
int g_ack_fd = -1;
pid_t g_channel_pid = 0;
bool g_channel_broken = false;

// Pending alarm() of this process, for pause() to skip ahead to.
unsigned g_alarm_seconds = 0;
std::int64_t g_alarm_set_ns = 0;

std::int64_t to_ns(const struct timespec& ts) {
    return static_cast<std::int64_t>(ts.tv_sec) * simclock::kNsPerSec + ts.tv_nsec;
}

struct timespec from_ns(std::int64_t ns) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / simclock::kNsPerSec);
    ts.tv_nsec = static_cast<long>(ns % simclock::kNsPerSec);
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += simclock::kNsPerSec;
        ts.tv_sec -= 1;
    }
    return ts;
}

// A program with a 32-bit time_t gets EOVERFLOW past 2038-01-19 03:14:07, as
// from the C library's own calls.
bool fits_time_t(std::int64_t ns) {
    std::int64_t s = ns / simclock::kNsPerSec - (ns % simclock::kNsPerSec < 0 ? 1 : 0);
    if (sizeof(time_t) >= sizeof(std::int64_t) || (s >= INT32_MIN && s <= INT32_MAX)) return true;
    errno = EOVERFLOW;
    return false;
}

int real_clock_gettime(clockid_t clk, struct timespec* ts) {
    if (auto fn = REAL_TIME(clock_gettime, "__clock_gettime64")) return fn(clk, ts);
#if defined(__USE_TIME_BITS64)
    return static_cast<int>(syscall(SYS_clock_gettime64, clk, ts));
#else
    return static_cast<int>(syscall(SYS_clock_gettime, clk, ts));
#endif
}

std::int64_t real_mono_ns() {
    struct timespec ts {};
    real_clock_gettime(CLOCK_MONOTONIC, &ts);
    return to_ns(ts);
}

std::int64_t virtual_uptime_ns() { return simclock::uptime_ns(*g_state, real_mono_ns()); }
std::int64_t virtual_wall_ns() { return simclock::wall_ns(*g_state, real_mono_ns()); }

bool is_wall_clock(clockid_t clk) {
    return clk == CLOCK_REALTIME || clk == CLOCK_REALTIME_COARSE || clk == CLOCK_REALTIME_ALARM || clk == CLOCK_TAI;
}

bool is_uptime_clock(clockid_t clk) {
    return clk == CLOCK_MONOTONIC || clk == CLOCK_MONOTONIC_RAW || clk == CLOCK_MONOTONIC_COARSE ||
           clk == CLOCK_BOOTTIME || clk == CLOCK_BOOTTIME_ALARM;
}

bool read_small_file(const char* path, char* buf, std::size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t used = 0;
    while (used + 1 < size) {
        ssize_t n = read(fd, buf + used, size - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    close(fd);
    buf[used] = '\0';
    return true;
}

long long usec(const struct timeval& tv) { return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec; }

bool write_all(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool open_channel() {
    if (g_channel_broken) return false;
    if (g_channel_pid == getpid() && g_req_fd >= 0 && g_ack_fd >= 0) return true;
    const char* req = std::getenv("SIMCLOCK_REQ");
    const char* ack = std::getenv("SIMCLOCK_ACK");
    if (req == nullptr || ack == nullptr) {
        g_channel_broken = true;
        return false;
    }
    g_req_fd = open(req, O_WRONLY | O_CLOEXEC);
    g_ack_fd = open(ack, O_RDONLY | O_CLOEXEC);
    g_channel_pid = getpid();
    if (g_req_fd < 0 || g_ack_fd < 0) {
        g_channel_broken = true;
        return false;
    }
    return true;
}

// For the simulator's own test: SIMCLOCK_SPLIT_REQUEST=N writes the Nth
// request in two parts, more than the runner's one-second read apart, as a
// busy machine may deliver it.
bool write_request(const char* line, std::size_t len) {
    static long requests = 0;
    const char* split = std::getenv("SIMCLOCK_SPLIT_REQUEST");
    if (split == nullptr || std::atol(split) != ++requests || len < 2) return write_all(g_req_fd, line, len);
    std::size_t half = len / 2;
    if (!write_all(g_req_fd, line, half)) return false;
    struct timespec gap {
        1, 500 * 1000000L
    };
    while (REAL(nanosleep)(&gap, &gap) != 0 && errno == EINTR) {
    }
    return write_all(g_req_fd, line + half, len - half);
}

// Tells the runner that a pass ended with a sleep of `ns` and waits for its
// go-ahead. A signal arriving meanwhile has run its handler; the wait goes on,
// so the runner and the daemon never disagree on the pass count.
void pass_handshake(std::int64_t ns) {
    if (!open_channel()) return;
    struct rusage self {
    }, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    long long allocs = simalloc_count != nullptr ? static_cast<long long>(simalloc_count()) : -1;
    // The memory figures are the runner's to read (/proc/PID/...), so that
    // measuring costs the daemon nothing.
    char line[384];
    int len = std::snprintf(line, sizeof line, "sleep %d %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld\n",
                            static_cast<int>(getpid()), static_cast<long long>(ns),
                            static_cast<long long>(virtual_uptime_ns()), allocs, usec(self.ru_utime),
                            usec(self.ru_stime), usec(children.ru_utime), usec(children.ru_stime),
                            static_cast<long long>(simclock::load(g_state->children_started)),
                            static_cast<long long>(simclock::load(g_state->children_cpu_us)),
                            static_cast<long long>(simclock::load(g_state->standins_cpu_us)));
    if (len <= 0 || !write_request(line, static_cast<std::size_t>(len))) {
        g_channel_broken = true;
        return;
    }
    for (;;) {
        char c;
        ssize_t n = read(g_ack_fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            g_channel_broken = true;
            return;
        }
        if (c == '\n') return;
    }
}

bool on_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// Real time, at most this much, that a daemon polling a program it started
// gives the program per simulated second or more of sleep: a second of the
// router is a second for the program too, so on a busy build machine a
// program that needs some real time is not outwaited by polls of a
// millisecond each.
constexpr std::int64_t kChildWaitNs = 500 * 1000000LL;

// Waits (real time, up to limit) until a child of this process has ended;
// at once when it has none or one has ended already.
void wait_for_a_child(std::int64_t limit) {
    auto sleep_fn = REAL_TIME(nanosleep, "__nanosleep64");
    struct timespec step = from_ns(2000000);
    for (std::int64_t waited = 0; waited < limit; waited += 2000000) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) return;
        if (sleep_fn == nullptr) return;
        sleep_fn(&step, nullptr);
    }
}

void simulated_sleep(std::int64_t ns) {
    if (ns <= 0) return;
    if (g_is_daemon && ns >= g_pass_min_ns && on_main_thread()) {
        // The real time of the pass (and of the runner's work before it) is
        // taken out of the sleep, so a busy machine does not push the
        // following passes later.
        std::int64_t now = real_mono_ns();
        std::int64_t spent = now - __atomic_exchange_n(&g_state->pass_real_mark_ns, now, __ATOMIC_SEQ_CST);
        if (spent < ns) simclock::add(g_state->slept_ns, ns - spent);
        pass_handshake(ns);
        return;
    }
    simclock::add(g_state->slept_ns, ns);
    // A little real time keeps a polling loop from spinning the clock ahead.
    struct timespec pause_ts = from_ns(ns < 1000000 ? ns : 1000000);
    if (auto fn = REAL_TIME(nanosleep, "__nanosleep64")) fn(&pause_ts, nullptr);
    if (g_is_daemon && ns >= simclock::kNsPerSec) wait_for_a_child(kChildWaitNs);
}

// ---- Processes the daemon starts ----

// 0: not started by the daemon; 'c': a program of the router; 's': one of the
// simulator's stand-ins; 'h': a shell (its children count for themselves).
char g_child_kind = 0;
bool g_child_accounted = false;

bool read_comm(pid_t pid, char* out, std::size_t size) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    if (!read_small_file(path, out, size)) return false;
    out[std::strcspn(out, "\n")] = '\0';
    return true;
}

pid_t parent_of(pid_t pid) {
    char path[64], stat[512];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    if (!read_small_file(path, stat, sizeof stat)) return 0;
    const char* close = std::strrchr(stat, ')');  // the name may hold blanks and parentheses
    int ppid = 0;
    if (close == nullptr || std::sscanf(close + 1, " %*c %d", &ppid) != 1) return 0;
    return ppid;
}

// True when the path lies in one of the ':'-separated folders of SIMCLOCK_STANDINS.
bool is_standin_path(const char* path) {
    const char* dirs = std::getenv("SIMCLOCK_STANDINS");
    if (dirs == nullptr || path == nullptr || path[0] == '\0') return false;
    char real[4096];
    if (realpath(path, real) == nullptr) return false;
    for (const char* d = dirs; *d != '\0';) {
        std::size_t n = std::strcspn(d, ":");
        if (n > 0 && std::strncmp(real, d, n) == 0 && (real[n] == '/' || real[n] == '\0')) return true;
        d += n;
        if (*d == ':') ++d;
    }
    return false;
}

// A stand-in is known by its program, or for a script by the script's path,
// which the kernel puts among the first words of the command line.
bool is_standin() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        if (is_standin_path(exe)) return true;
    }
    char cmdline[4096];
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t len = read(fd, cmdline, sizeof cmdline - 1);
    close(fd);
    if (len <= 0) return false;
    cmdline[len] = '\0';
    const char* word = cmdline;
    for (int i = 0; i < 3 && word < cmdline + len; ++i, word += std::strlen(word) + 1)
        if (std::strchr(word, '/') != nullptr && is_standin_path(word)) return true;
    return false;
}

// Counts this process when the daemon started it, directly or through a
// chain of shells; a process that runs another program keeps its first count
// (SIMCLOCK_CHILD carries it across the exec).
void note_started_by_daemon(const char* daemon) {
    char mark[32];
    std::snprintf(mark, sizeof mark, "%d:", static_cast<int>(getpid()));
    const char* seen = std::getenv("SIMCLOCK_CHILD");
    if (seen != nullptr && std::strncmp(seen, mark, std::strlen(mark)) == 0) {
        g_child_kind = seen[std::strlen(mark)];
        return;
    }
    bool started = false;
    char comm[64];
    pid_t p = getppid();
    for (int depth = 0; depth < 8 && p > 1 && read_comm(p, comm, sizeof comm); ++depth) {
        if (std::strncmp(comm, daemon, 15) == 0) {
            started = true;
            break;
        }
        if (std::strcmp(comm, "sh") != 0) break;
        p = parent_of(p);
    }
    if (!started) return;
    bool shell = read_comm(getpid(), comm, sizeof comm) && std::strcmp(comm, "sh") == 0;
    g_child_kind = is_standin() ? 's' : shell ? 'h' : 'c';
    __atomic_add_fetch(&g_state->children_started, 1, __ATOMIC_SEQ_CST);
    char value[40];
    std::snprintf(value, sizeof value, "%s%c", mark, g_child_kind);
    setenv("SIMCLOCK_CHILD", value, 1);
}

// Adds the CPU time of an ending process the daemon started; a shell's
// children are counted by themselves, a program's are part of its own cost.
void account_child_cpu() {
    if (g_state == nullptr || g_child_kind == 0 || g_child_accounted) return;
    g_child_accounted = true;
    struct rusage self {
    }, children{};
    getrusage(RUSAGE_SELF, &self);
    long long us = usec(self.ru_utime) + usec(self.ru_stime);
    if (g_child_kind != 'h' && getrusage(RUSAGE_CHILDREN, &children) == 0)
        us += usec(children.ru_utime) + usec(children.ru_stime);
    simclock::add(g_child_kind == 's' ? g_state->standins_cpu_us : g_state->children_cpu_us, us);
}

__attribute__((destructor)) void simclock_fini() { account_child_cpu(); }

bool valid(const struct timespec* ts) {
    return ts != nullptr && ts->tv_nsec >= 0 && ts->tv_nsec < simclock::kNsPerSec && ts->tv_sec >= 0;
}

__attribute__((constructor)) void simclock_init() {
    REAL_TIME(clock_gettime, "__clock_gettime64");
    REAL(alarm);
    const char* file = std::getenv("SIMCLOCK_FILE");
    if (file == nullptr || *file == '\0') return;
    int fd = open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* map = mmap(nullptr, sizeof(simclock::State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return;
    auto* state = static_cast<simclock::State*>(map);
    if (state->magic != simclock::kMagic) {
        munmap(map, sizeof(simclock::State));
        return;
    }
    g_state = state;
    if (const char* min = std::getenv("SIMCLOCK_PASS_MIN")) {
        char* end = nullptr;
        long v = std::strtol(min, &end, 10);
        if (end != min && *end == '\0' && v >= 0) g_pass_min_ns = v * simclock::kNsPerSec;
    }
    const char* daemon = std::getenv("SIMCLOCK_DAEMON");
    char comm[64];
    if (daemon != nullptr && *daemon != '\0' && read_small_file("/proc/self/comm", comm, sizeof comm)) {
        comm[std::strcspn(comm, "\n")] = '\0';
        // The kernel keeps the first 15 characters of a program name.
        g_is_daemon = std::strncmp(comm, daemon, 15) == 0;
        if (!g_is_daemon) note_started_by_daemon(daemon);
    }
}

}  // namespace

extern "C" {

// Shells end their children with _exit, which runs no destructor.
__attribute__((noreturn)) void _exit(int status) {
    account_child_cpu();
    static void (*real)(int) = nullptr;
    if (real == nullptr) real = reinterpret_cast<void (*)(int)>(dlsym(RTLD_NEXT, "_exit"));
    if (real != nullptr) real(status);
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

int clock_gettime(clockid_t clk, struct timespec* ts) noexcept {
    if (g_state == nullptr || !(is_wall_clock(clk) || is_uptime_clock(clk))) return real_clock_gettime(clk, ts);
    std::int64_t ns = is_wall_clock(clk) ? virtual_wall_ns() : virtual_uptime_ns();
    if (!fits_time_t(ns)) return -1;
    *ts = from_ns(ns);
    return 0;
}

int gettimeofday(struct timeval* tv, void* tz) noexcept {
    if (g_state == nullptr) return REAL_TIME(gettimeofday, "__gettimeofday64")(tv, tz);
    if (tz != nullptr) std::memset(tz, 0, sizeof(struct timezone));
    std::int64_t ns = virtual_wall_ns();
    if (!fits_time_t(ns)) return -1;
    struct timespec ts = from_ns(ns);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out) noexcept {
    if (g_state == nullptr) return REAL_TIME(time, "__time64")(out);
    std::int64_t ns = virtual_wall_ns();
    if (!fits_time_t(ns)) return static_cast<time_t>(-1);
    time_t now = from_ns(ns).tv_sec;
    if (out != nullptr) *out = now;
    return now;
}

int sysinfo(struct sysinfo* info) noexcept {
    int rc = REAL(sysinfo)(info);
    if (rc == 0 && g_state != nullptr) info->uptime = static_cast<long>(virtual_uptime_ns() / simclock::kNsPerSec);
    return rc;
}

// Setting the time moves the simulated wall clock only, never the host's.
int settimeofday(const struct timeval* tv, const struct timezone* tz) noexcept {
    if (g_state == nullptr) return REAL_TIME(settimeofday, "__settimeofday64")(tv, tz);
    if (tv == nullptr) return 0;
    if (tv->tv_usec < 0 || tv->tv_usec >= 1000000) {
        errno = EINVAL;
        return -1;
    }
    std::int64_t want = static_cast<std::int64_t>(tv->tv_sec) * simclock::kNsPerSec + tv->tv_usec * 1000LL;
    simclock::add(g_state->wall_adjust_ns, want - virtual_wall_ns());
    return 0;
}

int clock_settime(clockid_t clk, const struct timespec* ts) noexcept {
    if (g_state == nullptr) return REAL_TIME(clock_settime, "__clock_settime64")(clk, ts);
    if (clk != CLOCK_REALTIME || !valid(ts)) {
        errno = EINVAL;
        return -1;
    }
    simclock::add(g_state->wall_adjust_ns, to_ns(*ts) - virtual_wall_ns());
    return 0;
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    if (g_state == nullptr) return REAL_TIME(nanosleep, "__nanosleep64")(req, rem);
    if (!valid(req)) {
        errno = EINVAL;
        return -1;
    }
    simulated_sleep(to_ns(*req));
    return 0;
}

int clock_nanosleep(clockid_t clk, int flags, const struct timespec* req, struct timespec* rem) {
    if (g_state == nullptr || !(is_wall_clock(clk) || is_uptime_clock(clk)))
        return REAL_TIME(clock_nanosleep, "__clock_nanosleep_time64")(clk, flags, req, rem);
    if (!valid(req)) return EINVAL;
    std::int64_t ns = to_ns(*req);
    if ((flags & TIMER_ABSTIME) != 0) ns -= is_wall_clock(clk) ? virtual_wall_ns() : virtual_uptime_ns();
    simulated_sleep(ns);
    return 0;
}

unsigned int sleep(unsigned int seconds) {
    if (g_state == nullptr) return REAL(sleep)(seconds);
    simulated_sleep(static_cast<std::int64_t>(seconds) * simclock::kNsPerSec);
    return 0;
}

int usleep(useconds_t usec_count) {
    if (g_state == nullptr) return REAL(usleep)(usec_count);
    simulated_sleep(static_cast<std::int64_t>(usec_count) * 1000);
    return 0;
}

// alarm() stays armed for real, so a program that uses it as a time-out still
// gets its signal; pause() waiting for it skips ahead on the virtual clock
// instead (sampling tools wait for their interval that way).
unsigned int alarm(unsigned int seconds) noexcept {
    unsigned previous = REAL(alarm)(seconds);
    if (g_state != nullptr) {
        g_alarm_seconds = seconds;
        g_alarm_set_ns = virtual_uptime_ns();
    }
    return previous;
}

int pause() {
    if (g_state == nullptr || g_alarm_seconds == 0) return REAL(pause)();
    std::int64_t due = g_alarm_set_ns + static_cast<std::int64_t>(g_alarm_seconds) * simclock::kNsPerSec;
    REAL(alarm)(0);
    g_alarm_seconds = 0;
    simulated_sleep(due - virtual_uptime_ns());
    raise(SIGALRM);
    errno = EINTR;
    return -1;
}

}  // extern "C"

#if defined(__USE_TIME_BITS64)
// The old 32-bit time calls of the same C library, for programs built without
// _TIME_BITS=64: the same clock, narrowed; past 2038-01-19 03:14:07 they fail
// with EOVERFLOW as the C library's own do.
namespace {

struct timespec32 {
    std::int32_t tv_sec;
    std::int32_t tv_nsec;
};
struct timeval32 {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};

using clock_gettime32_fn = int (*)(clockid_t, timespec32*);
using gettimeofday32_fn = int (*)(timeval32*, void*);
using time32_fn = std::int32_t (*)(std::int32_t*);
using settimeofday32_fn = int (*)(const timeval32*, const struct timezone*);
using clock_settime32_fn = int (*)(clockid_t, const timespec32*);
using nanosleep32_fn = int (*)(const timespec32*, timespec32*);
using clock_nanosleep32_fn = int (*)(clockid_t, int, const timespec32*, timespec32*);
clock_gettime32_fn g_real_clock_gettime32 = nullptr;
gettimeofday32_fn g_real_gettimeofday32 = nullptr;
time32_fn g_real_time32 = nullptr;
settimeofday32_fn g_real_settimeofday32 = nullptr;
clock_settime32_fn g_real_clock_settime32 = nullptr;
nanosleep32_fn g_real_nanosleep32 = nullptr;
clock_nanosleep32_fn g_real_clock_nanosleep32 = nullptr;
#define REAL32(name) real_fn(g_real_##name##32, #name)

bool narrow(const struct timespec& wide, timespec32* out) {
    if (wide.tv_sec > INT32_MAX || wide.tv_sec < INT32_MIN) {
        errno = EOVERFLOW;
        return false;
    }
    out->tv_sec = static_cast<std::int32_t>(wide.tv_sec);
    out->tv_nsec = static_cast<std::int32_t>(wide.tv_nsec);
    return true;
}

struct timespec widen(const timespec32& ts) {
    struct timespec wide {};
    wide.tv_sec = ts.tv_sec;
    wide.tv_nsec = ts.tv_nsec;
    return wide;
}

}  // namespace

extern "C" {

int simclock_clock_gettime32(clockid_t clk, timespec32* ts) __asm__("clock_gettime");
int simclock_gettimeofday32(timeval32* tv, void* tz) __asm__("gettimeofday");
std::int32_t simclock_time32(std::int32_t* out) __asm__("time");
int simclock_settimeofday32(const timeval32* tv, const struct timezone* tz) __asm__("settimeofday");
int simclock_clock_settime32(clockid_t clk, const timespec32* ts) __asm__("clock_settime");
int simclock_nanosleep32(const timespec32* req, timespec32* rem) __asm__("nanosleep");
int simclock_clock_nanosleep32(clockid_t clk, int flags, const timespec32* req,
                               timespec32* rem) __asm__("clock_nanosleep");

__attribute__((visibility("default"))) int simclock_clock_gettime32(clockid_t clk, timespec32* ts) {
    if (g_state == nullptr) return REAL32(clock_gettime)(clk, ts);
    struct timespec wide {};
    int rc = clock_gettime(clk, &wide);
    if (rc != 0) return rc;
    return narrow(wide, ts) ? 0 : -1;
}

__attribute__((visibility("default"))) int simclock_gettimeofday32(timeval32* tv, void* tz) {
    if (g_state == nullptr) return REAL32(gettimeofday)(tv, tz);
    if (tz != nullptr) std::memset(tz, 0, sizeof(struct timezone));
    timespec32 ts{};
    if (!narrow(from_ns(virtual_wall_ns()), &ts)) return -1;
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

__attribute__((visibility("default"))) std::int32_t simclock_time32(std::int32_t* out) {
    if (g_state == nullptr) return REAL32(time)(out);
    timespec32 ts{};
    if (!narrow(from_ns(virtual_wall_ns()), &ts)) return -1;
    if (out != nullptr) *out = ts.tv_sec;
    return ts.tv_sec;
}

__attribute__((visibility("default"))) int simclock_settimeofday32(const timeval32* tv, const struct timezone* tz) {
    if (g_state == nullptr) return REAL32(settimeofday)(tv, tz);
    if (tv == nullptr) return 0;
    struct timeval wide {};
    wide.tv_sec = tv->tv_sec;
    wide.tv_usec = tv->tv_usec;
    return settimeofday(&wide, tz);
}

__attribute__((visibility("default"))) int simclock_clock_settime32(clockid_t clk, const timespec32* ts) {
    if (g_state == nullptr) return REAL32(clock_settime)(clk, ts);
    if (ts == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct timespec wide = widen(*ts);
    return clock_settime(clk, &wide);
}

__attribute__((visibility("default"))) int simclock_nanosleep32(const timespec32* req, timespec32* rem) {
    if (g_state == nullptr) return REAL32(nanosleep)(req, rem);
    if (req == nullptr) {
        errno = EFAULT;
        return -1;
    }
    struct timespec wide = widen(*req);
    return nanosleep(&wide, nullptr);
}

__attribute__((visibility("default"))) int simclock_clock_nanosleep32(clockid_t clk, int flags, const timespec32* req,
                                                                      timespec32* rem) {
    if (g_state == nullptr) return REAL32(clock_nanosleep)(clk, flags, req, rem);
    if (req == nullptr) return EFAULT;
    struct timespec wide = widen(*req);
    return clock_nanosleep(clk, flags, &wide, nullptr);
}

}  // extern "C"
#endif
