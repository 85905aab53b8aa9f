// SPDX-License-Identifier: MIT
#include "crypto_library.h"

#include <dlfcn.h>

#ifndef VANTOR_LIBCRYPTO_SONAME
#error "the build names the libcrypto to load (VANTOR_LIBCRYPTO_SONAME)"
#endif

namespace vs {

namespace {

// Looks up one symbol in the opened library and stores it, cast to the member's own pointer type;
// false when the library lacks it, which stops load's chain of && at the first missing function.
template <typename Fn>
bool bind(void* lib, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(lib, name));
    return fn != nullptr;
}

const CryptoLibrary* load() {
    // One table for the whole process, so the pointer handed out stays valid for as long as the
    // process runs.
    static CryptoLibrary lib;
    // Never unloaded: the functions stay valid for the life of the process.
    void* handle = dlopen(VANTOR_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return nullptr;
    bool ok =
        bind(handle, "EVP_Digest", lib.Digest) && bind(handle, "EVP_sha256", lib.sha256) &&
        bind(handle, "EVP_aes_128_cbc", lib.aes_128_cbc) && bind(handle, "EVP_CIPHER_CTX_new", lib.CIPHER_CTX_new) &&
        bind(handle, "EVP_CIPHER_CTX_free", lib.CIPHER_CTX_free) &&
        bind(handle, "EVP_CIPHER_CTX_set_padding", lib.CIPHER_CTX_set_padding) &&
        bind(handle, "EVP_CipherInit_ex", lib.CipherInit_ex) && bind(handle, "EVP_CipherUpdate", lib.CipherUpdate) &&
        bind(handle, "EVP_CipherFinal_ex", lib.CipherFinal_ex) && bind(handle, "RAND_bytes", lib.RAND_bytes);
    // Any missing function makes the whole library count as unavailable, even though the members
    // bound before it stay set.
    return ok ? &lib : nullptr;
}

}  // namespace

const CryptoLibrary* crypto_library() {
    // A function-local static is initialised exactly once, even when threads race to the first
    // call; a failed load stays null and is never tried again.
    static const CryptoLibrary* const lib = load();
    return lib;
}

const char* crypto_library_name() { return VANTOR_LIBCRYPTO_SONAME; }

}  // namespace vs
