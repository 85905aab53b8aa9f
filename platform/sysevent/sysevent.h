// SPDX-License-Identifier: MIT
/*
 * Event-value stand-in: named text values shared by the router's programs
 * through a small server on the loopback interface. Values live only as long
 * as the server does.
 */
#ifndef PLATFORM_SYSEVENT_H
#define PLATFORM_SYSEVENT_H

#ifdef __cplusplus
extern "C" {
#endif

#define SYSEVENT_API __attribute__((visibility("default")))

typedef unsigned int token_t;

/* A descriptor greater than 0 on success, -1 on failure. The router's port,
 * 52367, is replaced by $SYSEVENT_PORT when that is set. */
SYSEVENT_API int sysevent_open(const char* address, unsigned short port, int version, const char* client_name,
                               token_t* token);
SYSEVENT_API int sysevent_close(int fd, token_t token);
/* 0 with the value (empty when never set), cut to size - 1 and terminated. */
SYSEVENT_API int sysevent_get(int fd, token_t token, const char* name, char* buf, int size);
SYSEVENT_API int sysevent_set(int fd, token_t token, const char* name, const char* value, int flags);

#ifdef __cplusplus
}
#endif

#endif
