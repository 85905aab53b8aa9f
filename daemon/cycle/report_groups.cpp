// SPDX-License-Identifier: MIT
#include "cycle/report_groups.h"

#include <cstring>
#include <iterator>

#include "config/firmware_request.h"
#include "reports/dal_event.h"
#include "sampling/connectivity.h"
#include "syscfg.h"

namespace telvar {

// Static storage starts every group at zero counts and no hold. It is indexed by GroupIndex, like
// kReportGroups.
GroupRetry g_group_retry[kReportGroupCount];

namespace {

// A published routerInfo carried the connectivity failures: count anew.
void daily_published(bool iot) {
    // Only a success through awsiotpub resets connectivity; an MCS success leaves the counts as
    // they are.
    if (iot) connectivity_reset();
}

void firmware_published(bool) { firmware_report_published(); }

// On success the key is set to "1". On an awsiotpub failure, a stored "0" is turned into "1" and
// any other value is left alone.
void user_option_published(bool) { syscfg_set(nullptr, "RA_useroption_report", "1"); }

void user_option_failed() {
    char v[64];
    if (syscfg_get(nullptr, "RA_useroption_report", v, sizeof v) == 0 && std::strcmp(v, "0") == 0)
        syscfg_set(nullptr, "RA_useroption_report", "1");
}

}  // namespace

// Row i must describe group i, and the codes must ascend; the static_asserts below refuse any
// other order. Code 5 has no row.
constexpr ReportGroup kReportGroups[kReportGroupCount] = {
    {kGroupBoot, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {kGroupDaily, 1, nullptr, nullptr, daily_published, nullptr, nullptr},
    {kGroupAlarm, 2, firmware_group_built, nullptr, firmware_published, nullptr, firmware_report_given_up},
    {kGroupWifi, 3, nullptr, nullptr, nullptr, nullptr, nullptr},
    {kGroupUserOption, 4, nullptr, nullptr, user_option_published, user_option_failed, nullptr},
    {kGroupEvent, 6, nullptr, add_dal_event, nullptr, nullptr, nullptr},
};

namespace {

constexpr bool rows_match_their_index() {
    for (std::size_t i = 0; i < kReportGroupCount; ++i)
        if (kReportGroups[i].index != static_cast<GroupIndex>(i)) return false;
    return true;
}
constexpr bool codes_ascend() {
    for (std::size_t i = 1; i < kReportGroupCount; ++i)
        if (kReportGroups[i].code <= kReportGroups[i - 1].code) return false;
    return true;
}
static_assert(std::size(kReportGroups) == kReportGroupCount, "one row per group");
static_assert(rows_match_their_index(), "row i describes group i");
static_assert(codes_ascend(), "groups are asked for in ascending code order");

}  // namespace

// Linear search over the rows. A code with no row, such as 5, gives null, which callers treat as a
// failed or skipped group.
const ReportGroup* report_group(int code) {
    for (const ReportGroup& g : kReportGroups)
        if (g.code == code) return &g;
    return nullptr;
}

// Only the two failure counts are read; hold and hold_wait_count are not.
bool any_retry_pending() {
    for (const GroupRetry& g : g_group_retry)
        if (g.fast_retry_count != 0 || g.late_retry_count != 0) return true;
    return false;
}

}  // namespace telvar
