// SPDX-License-Identifier: MIT
// The dispatch table: every report category of every group, in document
// order, with its builder, the rule that says when it is due, and what its
// document needs. A new category is one row here and one source under
// reports/.
#ifndef TELVAR_REPORT_CATEGORIES_H
#define TELVAR_REPORT_CATEGORIES_H

#include <cstddef>

#include "cycle/report_groups.h"
#include "reports/builders.h"

namespace telvar {

enum CategoryFlags : unsigned {
    // The group's followers (due_with_leader) are due whenever this one is.
    kLeader = 1u << 0,
    // Its last-report time moves only when the object also has items.
    kStampNeedsItems = 1u << 1,
};

struct ReportCategory {
    GroupIndex group;
    const char* key;
    int policy;             // PolicyCategory: interval and first-report mark; -1 for none
    ReportBuilder builder;  // null until the category's builder exists
    DueRule due;
    bool (*gate)(const dev_info* info);  // null: never closed
    bool (*has_items)(const dev_info*);  // whether a built object goes in; null: always
    void (*on_added)();                  // bookkeeping once in the document; null: none
    unsigned flags;
};

extern const ReportCategory kReportCategories[];
extern const std::size_t kReportCategoryCount;

// Due rules shared by several categories.
// The interval test of the category's policy entry.
bool due_by_interval(const DueContext& ctx);
// Whenever the group's leading category was due in this call.
bool due_with_leader(const DueContext& ctx);

// Interval test: L last report, I interval, F first report pending, D
// first-report delay.
bool category_due(unsigned now, unsigned last, int interval, int first_pending, unsigned first_delay);

// Marks the first report of every category with a policy entry as pending.
void mark_first_reports_pending();

}  // namespace telvar

#endif
