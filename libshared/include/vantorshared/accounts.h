// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_ACCOUNTS_H
#define VANTORSHARED_ACCOUNTS_H

#include "export.h"

VANTOR_BEGIN_DECLS

/*
 * User accounts (1..ACCOUNT_MAX_USERS) and the access settings of the
 * management and storage services, kept in the configuration store.
 * Out-of-range service indexes, port kinds, IP-stack bits and user numbers are
 * refused with the function's failure result.
 */

#define ACCOUNT_MAX_USERS 8

/* Service indexes. */
enum {
    ACCOUNT_SERVICE_SSH = 0,
    ACCOUNT_SERVICE_TELNET = 1,
    ACCOUNT_SERVICE_HTTP = 2,
    ACCOUNT_SERVICE_HTTPS = 3,
    ACCOUNT_SERVICE_USB_HTTP = 4,
    ACCOUNT_SERVICE_USB_HTTPS = 5,
    ACCOUNT_SERVICE_USB_FTP = 6,
    ACCOUNT_SERVICE_USB_SAMBA = 7,
    ACCOUNT_SERVICE_USB_DLNA = 8,
    ACCOUNT_SERVICE_COUNT = 9
};

/* Port kinds: LAN, WAN, CM, CM primary. */
enum {
    ACCOUNT_PORT_LAN = 0,
    ACCOUNT_PORT_WAN = 1,
    ACCOUNT_PORT_CM = 2,
    ACCOUNT_PORT_CM_PRI = 3,
    ACCOUNT_PORT_KINDS = 4
};

/* Stores the service's port on the interface of that kind and commits.
 * 0, the store's error, or -1 for a refused argument. */
VANTOR_API int setServicePort(int kind, int service, int port);
/* The stored port, or 0. */
VANTOR_API int getServicePort(int kind, int service);

/* Sets (enable != 0) or clears bit `bit` (0..31) of the service's IP-stack
 * mask and commits. 0, or non-zero when the mask is absent or unreadable
 * (nothing changes) or the store fails. */
VANTOR_API int setServiceEnable(int bit, int service, int enable);
/* Bit `bit` of the IP-stack mask: 0 or 1; 0 when it cannot be read. */
VANTOR_API int getServiceEnable(int bit, int service);

/* Lets (allow != 0) or stops user 1..8 using the service and commits.
 * 0, or 1 on any failure (nothing changes when the mask is absent). */
VANTOR_API int setServicePerm(int user, int service, int allow);
/* The service's user mask (bit user - 1 per user), or 0. */
VANTOR_API int getServicePerm2(int service);
/* 1 when the active user is allowed on the service and its level passes for
 * this mode flag and access type, else 0. */
VANTOR_API int getServicePerm(int user, int service, int mode, int access_type);

/* Stores the user's enable flag and commits. 1, or 0 when it was not stored. */
VANTOR_API int enableUser(int user, int value);
/* The user's level, low 8 bits; 0 when it cannot be read. */
VANTOR_API int getUserLevel(int user);
/* Stores the user's level and commits. 0, the store's error, or -1. */
VANTOR_API int setUserLevel(int user, int level);

/* Text getters: the result (at most 63, 127 and 63 characters) lives in a
 * buffer shared by the process, valid until the next call of the same getter;
 * null when it cannot be read (the old text is then gone too). Not safe for
 * concurrent callers. */
VANTOR_API char* getPassword(int user);
VANTOR_API char* getHPassword(int user);
VANTOR_API char* getUsername(int user);

/* Stores the password encrypted and its SHA-256 hex digest, and commits.
 * 0, 1 for a null password, a refused user or an unusable store, or the
 * store's error. */
VANTOR_API int setPassword(int user, const char* password);
/* Stores the user name and commits. 0, the store's error, or -1. */
VANTOR_API int setUsername(int user, const char* name);

/* The first active user whose stored password value (as kept, not
 * decrypted) equals text; prints "username = <name>\r\n" for each active
 * user it looks at. -1 when none, 0 when the store cannot be used. */
VANTOR_API int findUserIndex(const char* text);
/* The first active user with this name and password; -1 when none. */
VANTOR_API int matchAccount(const char* name, const char* password);

/* Prints the service and user settings to standard output. */
VANTOR_API void printUserService(int unused);

VANTOR_END_DECLS

#endif
