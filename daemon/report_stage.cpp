#include "report_stage.h"

namespace telvar {

GroupRetry g_group_retry[kReportGroupCount];

int report_group_index(int group) {
    for (int i = 0; i < kReportGroupCount; ++i)
        if (kReportGroups[i] == group) return i;
    return -1;
}

// The documents and their publishing arrive with the report stage proper.
int report_stage(dev_info*, unsigned, int) { return 0; }

}  // namespace telvar
