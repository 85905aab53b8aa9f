// The category builders the report stage dispatches to. Each returns a new
// cJSON object that the caller owns, or null when it has nothing or fails.
#ifndef TELVAR_BUILDERS_H
#define TELVAR_BUILDERS_H

#include <cjson/cJSON.h>

#include "sampling/dev_info.h"

namespace telvar {

// dev_info and the policy's daily update method (1: report every value).
using ReportBuilder = cJSON* (*)(dev_info* info, int update_method);

}  // namespace telvar

#endif
