// SPDX-License-Identifier: MIT
// Report groups: the codes the main cycle asks for in turn, each group's
// retry state, and what building or publishing a group's document does
// besides its categories. Nobody else names a group.
#ifndef TELVAR_REPORT_GROUPS_H
#define TELVAR_REPORT_GROUPS_H

#include <cstddef>

#include <cjson/cJSON.h>

#include "reports/category_row.h"

namespace telvar {

// Retry state of one group, written by publishing, paced by the main cycle.
struct GroupRetry {
    int fast_retry_count;
    int late_retry_count;
    int hold;
    int hold_wait_count;
};

struct ReportGroup {
    GroupIndex index;
    int code;  // eventType of the envelope and number of the group's report file
    // Each hook may be null.
    void (*after_build)();              // the group's categories were built
    bool (*extra_content)(cJSON* doc);  // adds what is no category; true when the document must go out
    void (*on_success)(bool iot);       // a publication succeeded (iot: through awsiotpub)
    void (*on_iot_failure)();           // awsiotpub reported a failure
    void (*on_give_up)();               // the document was given up after both retry stages
};

extern const ReportGroup kReportGroups[kReportGroupCount];
extern GroupRetry g_group_retry[kReportGroupCount];

// The group of a code, or null for a code that names none (there is no group 5).
const ReportGroup* report_group(int code);
// True when any group has a publication to retry.
bool any_retry_pending();

}  // namespace telvar

#endif
