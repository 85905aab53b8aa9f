// SPDX-License-Identifier: MIT
// Preload library of the router simulator: /proc entries that the router's
// kernel has and this machine's kernel lacks (the flash partition table
// /proc/mtd) cannot be bind-mounted, since procfs makes no new names. A
// process of the simulated router that opens such a path instead opens the
// scenario's fixture of the same name, $SIMPROC_FIXTURES/proc/...; a live
// entry always wins. Without SIMPROC_FIXTURES every call goes straight to the
// C library.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

template <typename Fn>
Fn real_fn(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The fixture standing in for a missing /proc entry, or the path itself.
const char* served(const char* path, char* buf, std::size_t size) {
    if (path == nullptr || std::strncmp(path, "/proc/", 6) != 0) return path;
    const char* base = std::getenv("SIMPROC_FIXTURES");
    if (base == nullptr || *base == '\0' || std::strstr(path, "/..") != nullptr) return path;
    int saved = errno;
    struct stat st;
    bool live = stat(path, &st) == 0 || errno != ENOENT;
    int n = std::snprintf(buf, size, "%s%s", base, path);
    bool fixture = !live && n > 0 && static_cast<std::size_t>(n) < size && stat(buf, &st) == 0 && S_ISREG(st.st_mode);
    errno = saved;
    return fixture ? buf : path;
}

bool wants_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

#define SERVED(p)    \
    char buf_[4096]; \
    p = served(p, buf_, sizeof buf_)

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (wants_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    SERVED(path);
    static auto fn = real_fn<int (*)(const char*, int, ...)>("open");
    return fn(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (wants_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    SERVED(path);
    static auto fn = real_fn<int (*)(const char*, int, ...)>("open64");
    return fn(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (wants_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    SERVED(path);
    static auto fn = real_fn<int (*)(int, const char*, int, ...)>("openat");
    return fn(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (wants_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    SERVED(path);
    static auto fn = real_fn<int (*)(int, const char*, int, ...)>("openat64");
    return fn(dir, path, flags, mode);
}

int __open_2(const char* path, int flags) {
    SERVED(path);
    static auto fn = real_fn<int (*)(const char*, int)>("__open_2");
    return fn(path, flags);
}

int __open64_2(const char* path, int flags) {
    SERVED(path);
    static auto fn = real_fn<int (*)(const char*, int)>("__open64_2");
    return fn(path, flags);
}

int __openat_2(int dir, const char* path, int flags) {
    SERVED(path);
    static auto fn = real_fn<int (*)(int, const char*, int)>("__openat_2");
    return fn(dir, path, flags);
}

int __openat64_2(int dir, const char* path, int flags) {
    SERVED(path);
    static auto fn = real_fn<int (*)(int, const char*, int)>("__openat64_2");
    return fn(dir, path, flags);
}

FILE* fopen(const char* path, const char* mode) {
    SERVED(path);
    static auto fn = real_fn<FILE* (*)(const char*, const char*)>("fopen");
    return fn(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    SERVED(path);
    static auto fn = real_fn<FILE* (*)(const char*, const char*)>("fopen64");
    return fn(path, mode);
}

}  // extern "C"
