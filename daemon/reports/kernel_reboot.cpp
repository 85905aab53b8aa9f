#include "reports/kernel_reboot.h"

namespace telvar {

bool kernel_reboot_due(const DueContext& ctx) { return ctx.info->reboot_report_pending != 0; }

}  // namespace telvar
