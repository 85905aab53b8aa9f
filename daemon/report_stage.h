// The report stage: one document per report group and pass, published with
// retries paced by the main cycle.
#ifndef TELVAR_REPORT_STAGE_H
#define TELVAR_REPORT_STAGE_H

#include <cjson/cJSON.h>

#include "sampling/dev_info.h"

namespace telvar {

// The report groups in the order the main cycle asks for them; there is no group 5.
constexpr int kReportGroups[] = {0, 1, 2, 3, 4, 6};
constexpr int kReportGroupCount = sizeof kReportGroups / sizeof kReportGroups[0];

// Retry state of one group, written by publishing, paced by the main cycle.
struct GroupRetry {
    int fast_retry_count;
    int late_retry_count;
    int hold;
    int hold_wait_count;
};

extern GroupRetry g_group_retry[kReportGroupCount];

constexpr const char* kDalEventFile = "/tmp/telvar_dal_dir/dal_event.json";

// Index of a group code in kReportGroups, or -1.
int report_group_index(int group);

// Interval test of a category: L last report, I interval, F first report
// pending, D first-report delay.
bool category_due(unsigned now, unsigned last, int interval, int first_pending, unsigned first_delay);

// Adds the second member of the event file's top-level object to doc; the
// file is deleted in every case. Returns true when the file existed.
bool take_dal_event(const char* path, cJSON* doc);

// Builds, writes and publishes at most one document for the group.
// 0, or -3 when the report file cannot be created.
int report_stage(dev_info* info, unsigned now, int group);

}  // namespace telvar

#endif
