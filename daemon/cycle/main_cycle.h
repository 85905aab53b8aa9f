// SPDX-License-Identifier: MIT
// The endless main cycle: gates, sampler, report groups, waits and reloads.
#ifndef TELVAR_MAIN_CYCLE_H
#define TELVAR_MAIN_CYCLE_H

#include "sampling/dev_info.h"

namespace telvar {

constexpr unsigned kRetryWaitSeconds = 20;
constexpr unsigned kPassWaitSeconds = 600;
constexpr int kHoldWaits = 6;

struct CycleState {
    int first_pass = 1;
    unsigned pass_time = 0;
    char wan_state[128] = "";
    char mode[128] = "";  // the device mode, then RA_enable
};

// One pass, its wait and a requested reload.
void main_cycle_pass(CycleState& state, dev_info* info);
[[noreturn]] void main_cycle(dev_info* info);

// The wait that ends a pass: 20 s while any group retries, else 600 s,
// advancing the hold counters. Returns the seconds to sleep.
unsigned plan_wait();

}  // namespace telvar

#endif
