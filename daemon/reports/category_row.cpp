// SPDX-License-Identifier: MIT
#include "reports/category_row.h"

#include "config/policy.h"
#include "config/settings.h"

namespace telvar {

// A last report time of 0 is always due. Otherwise first_pending 0 uses the interval and 1 uses
// the first-report delay. E.g. now 500, last 100, interval 300: 400 > 300, due. Any other
// first_pending value is never due.
bool category_due(unsigned now, unsigned last, int interval, int first_pending, unsigned first_delay) {
    if (last == 0) return true;
    unsigned elapsed = now - last;
    if (first_pending == 0) return elapsed > static_cast<unsigned>(interval);
    return first_pending == 1 && elapsed > first_delay;
}

bool due_by_interval(const DueContext& ctx) {
    const PolicyEntry& e = g_policy.entries[ctx.policy];
    return category_due(ctx.now, e.last_report, e.interval, e.first_pending, g_settings.first_report_delay);
}

bool due_with_leader(const DueContext& ctx) { return ctx.leader_due; }

}  // namespace telvar
