// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_VALUE_FILES_H
#define VANTORSHARED_VALUE_FILES_H

#include "export.h"

VANTOR_BEGIN_DECLS

/*
 * State-file readers: the first line of the file (at most 31 characters) is
 * parsed or copied into *value. A missing or empty file, or anything but a
 * regular file reached without a link at its name (a FIFO is never waited
 * on), leaves *value as the caller preset it. Always 1.
 */
VANTOR_API int readFileToInt(const char* path, int* value);
VANTOR_API int readFileToLongLong(const char* path, long long* value);
/* Copies the line with its line break; not terminated when it fills len bytes. */
VANTOR_API int readFileToChar(const char* path, char* value, int len);

/*
 * Turns decimal character references ("&#65;") back into characters. The
 * source is read up to 127 characters; dst must hold 128 bytes. Returns dst.
 */
VANTOR_API char* specialCharsDecoding(char* dst, const char* src);

/* The stored bastelFunctionDisable value, 0 when unset or the store is unavailable. */
VANTOR_API int bastelFunctionIsDisable(void);
/* Always 0. */
VANTOR_API int spcActivationStatus(void);

VANTOR_END_DECLS

#endif
