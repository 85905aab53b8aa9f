// SPDX-License-Identifier: MIT
// The report stage: one document per report group and pass, published with
// retries paced by the main cycle.
#ifndef TELVAR_REPORT_STAGE_H
#define TELVAR_REPORT_STAGE_H

#include <cstddef>

#include <cjson/cJSON.h>

#include "cycle/report_categories.h"
#include "cycle/report_groups.h"
#include "sampling/dev_info.h"

namespace telvar {

// Asks the due categories of the group for their objects and adds the
// accepted ones to doc, keeping the policy times and flags; true when
// anything was added.
bool build_categories(cJSON* doc, dev_info* info, unsigned now, const ReportGroup& group, const ReportCategory* table,
                      std::size_t count);

// Builds, writes and publishes at most one document for the group.
// 0, or -3 when the report file cannot be created.
int report_stage(dev_info* info, unsigned now, int group);

}  // namespace telvar

#endif
