// The reboot-reason check: whether this boot has a restart to report.
#ifndef TELVAR_REBOOT_REASON_H
#define TELVAR_REBOOT_REASON_H

namespace telvar {

// 1 when a reboot is to be reported.
int check_reboot_reason();

}  // namespace telvar

#endif
