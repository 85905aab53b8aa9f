// Attached-device table: active hosts by connection type, and VPN clients.
#ifndef TELVAR_ATTACHED_DEVICES_H
#define TELVAR_ATTACHED_DEVICES_H

#include "sampling/dev_info.h"

namespace telvar {

int count_attached_devices(char* wired, char* wireless, char* band_2g, char* band_5g, dev_info* info);
int scan_vpn_clients(dev_info* info);

}  // namespace telvar

#endif
