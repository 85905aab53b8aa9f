// kernelReboot: the once-per-boot document of why the router restarted.
#ifndef TELVAR_KERNEL_REBOOT_H
#define TELVAR_KERNEL_REBOOT_H

#include "reports/builders.h"

namespace telvar {

// Due while the sampler's reboot check has a reboot to report.
bool kernel_reboot_due(const DueContext& ctx);

}  // namespace telvar

#endif
