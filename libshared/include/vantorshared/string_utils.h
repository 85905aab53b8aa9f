// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_STRING_UTILS_H
#define VANTORSHARED_STRING_UTILS_H

#include <stddef.h>

#include "export.h"

/* Newer C libraries declare strlcpy/strlcat themselves (non-throwing in C++);
 * ours carry the same signature so both declarations agree. */
#ifdef __cplusplus
#define VANTOR_STR_NOTHROW noexcept(true)
#else
#define VANTOR_STR_NOTHROW
#endif

/* Slot width of the token array filled by getTokens. */
#define VANTOR_TOKEN_SLOT 128

VANTOR_BEGIN_DECLS

/* Non-zero when the text holds any of | & ; > < ` $ ( ) or a line break; 0
 * otherwise and for NULL. */
VANTOR_API int specailCharsCheck(const char* str);

/* BSD bounded copy and append: always terminated when size > 0; return the
 * length they tried to create. */
VANTOR_API size_t strlcpy(char* dst, const char* src, size_t size) VANTOR_STR_NOTHROW;
VANTOR_API size_t strlcat(char* dst, const char* src, size_t size) VANTOR_STR_NOTHROW;

/* Runs the command with the shell after putting a backslash before each of
 *   ' " ; ` | & $ < > ( ) \ * ? [ ] { } ~ #  and  !
 * (blanks still separate the words). The command's own shell syntax is
 * escaped as well: redirections, "&&", "$VAR" and patterns reach the program
 * as literal words, so a caller that needs a redirection runs the program
 * with _eval instead. A command holding a line break is refused and nothing
 * runs; one longer than 1023 characters is cut, never inside an escape.
 * Returns the system() status; 1 for NULL or a refused command. */
VANTOR_API int escapeSpecialCharsSystem(const char* cmd);

/* Sign run ("-" flips, "+" skipped) then decimal digits; 0 without digits. */
VANTOR_API int str2Integer(const char* str);

/* 1 when len bytes are equal (time independent of where they differ);
 * 0 when different, for NULL or for len <= 0. */
VANTOR_API int corvane_mem_compare(const void* a, const void* b, int len);

/* Dotted text of a network-order address into buf (16 bytes); returns buf. */
VANTOR_API char* inet_ntoa_b(unsigned int addr, char* buf);

/* Upper-cases exactly len bytes in place. */
VANTOR_API void convert2upper(char* buf, int len);

/* Decimal text in a per-thread buffer, valid until the next call. */
VANTOR_API char* itoa(unsigned int value);

/* Lower-cases the text in place; returns it. */
VANTOR_API char* strlwr(char* str);

/* Case-insensitive comparisons: -1, 0 or 1; 0 when either text is NULL. */
VANTOR_API int strnicmp(const char* s1, const char* s2, size_t n);
VANTOR_API int stricmp(const char* s1, const char* s2);

/* Case-insensitive search; the text for an empty pattern; NULL when not
 * found, when the text is empty or when either pointer is NULL. */
VANTOR_API char* stristr(const char* str, const char* pattern);

/* Base64 of the text into out (size bytes, always terminated when size > 0),
 * cut after the last complete group that fits; returns out. */
VANTOR_API char* base64enc(const char* src, char* out, int size);
/* Value of one Base64 character; 0 for any other character. */
VANTOR_API int base64val(char c);
/* Decodes in place and terminates; returns the text. */
VANTOR_API char* base64decode(char* text);

/* Splits src at any delimiter character into 128-byte slots (longer tokens
 * are cut to 127 bytes); returns the number of tokens stored. */
VANTOR_API int getTokens(const char* src, const char* delim, char (*tokens)[VANTOR_TOKEN_SLOT], int count);

/* Address and text checks: 1 when valid, else 0. */
VANTOR_API int isValidIpAddr(const char* str);
VANTOR_API int isValidNetworkAddr(const char* str);
VANTOR_API int isValidNetmask(const char* str);
VANTOR_API int isNumber(const char* str);
VANTOR_API int isHexDigit(char c);
VANTOR_API int isHexString(const char* str);
VANTOR_API int isValidMacAddr(const char* str);

/* Removes the colons (keeping at most 17 characters); returns the text. */
VANTOR_API char* trimMacAddr(char* mac);
/* Turns 12 hexadecimal characters into colon-separated pairs in place (the
 * buffer holds 18 bytes); a shorter text is left unchanged. Returns the text. */
VANTOR_API char* formatMacAddr(char* mac);

/* In-place case conversion; 1 when converted, 0 for NULL. */
VANTOR_API int strToLower(char* str);
VANTOR_API int strToUpper(char* str);

/* 0 when the text is a decimal number (optional leading sign) within
 * min..max; -1 otherwise or when max < min. */
VANTOR_API int cliStr2NumCheck(const char* str, int min, int max);

/* Each pair of hex digits becomes one byte of out, which needs
 * strlen(hex) / 2 + 1 bytes; stops at the first pair that is not hex.
 * Returns the number of bytes stored, -1 for NULL. */
VANTOR_API int HexToAscii(const char* hex, char* out);

/* Six hex fields, each followed by one separator, into six bytes; 1 when
 * six fields were read, else 0. A field whose value does not fit in a byte
 * gives 0 at once (the fields before it are kept, the rest stay zero). */
VANTOR_API int ether_atoe(const char* a, unsigned char* e);
/* "XX:XX:XX:XX:XX:XX" into a (18 bytes); returns a. */
VANTOR_API char* ether_etoa(const unsigned char* e, char* a);

/* Running two-sum checksum over process-wide sums: op 0 resets, 1 adds
 * len bytes, 2 folds and returns (A << 16) | B; other results are 1. */
VANTOR_API unsigned int calculate_checksum(int op, const void* data, int len);

/* Internet checksum (RFC 1071) of little-endian 16-bit words. */
VANTOR_API unsigned short hd_cksum(const void* data, int len);

VANTOR_END_DECLS

#endif
