// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_PORT_CONFLICT_H
#define VANTORSHARED_PORT_CONFLICT_H

#include "export.h"

VANTOR_BEGIN_DECLS

/*
 * Checks a requested WAN port range against the ports already taken before a
 * port forwarding, port triggering or remote-access port is saved.
 *
 * Common arguments: the request's protocol ("TCP", "UDP", or "both"/"BOTH"),
 * the LAN address of the host it is for, the requester's own port range
 * (own_first..own_last; 0 and 0 when it has none) and the range to validate
 * (first..last). Ranges are closed; a NULL text reads as empty. Each check
 * is 1 on a conflict, else 0, also when its data cannot be read.
 */

/* Results of ValidatePortConflict. */
enum {
    PORT_CONFLICT_NONE = 0,
    PORT_CONFLICT_CONFIGURED = 1, /* a rule or service already uses a port */
    PORT_CONFLICT_NAT_SESSION = 2 /* a live NAT session uses a port */
};

/* Caller kinds: each skips one check (its own kind of entry); any other
 * value runs every check. */
enum {
    PORT_CALLER_FORWARDING = 1,       /* skips the forwarding rules */
    PORT_CALLER_TRIGGERING = 2,       /* skips the triggering rules */
    PORT_CALLER_NO_NAT_SESSIONS = 3,  /* skips the live NAT sessions */
    PORT_CALLER_REMOTE_MANAGEMENT = 4 /* skips remote management */
};

/* Runs the checks in order (forwarding, triggering, UPnP, USB storage, remote
 * management, NAT sessions, reserved management ports) and returns the first
 * conflict's result, or 0 (also when the configuration store is unusable). */
VANTOR_API int ValidatePortConflict(const char* protocol, const char* lan_addr, int own_first, int own_last, int first,
                                    int last, int caller_kind);

/* 1 when the closed ranges first1..last1 and first2..last2 overlap, else 0. */
VANTOR_API int IsRangeOverlap(int first1, int last1, int first2, int last2);

/* Rules for the same LAN address never conflict. */
VANTOR_API int IsConflictingWithPortForwarding(const char* protocol, const char* lan_addr, int own_first, int own_last,
                                               int first, int last);
VANTOR_API int IsConflictingWithPortTriggering(const char* protocol, const char* lan_addr, int own_first, int own_last,
                                               int first, int last);
/* Active UPnP mappings; a mapping of the same host onto one of its own ports
 * is no conflict. */
VANTOR_API int IsConflictingWithUpnpPortmap(const char* protocol, const char* lan_addr, int own_first, int own_last,
                                            int first, int last);
/* The next three look at the range only. */
VANTOR_API int IsConflictingWithUsbStorage(const char* protocol, const char* lan_addr, int own_first, int own_last,
                                           int first, int last);
VANTOR_API int IsConflictingWithRemoteManagement(const char* protocol, const char* lan_addr, int own_first,
                                                 int own_last, int first, int last);
VANTOR_API int IsConflictingWithReservedPorts(const char* protocol, const char* lan_addr, int own_first, int own_last,
                                              int first, int last);
/* Live TCP and UDP sessions to the WAN address (a destination of either
 * direction equal to it, as a whole address) whose source port lies in the
 * range, unless they are the requester's own on its own ports. The session protocol
 * is compared exactly: "TCP", "UDP" or "BOTH". 0 when the WAN address is not
 * a dotted IPv4 address (nothing is run) or `conntrack` cannot be run. */
VANTOR_API int IsConflictingWithNatSession(const char* protocol, const char* lan_addr, int own_first, int own_last,
                                           int first, int last);

VANTOR_END_DECLS

#endif
