// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_DIGEST_CRYPT_H
#define VANTORSHARED_DIGEST_CRYPT_H

#include <stdint.h>

#include "export.h"

VANTOR_BEGIN_DECLS

/* MD5 state, allocated by the caller; its layout is part of the interface. */
typedef struct vantor_md5_ctx {
    uint32_t bit_count[2];    /* bits hashed so far, low word first */
    uint32_t state[4];        /* chaining values */
    unsigned char input[64];  /* partial block waiting for the transform */
    unsigned char digest[16]; /* result of MD5Final */
} VANTOR_MD5_CTX;

VANTOR_API void MD5Init(VANTOR_MD5_CTX* ctx);
VANTOR_API void MD5Update(VANTOR_MD5_CTX* ctx, const unsigned char* data, unsigned int len);
/* Writes the 16-byte digest to out (when not null) and keeps it in ctx->digest. */
VANTOR_API void MD5Final(unsigned char out[16], VANTOR_MD5_CTX* ctx);

/* SHA-256 of the text as 64 lower-case hex digits, in a buffer shared by the
 * whole process and overwritten by the next call; null for a null text. */
VANTOR_API char* getSha256Result(const char* text);

/* The device-wide AES key and IV: zero-fills key_len and iv_len bytes and
 * fills them. 0, or -1 for a null buffer. */
VANTOR_API int get_crypt_key_iv(unsigned char* key, int key_len, unsigned char* iv, int iv_len);

/* AES-128-CBC with the device key over len bytes (a multiple of 16, no
 * padding); encrypts when decrypt is 0. 0, or -1 for a refused length, a null
 * buffer or a cipher failure. */
VANTOR_API int crpyt_buf(const unsigned char* in, unsigned char* out, int len, int decrypt);

/* Encrypts a file of 1 to 49999 bytes, or decrypts one of 1 to 50000 bytes
 * (what the largest plain file encrypts to), zero-padded to a multiple of 16;
 * a larger or empty file gives -1. The input is read only as a regular file,
 * never through a link at its name. The output is replaced whole or left as
 * it was. 0 or -1. */
VANTOR_API int crypt_file_by_aes(const char* in_path, const char* out_path, int decrypt);

/* HTTPS certificate pair: clear copies under /tmp, encrypted copies under /data. */
/* New key and self-signed certificate, stored encrypted. 0, or -1 when they
 * could not be made (the stored pair is then kept) or stored (none is left). */
VANTOR_API int ca_gen(void);
/* 0 when the stored pair decrypts, belongs together and lives one more day, else -1. */
VANTOR_API int ca_validate(void);
/* 0 when /tmp/https.crt will not expire within a day, else 1. */
VANTOR_API int ca_expired(void);

VANTOR_END_DECLS

#endif
