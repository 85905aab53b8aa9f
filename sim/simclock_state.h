// SPDX-License-Identifier: MIT
// Shared state of the simulated clock: one small file mapped by every process
// of the simulated router. Virtual time = base + real time elapsed since the
// clock was set up + everything slept so far, so that sleeps cost no wall time
// while time still moves while programs work (a program waiting for a reply on
// the clock comes to an end). The daemon's pass-ending sleep takes the real
// time since the previous one out of what it sleeps, so each pass starts at
// the same simulated time on a quiet and on a busy machine.
#ifndef SIM_SIMCLOCK_STATE_H
#define SIM_SIMCLOCK_STATE_H

#include <cstdint>

namespace simclock {

constexpr std::uint64_t kMagic = 0x33304b4c434d4953ULL;  // "SIMCLK03"
constexpr std::int64_t kNsPerSec = 1000000000LL;

struct State {
    std::uint64_t magic;
    std::int64_t real_mono_base_ns;  // real CLOCK_MONOTONIC when the clock was set up
    std::int64_t uptime_base_ns;     // virtual uptime at that moment
    std::int64_t wall_base_ns;       // virtual wall-clock time at that moment
    std::int64_t slept_ns;           // sum of all sleeps (added atomically)
    std::int64_t wall_adjust_ns;     // wall-clock steps made by programs setting the time
    // What the daemon under test starts (directly or through shells): the
    // number of processes, and the CPU time of those that have ended, the
    // simulator's stand-ins (its tools, publishers and platform commands)
    // apart from the rest.
    std::int64_t children_started;
    std::int64_t children_cpu_us;
    std::int64_t standins_cpu_us;
    // Real CLOCK_MONOTONIC at the daemon's last pass-ending sleep (at set-up
    // before the first).
    std::int64_t pass_real_mark_ns;
};

inline std::int64_t load(const std::int64_t& v) { return __atomic_load_n(&v, __ATOMIC_SEQ_CST); }
inline void add(std::int64_t& v, std::int64_t d) { __atomic_add_fetch(&v, d, __ATOMIC_SEQ_CST); }

inline std::int64_t uptime_ns(const State& s, std::int64_t real_mono_ns) {
    return s.uptime_base_ns + (real_mono_ns - s.real_mono_base_ns) + load(s.slept_ns);
}

inline std::int64_t wall_ns(const State& s, std::int64_t real_mono_ns) {
    return s.wall_base_ns + load(s.wall_adjust_ns) + (real_mono_ns - s.real_mono_base_ns) + load(s.slept_ns);
}

}  // namespace simclock

#endif
