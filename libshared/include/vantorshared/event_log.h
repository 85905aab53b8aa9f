// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_EVENT_LOG_H
#define VANTORSHARED_EVENT_LOG_H

#include <stdint.h>

#include "export.h"

VANTOR_BEGIN_DECLS

/* The log keeps at most this many entries; index 1 is the oldest. */
#define ROUTER_LOG_MAX_ENTRIES 512

/*
 * One event, filled by the caller (start from logEntryInit). 776 bytes, the
 * same on every target. Texts are NUL-terminated within their fields; a "|"
 * in any text is stored as "/" and a line break as a blank, so that one
 * entry never spills into the fields of another.
 */
typedef struct router_log_entry {
    int32_t event_type; /* 0 to 34; decides the category that must be enabled in "logFilter" */
    char first_addr[64];
    uint16_t first_port;
    char second_addr[64];
    uint16_t second_port;
    char first_mac[64];
    char second_mac[64];
    char message[512];
} router_log_entry;

/* Zero-fills the entry and sets the addresses to "0.0.0.0" and the MAC
 * addresses to "00:00:00:00:00:00". Returns 0. */
VANTOR_API int logEntryInit(router_log_entry* entry);

/* Index of the newest entry (0 when the log is empty or the store is
 * unavailable). The argument is not used. */
VANTOR_API int numOfLogEntry(int unused);

/* Stores the entry when its category is enabled and it is not part of a
 * burst: an event of the same type within a second of the previous one is
 * dropped, except for types 28, 32, 33 and 34. A repeat of the newest entry
 * (same message, addresses and ports) raises its count instead. Returns 0
 * when the entry was stored or left out by the filter or the burst rule,
 * else non-zero (the store's error, or -1 when the log's lock was not
 * granted within a few seconds). Writers in all processes are serialised. */
VANTOR_API int addLogEntry(const router_log_entry* entry);

/* Stores the entry without filter or burst rule. When the log is full the
 * oldest entry is dropped and, with "email_schedule_type" "1", the log is
 * mailed once until /tmp/sending_mail is removed. 0 when stored, else
 * non-zero. */
VANTOR_API int _addLogEntry(const router_log_entry* entry);

/* Removes every entry, then logs "[Log Cleared]" (type 32). Returns 0, or
 * non-zero as addLogEntry when the store or the log's lock is unavailable or
 * the cleared entry could not be stored. The argument is not used. */
VANTOR_API int clearAllLogEntry(int unused);

VANTOR_END_DECLS

#endif
