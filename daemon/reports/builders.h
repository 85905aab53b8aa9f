// SPDX-License-Identifier: MIT
// What a report category gives the dispatch table: a builder, and the rule
// that says when the category is due. Each builder returns a new cJSON object
// that the caller owns, or null when it has nothing or fails.
#ifndef TELVAR_BUILDERS_H
#define TELVAR_BUILDERS_H

#include <cjson/cJSON.h>

#include "sampling/dev_info.h"

namespace telvar {

// dev_info and the policy's daily update method (1: report every value).
using ReportBuilder = cJSON* (*)(dev_info* info, int update_method);

// What a due rule is told about the call it is asked in.
struct DueContext {
    const dev_info* info;
    unsigned now;     // uptime of the pass
    int policy;       // the category's PolicyCategory, or -1
    bool leader_due;  // the group's leading category was due in this call
};
using DueRule = bool (*)(const DueContext& ctx);

}  // namespace telvar

#endif
