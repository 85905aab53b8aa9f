// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_QOS_TABLE_H
#define VANTORSHARED_QOS_TABLE_H

#include <stdint.h>

#include "export.h"

VANTOR_BEGIN_DECLS

/* Entries the table keeps before the oldest is evicted. */
#define QOS_DEV_MAX_ENTRIES 128
/* Room for the longest label a stored entry can hold, with its terminator. */
#define QOS_DEV_LABEL_SIZE 128

/* One device of the QoS table; the four numbers and the label belong to the
 * programs that store them. The layout is part of the interface. */
typedef struct QosDevEntry {
    unsigned char mac[6];
    int32_t second_number;
    int32_t first_number;
    int32_t third_number;
    int32_t fourth_number;
    char label[QOS_DEV_LABEL_SIZE]; /* no blanks; cut to what the stored text holds */
} QosDevEntry;

/* Number of entries (0 when the table was never written). */
VANTOR_API int GetQosDevNum(void);
/* Entry number 1..count into *entry, except its label, which is left as it
 * was. 0, or -1 when there is no such entry or entry is null. */
VANTOR_API int GetQosDevEntryByIndex(int index, QosDevEntry* entry);
/* Entry number 1..count holding this MAC (6 bytes), or -1. */
VANTOR_API int FindQosDevIndexByMac(const unsigned char* mac);
/* The entry holding this MAC, label included. 0, or -1. */
VANTOR_API int GetQosDevEntryByMac(const unsigned char* mac, QosDevEntry* entry);
/* Appends the entry, replacing one with the same MAC and evicting entry 1
 * from a full table. The new entry's number, or -1 for a null entry. */
VANTOR_API int AddQosDevEntry(const QosDevEntry* entry);
/* Removes entry 1..count; later entries move down by one. 0, or -1. */
VANTOR_API int DeleteQosDevEntry(int index);

VANTOR_END_DECLS

#endif
