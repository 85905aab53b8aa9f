#include "sampling/attached_devices.h"

namespace telvar {

// The host table arrives with the attached-device sampler; until then the counts keep their values.
int count_attached_devices(char*, char*, char*, char*, dev_info*) { return 0; }
int scan_vpn_clients(dev_info* info) { return info->vpn_client_count; }

}  // namespace telvar
