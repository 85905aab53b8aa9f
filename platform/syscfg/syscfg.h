// SPDX-License-Identifier: MIT
/*
 * Configuration store stand-in: persistent key/value settings shared by every
 * process. A set is visible at once to all processes; only a commit survives
 * a reboot. Keys may carry a namespace ("ns::key"), given either inside the
 * key or as the first argument.
 *
 * Where it keeps its files (router defaults in brackets):
 *   SYSCFG_STORE  live store, lost at reboot     [/tmp/syscfg/syscfg.db]
 *   SYSCFG_NVRAM  committed store                [/nvram/syscfg.db]
 */
#ifndef PLATFORM_SYSCFG_H
#define PLATFORM_SYSCFG_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SYSCFG_API __attribute__((visibility("default")))

/* 0 when the store can be used. */
SYSCFG_API int syscfg_init(void);
/* 0 with the value (cut to size - 1 and terminated) when the key exists. */
SYSCFG_API int syscfg_get(const char* ns, const char* key, char* buf, int size);
SYSCFG_API int syscfg_set(const char* ns, const char* key, const char* value);
SYSCFG_API int syscfg_unset(const char* ns, const char* key);
SYSCFG_API int syscfg_commit(void);
/* *out_match = 1 when the stored value equals value, else 0. */
SYSCFG_API int syscfg_is_match(const char* ns, const char* key, const char* value, unsigned int* out_match);
/* Values kept encrypted at rest; callers give and receive the clear text. */
SYSCFG_API int syscfg_get_encrypt(const char* ns, const char* key, char* buf, int size);
SYSCFG_API int syscfg_set_encrypt(const char* ns, const char* key, const char* value);

#ifdef __cplusplus
}
#endif

#endif
