// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_ETH_MAC_H
#define VANTORSHARED_ETH_MAC_H

#include "export.h"

VANTOR_BEGIN_DECLS

/* Hardware address of an interface (name of at most 15 characters).
 * 0 on success, else the system error number; mac is untouched on failure. */
VANTOR_API int get_eth_mac(const char* ifname, unsigned char* mac);
/* Takes the interface down, sets the address and restores its flags. */
VANTOR_API int set_eth_mac(const char* ifname, const unsigned char* mac);

VANTOR_END_DECLS

#endif
