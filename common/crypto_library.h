// SPDX-License-Identifier: MIT
// libcrypto, loaded on the first call that needs it (dlopen, as systemd loads
// its optional libraries): a process that never asks for a digest or a cipher
// never maps the library, nor pays for its relocations. Only the functions
// below are used; their declarations come from OpenSSL's headers.
#ifndef VANTOR_CRYPTO_LIBRARY_H
#define VANTOR_CRYPTO_LIBRARY_H

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vs {

struct CryptoLibrary {
    decltype(&::EVP_Digest) Digest;
    decltype(&::EVP_sha256) sha256;
    decltype(&::EVP_aes_128_cbc) aes_128_cbc;
    decltype(&::EVP_CIPHER_CTX_new) CIPHER_CTX_new;
    decltype(&::EVP_CIPHER_CTX_free) CIPHER_CTX_free;
    decltype(&::EVP_CIPHER_CTX_set_padding) CIPHER_CTX_set_padding;
    decltype(&::EVP_CipherInit_ex) CipherInit_ex;
    decltype(&::EVP_CipherUpdate) CipherUpdate;
    decltype(&::EVP_CipherFinal_ex) CipherFinal_ex;
    decltype(&::RAND_bytes) RAND_bytes;
};

// The library's functions, loaded once per process (safe from any thread);
// null when it cannot be loaded or lacks one of them, which callers treat as
// a failed call.
const CryptoLibrary* crypto_library();

// The name it is loaded by (the soname of the libcrypto the build found).
const char* crypto_library_name();

}  // namespace vs

#endif
