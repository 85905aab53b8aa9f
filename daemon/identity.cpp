#include "identity.h"

#include <cstring>

#include "bounded_copy.h"

namespace telvar {

// The retries, record files and feature flags arrive with the identity probe.
void probe_device_identity(dev_info* info) {
    std::memset(info, 0, sizeof *info);
    vs::copy_text(info->region_code, "NA");
}

}  // namespace telvar
