// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_TRAFFIC_METER_H
#define VANTORSHARED_TRAFFIC_METER_H

#include <stdint.h>

#include "export.h"

VANTOR_BEGIN_DECLS

/* A sector image is a file of this size; erased bytes read 0xFF. */
#define TF_METER_SECTOR_SIZE 65536
/* Magic of a written record: the bytes "M" then "T". */
#define TF_METER_RECORD_MAGIC 0x544D

/*
 * One traffic record. Only the magic (little-endian) is fixed here; the rest
 * belongs to the traffic-meter program, which sets a checksum field so that
 * tra_cksum over the 24 bytes is 0. An erased record is 24 bytes of 0xFF.
 */
typedef struct tf_meter_record {
    uint16_t magic;
    uint8_t body[22];
} tf_meter_record;

/* Internet checksum of data: 16-bit little-endian words, complemented. */
VANTOR_API int tra_cksum(const char* data, int len);

/* Bytes read from offset (up to len), or -1 when the image cannot be read. */
VANTOR_API int tm_read(const char* path, int offset, void* buf, int len);
/* Writes into the image (a regular file, never reached through a link),
 * creating it erased when missing; 0 or -1. */
VANTOR_API int tm_write(const char* path, unsigned offset, const void* data, unsigned len);
/* Number of valid records in the area of count records at start, or -1. */
VANTOR_API int sysFlashTrafficIntegrityCheck(const char* path, unsigned start, int count);
/* Copies a whole sector image; 0 or -1. */
VANTOR_API int sysFlashSectorCopy(const char* dst_path, const char* src_path);
/* Erases a sector image to all ones; 0 or -1. */
VANTOR_API int sysFlashSectorErase(const char* path);
/* Always 0. */
VANTOR_API int sysTMSectorIsOccupiedByTFFS(void);

VANTOR_END_DECLS

#endif
