/*
 * Stand-in for the platform's configuration-database and device-
 * identification libraries: start-up calls and the cache switch.
 */
#ifndef PLATFORM_DEVID_H
#define PLATFORM_DEVID_H

#ifdef __cplusplus
extern "C" {
#endif

#define DEVID_API __attribute__((visibility("default")))

/* When 1, device lookups answer from the library's cache only. */
extern DEVID_API int gUseCacheOnly;

/* Start the configuration-database and device-identification libraries; 0 on success. */
DEVID_API int ravx_init(void);
DEVID_API int pym_init(void);

#ifdef __cplusplus
}
#endif

#endif
