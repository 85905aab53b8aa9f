// kernelReboot: the reboot-reason check and its document.
#ifndef TELVAR_KERNEL_REBOOT_H
#define TELVAR_KERNEL_REBOOT_H

namespace telvar {

// 1 when a reboot is to be reported.
int check_reboot_reason();

}  // namespace telvar

#endif
