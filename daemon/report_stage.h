// The report stage: one document per report group and pass, published with
// retries paced by the main cycle.
#ifndef TELVAR_REPORT_STAGE_H
#define TELVAR_REPORT_STAGE_H

#include <cstddef>

#include <cjson/cJSON.h>

#include "reports/builders.h"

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

// When a category is asked for.
enum class Due {
    kInterval,           // interval test against the policy entry
    kAfterRouterInfo,    // whenever routerInfo was due in this call
    kRebootPending,      // reboot_report_pending, every group-0 call
    kTrafficReady,       // the traffic report ready flag
    kCpuAlarm,           // alarm raised and its marker absent
    kMemoryAlarm,
    kFirmware,           // first group-2 build, or on request
};

struct ReportCategory {
    int group;
    const char* key;
    int policy;  // PolicyCategory, or -1
    ReportBuilder builder;
    Due due;
    // Whether a built object goes into the document (item counts and flags).
    bool (*accept)(const dev_info* info);
};

// Every category of every group, in document order.
extern const ReportCategory kReportCategories[];
extern const std::size_t kReportCategoryCount;

constexpr const char* kDalEventFile = "/tmp/telvar_dal_dir/dal_event.json";

// Index of a group code in kReportGroups, or -1.
int report_group_index(int group);

// Interval test of a category: L last report, I interval, F first report
// pending, D first-report delay.
bool category_due(unsigned now, unsigned last, int interval, int first_pending, unsigned first_delay);

// Adds the second member of the event file's top-level object to doc; the
// file is deleted in every case. Returns true when the file existed.
bool take_dal_event(const char* path, cJSON* doc);

// Asks the due categories of the group for their objects and adds the
// accepted ones to doc, keeping the policy times and flags; true when
// anything was added.
bool build_categories(cJSON* doc, dev_info* info, unsigned now, int group, const ReportCategory* table,
                      std::size_t count);

// Builds, writes and publishes at most one document for the group.
// 0, or -3 when the report file cannot be created.
int report_stage(dev_info* info, unsigned now, int group);

}  // namespace telvar

#endif
