// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_NET_INTERFACES_H
#define VANTORSHARED_NET_INTERFACES_H

#include <dirent.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "export.h"

VANTOR_BEGIN_DECLS

/*
 * Counters of one interface, from one line of /proc/net/dev. 40 bytes on
 * every target. The counters keep the low 32 bits of the kernel's figures.
 */
typedef struct net_if_counters {
    char name[12]; /* NUL-padded; a longer name is cut to 11 characters */
    uint32_t rx_bytes;
    uint32_t rx_packets;
    uint32_t rx_frame;
    uint32_t rx_multicast;
    uint32_t tx_bytes;
    uint32_t tx_packets;
    uint32_t collisions;
} net_if_counters;

/* Bytes that get_eth_link_status may write into dst, terminator included. */
#define ETH_LINK_STATUS_SIZE 28

/* which 0: the LAN line of /proc/net/net_status from its fifth character on
 * (line feed included), which 1: the WAN line; dst is left alone when the
 * line does not name it. 1 when the file cannot be read, else 0. */
VANTOR_API int get_eth_link_status(int which, char* dst);
/* 0 when the first line of /proc/net/wan_status says "Link Down" or the file
 * cannot be read, else 1. */
VANTOR_API int get_wan_link_status(void);

/* Clears n records and fills one per interface line of /proc/net/dev, in the
 * file's order. 0, or -1 when the file cannot be read (the records are then
 * cleared) or the arguments are unusable. */
VANTOR_API int getStatsFromFile(net_if_counters* dst, int n);
/* Counters of the interface called name, among the first 20; 0 or -1. */
VANTOR_API int get_if_stats(const char* name, net_if_counters* out);

/* connect() that gives up after timeout (NULL: a plain blocking connect).
 * With a time-out the socket is left non-blocking. 0 when connected; -1 with
 * errno ETIMEDOUT when the time ran out, else -1 with the connect error. */
VANTOR_API int connectWithTimeout(int sock, const struct sockaddr* addr, socklen_t len, const struct timeval* timeout);

/* scandir() limited to 1024 entries: the entries that pass filter (all
 * without one), sorted with compar when given. Returns the count, or -1 for a
 * NULL argument, an unreadable directory or no memory. The caller frees every
 * entry and the list. Callers must agree with the library on
 * _FILE_OFFSET_BITS=64, which sets the layout of struct dirent on 32-bit
 * targets. */
VANTOR_API int qx_scandir(const char* path, struct dirent*** namelist, int (*filter)(const struct dirent*),
                          int (*compar)(const struct dirent**, const struct dirent**));

/*
 * Runs argv[0] (searched on the router's PATH) with argv. redirect: NULL, or
 * ">>file" (append), ">file" (truncate) or "file" (overwrite from the start
 * without truncating) for its standard output. timeout_sec > 0 ends it with
 * SIGALRM after that many seconds. With pid_out the child's pid is stored
 * there and 0 returned at once (the caller reaps it); otherwise the exit
 * status, or the raw wait status when a signal ended it. An errno value when
 * it cannot be started. A program waited for is ended with all it started
 * (SIGKILL, the result then) 2 s after its time-out when it outlives the
 * alarm, and after 5 minutes when it was given none.
 */
VANTOR_API int _eval(char* const argv[], const char* redirect, int timeout_sec, int* pid_out);

/* Everything up to the end of fd in one allocated, terminated text (the
 * caller frees it); fd is closed. Texts of up to 64 MiB are read; NULL on a
 * read error, or with errno EFBIG when there is more. */
VANTOR_API char* fd_to_str(int fd);
VANTOR_API char* fd2str(int fd);
/* The whole file; NULL (reported with perror) when it cannot be opened. */
VANTOR_API char* file2str(const char* path);
VANTOR_API char* file_to_str(const char* path);

/* 1: restart the WAN through sysevent (then waits 3 s); 2: take erouter0
 * down and set "traffic_stop_wan" to 1; other values do nothing. Returns 1. */
VANTOR_API int setWanAdminStatus(int status);
/* Logs "[Traffic Meter] Internet connected.", restarts the WAN and clears
 * the WAN-down flag. Returns 1. */
VANTOR_API int bringUpInterfaceWan(void);
/* Logs "[Traffic Meter] Internet disconnected."; when a route uses erouter0,
 * takes it down, sets the WAN-down flag and returns 1, else returns 0. */
VANTOR_API int bringDownInterfaceWan(void);
/* 1 when a line of "ip route" names erouter0, else 0. */
VANTOR_API int wanGetLinkState(void);
/* 1 after bringDownInterfaceWan took the WAN down, 0 after bringUpInterfaceWan. */
VANTOR_API int wanDownStatus(void);

/* Switch the packet processor's acceleration through /proc/net/ti_pp; print
 * "Action Failed" and return -1 when it cannot be written, else 0. */
VANTOR_API int SysPpEnable(void);
VANTOR_API int SysPpDisable(void);

VANTOR_END_DECLS

#endif
