// Device identity probe: model, firmware, MAC, serial and feature flags.
#ifndef TELVAR_IDENTITY_H
#define TELVAR_IDENTITY_H

#include "sampling/dev_info.h"

namespace telvar {

// Clears the record and fills its identity fields.
void probe_device_identity(dev_info* info);

}  // namespace telvar

#endif
