// SPDX-License-Identifier: MIT
/*
 * Stand-in for the Wi-Fi driver's settings library: the driver's named
 * settings (wl0_channel, wl0_nmode, wl1_he_features ...), read one at a time.
 * The values come from a file of KEY=VALUE lines, WLCSM_NVRAM_FILE or
 * /etc/sim/nvram.txt, read afresh at every call.
 */
#ifndef PLATFORM_WLCSM_H
#define PLATFORM_WLCSM_H

#ifdef __cplusplus
extern "C" {
#endif

#define WLCSM_API __attribute__((visibility("default")))

/* The value of a setting, or NULL when the driver has no such setting. The
 * text stays valid until the next call. */
WLCSM_API char* wlcsm_nvram_get(const char* name);

#ifdef __cplusplus
}
#endif

#endif
