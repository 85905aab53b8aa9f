#include "sampling/reboot_reason.h"

namespace telvar {

// The reboot-reason files arrive with the kernelReboot report.
int check_reboot_reason() { return 0; }

}  // namespace telvar
