// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_CLOUD_SYNC_H
#define VANTORSHARED_CLOUD_SYNC_H

#include "export.h"

VANTOR_BEGIN_DECLS

/*
 * Cloud time and WAN location from the maker's device-location service,
 * fetched with curl into /tmp/skyrelay_syncTime and /tmp/skyrelay_MAXmind,
 * where the analytics daemon reads them too. A document once fetched is
 * reused until it is removed; only a regular file of root or the caller's
 * user that nobody else may write counts as fetched (anything else at the
 * path is removed and fetched anew). curl verifies the service against the
 * system's CA store, or the bundle its CURL_CA_BUNDLE variable names.
 */

/* Cloud-agent settings, the type argument of getRelagentInformation. */
#define SKYRELAY_AGENT_ID 1
#define SKYRELAY_CLAIM_CODE 2
#define SKYRELAY_ADVISOR_URL 3
#define SKYRELAY_REGISTERED 4
#define SKYRELAY_CLAIMED 5
#define SKYRELAY_HARDWARE_ID 6

/* Texts of the records are cut to 31 characters and terminated. */
#define SKYRELAY_TEXT_SIZE 32

/* The cloud time document. */
typedef struct skyrelay_sync_info_t {
    char type[SKYRELAY_TEXT_SIZE];
    int timestamp; /* seconds since the epoch */
    int zoneOffset;
} skyrelay_sync_info_t;

/* The WAN location document. */
typedef struct skyrelay_wan_info_t {
    char type[SKYRELAY_TEXT_SIZE];
    char country[SKYRELAY_TEXT_SIZE];
    char timeZone[SKYRELAY_TEXT_SIZE];
    int zoneOffset; /* seconds east of UTC */
    char region[SKYRELAY_TEXT_SIZE];
    char city[SKYRELAY_TEXT_SIZE];
    char zip[SKYRELAY_TEXT_SIZE];
    char ip[SKYRELAY_TEXT_SIZE];
    char isp[SKYRELAY_TEXT_SIZE];
} skyrelay_wan_info_t;

/*
 * Reads one cloud-agent setting into dst, writing at most len bytes: a value
 * shorter than len is terminated, a longer one is cut to len characters
 * without a terminator (clear dst first or pass less than its size). With a
 * null dst or len <= 0 nothing is read and type is returned.
 */
VANTOR_API int getRelagentInformation(int type, char* dst, int len);

/*
 * Downloads the cloud time document to path unless a document of ours is
 * there (then 0); the document appears there only whole, and only when the
 * answer is at most 64 KiB. Returns curl's exit status as a shell reports it
 * (0 when fetched); -1 for a null or empty path, when a setting or the path
 * is not fit for the command line, when what is at path is not ours and
 * cannot be removed, or when curl could not be started (nothing is run then).
 */
VANTOR_API int skyrelay_get_time_info(const char* path);
/* 1 when the time document at path (a document of ours) was read into *out (cleared first), else 0. */
VANTOR_API int skyrelay_parsesyncTimeInformation(skyrelay_sync_info_t* out, const char* path);
/*
 * Sets the system clock from the cloud time: 1 when set, -1 when not (the
 * time document is removed then, so that the next call fetches it again).
 */
VANTOR_API int sync_time_from_cloud(void);

/*
 * Downloads the WAN location document to path unless a document of ours
 * is there with a non-zero size (then 0). Status as skyrelay_get_time_info.
 */
VANTOR_API int skyrelay_get_wan_info(const char* path);
/* 1 when the location document at path was read into *out (cleared first), else 0. */
VANTOR_API int skyrelay_parseWANInformation(skyrelay_wan_info_t* out, const char* path);
/*
 * Sets the router's time zone from the WAN location unless the user chose
 * one: 1 when the zone was set by hand (nothing done), 3 when the detected
 * zone was processed, 2 when no location could be obtained.
 */
VANTOR_API int start_active_autoTimeZone_detect(void);

VANTOR_END_DECLS

#endif
