// SPDX-License-Identifier: MIT
// simclock-ctl: sets up and reads the simulated clock of the router simulator.
//
//   simclock-ctl init UPTIME WALL     start the clock: UPTIME seconds since boot, WALL seconds since the epoch
//   simclock-ctl now                  print "UPTIME WALL" (seconds, virtual)
//   simclock-ctl advance SECONDS      move the clock forward
//   simclock-ctl jump SECONDS         step the wall clock alone (signed), as setting the router's clock does
//
// The clock file is $SIMCLOCK_FILE.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "simclock_state.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: simclock-ctl init UPTIME WALL | now | advance SECONDS | jump [-]SECONDS  (clock file in "
                 "SIMCLOCK_FILE)\n");
    return 2;
}

bool parse_signed_seconds(const char* text, long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text, &end, 10);
    // Nanoseconds of it must fit the clock's 64-bit fields.
    constexpr long long kLimit = INT64_MAX / simclock::kNsPerSec;
    return errno == 0 && end != text && *end == '\0' && out <= kLimit && out >= -kLimit;
}

bool parse_seconds(const char* text, long long& out) { return parse_signed_seconds(text, out) && out >= 0; }

// Read straight from the kernel: this program may itself run under the clock library.
std::int64_t real_mono_ns() {
    struct timespec ts {};
#if defined(__USE_TIME_BITS64)
    syscall(SYS_clock_gettime64, CLOCK_MONOTONIC, &ts);  // a 64-bit timespec on a 32-bit target
#else
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
#endif
    return static_cast<std::int64_t>(ts.tv_sec) * simclock::kNsPerSec + ts.tv_nsec;
}

simclock::State* map_state(const char* path, bool create) {
    int fd = open(path, O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0644);
    if (fd < 0) return nullptr;
    if (create && ftruncate(fd, sizeof(simclock::State)) != 0) {
        close(fd);
        return nullptr;
    }
    void* map = mmap(nullptr, sizeof(simclock::State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return nullptr;
    auto* state = static_cast<simclock::State*>(map);
    if (!create && state->magic != simclock::kMagic) return nullptr;
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = std::getenv("SIMCLOCK_FILE");
    if (argc < 2 || path == nullptr || *path == '\0') return usage();
    const char* cmd = argv[1];
    if (std::strcmp(cmd, "init") == 0 && argc == 4) {
        long long uptime = 0, wall = 0;
        if (!parse_seconds(argv[2], uptime) || !parse_seconds(argv[3], wall)) return usage();
        simclock::State* s = map_state(path, true);
        if (s == nullptr) {
            std::fprintf(stderr, "simclock-ctl: cannot create %s: %s\n", path, std::strerror(errno));
            return 1;
        }
        s->real_mono_base_ns = real_mono_ns();
        s->uptime_base_ns = uptime * simclock::kNsPerSec;
        s->wall_base_ns = wall * simclock::kNsPerSec;
        s->slept_ns = 0;
        s->wall_adjust_ns = 0;
        s->children_started = 0;
        s->children_cpu_us = 0;
        s->standins_cpu_us = 0;
        s->pass_real_mark_ns = s->real_mono_base_ns;
        __atomic_store_n(&s->magic, simclock::kMagic, __ATOMIC_SEQ_CST);
        return 0;
    }
    simclock::State* s = map_state(path, false);
    if (s == nullptr) {
        std::fprintf(stderr, "simclock-ctl: no clock in %s\n", path);
        return 1;
    }
    if (std::strcmp(cmd, "now") == 0 && argc == 2) {
        std::int64_t mono = real_mono_ns();
        std::printf("%lld %lld\n", static_cast<long long>(simclock::uptime_ns(*s, mono) / simclock::kNsPerSec),
                    static_cast<long long>(simclock::wall_ns(*s, mono) / simclock::kNsPerSec));
        return 0;
    }
    if (std::strcmp(cmd, "advance") == 0 && argc == 3) {
        long long seconds = 0;
        if (!parse_seconds(argv[2], seconds)) return usage();
        simclock::add(s->slept_ns, seconds * simclock::kNsPerSec);
        return 0;
    }
    if (std::strcmp(cmd, "jump") == 0 && argc == 3) {
        long long seconds = 0;
        if (!parse_signed_seconds(argv[2], seconds)) return usage();
        // Uptime and the monotonic clocks stay where they are: only a clock step.
        std::int64_t wall = simclock::wall_ns(*s, real_mono_ns());
        std::int64_t step = seconds * simclock::kNsPerSec;
        if ((step < 0 && wall + step < 0) || (step > 0 && wall > INT64_MAX - step)) {
            std::fprintf(stderr, "simclock-ctl: the wall clock cannot go to %lld s\n",
                         static_cast<long long>(wall / simclock::kNsPerSec) + seconds);
            return 1;
        }
        simclock::add(s->wall_adjust_ns, step);
        return 0;
    }
    return usage();
}
