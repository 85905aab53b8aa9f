// SPDX-License-Identifier: MIT
/*
 * Stand-in for the platform's configuration-database and device-
 * identification libraries: start-up calls, the cache switch, and the
 * per-client lookups of the device-identification library and the device
 * database. The lookups answer from a table file (DEVID_TABLE, else
 * /etc/sim/devid.txt) that a scenario or a test writes.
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

/* Name, model and type of a client by its MAC text, written into buf (size
 * bytes, always terminated). 0 when the library knows the value; otherwise
 * non-zero and buf untouched. */
DEVID_API int pym_getDeviceNameByPriority(const char* mac, char* buf, int size);
DEVID_API int pym_getDeviceModelByPriority(const char* mac, char* buf, int size);
DEVID_API int pym_getDeviceTypeByPriority(const char* mac, char* buf, int size);
/* Non-zero when the user chose the client's device type. */
DEVID_API int pym_customizationType(const char* mac);

/* Numeric identifier of a device type text of len characters; 0 for a type
 * the library does not know. */
DEVID_API int get_halden_device_id(const char* type, int len);

/* The device database's record of a client: 1408 bytes, each text
 * terminated within its field. */
typedef struct {
    char user_agent[256];       /* offset 0 */
    char dhcp_fingerprint[256]; /* offset 256 */
    char mac_vendor[320];       /* offset 512 */
    char brand[96];             /* offset 832 */
    char os_name[32];           /* offset 928 */
    char os_version[97];        /* offset 960 */
    char device_type[351];      /* offset 1057: auto-detected type */
} device_info_record_t;

/* Fills the record of a client by its MAC text; 0 when the database has it,
 * non-zero otherwise (the record is then all zero). */
DEVID_API int get_device_info_by_mac(device_info_record_t* record, const char* mac);

#ifdef __cplusplus
}
#endif

#endif
