// SPDX-License-Identifier: MIT
#include "process_names.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "raii.h"

namespace vs {

namespace {

// What the kernel keeps of a program name.
constexpr std::size_t kCommLength = 15;

bool read_small(const char* path, char* out, std::size_t size) {
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    std::size_t n = 0;
    while (n + 1 < size) {
        ssize_t got = ::read(fd.get(), out + n, size - 1 - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<std::size_t>(got);
    }
    out[n] = '\0';
    return n > 0;
}

bool all_digits(const char* s) {
    if (*s == '\0') return false;
    for (; *s != '\0'; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Whether the process of /proc/<pid> goes by the name.
bool has_name(const char* pid, const char* name) {
    char path[64], comm[64];
    std::snprintf(path, sizeof path, "/proc/%s/comm", pid);
    if (!read_small(path, comm, sizeof comm)) return false;
    comm[std::strcspn(comm, "\n")] = '\0';
    std::size_t len = std::strlen(name);
    if (len <= kCommLength) return std::strcmp(comm, name) == 0;
    if (std::strncmp(comm, name, kCommLength) != 0 || comm[kCommLength] != '\0') return false;
    // The kernel cut the name: the command line's first word says the rest.
    char cmdline[512];
    std::snprintf(path, sizeof path, "/proc/%s/cmdline", pid);
    if (!read_small(path, cmdline, sizeof cmdline)) return false;
    const char* base = std::strrchr(cmdline, '/');
    return std::strcmp(base != nullptr ? base + 1 : cmdline, name) == 0;
}

// Calls fn(pid) for each process of that name but this one; stops early when
// fn returns false. Reads /proc with a buffer of its own: no heap, unlike
// opendir.
template <typename Fn>
void each_named(const char* name, Fn fn) {
    if (name == nullptr || *name == '\0') return;
    UniqueFd dir(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return;
    pid_t self = getpid();
    alignas(8) char buf[4096];
    for (;;) {
        long n = syscall(SYS_getdents64, dir.get(), buf, sizeof buf);
        if (n <= 0) return;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen;
            std::memcpy(&reclen, buf + at + 16, sizeof reclen);
            const char* entry = buf + at + 19;
            at += reclen;
            if (!all_digits(entry) || std::atoi(entry) == self || !has_name(entry, name)) continue;
            if (!fn(static_cast<pid_t>(std::atoi(entry)))) return;
        }
    }
}

}  // namespace

int signal_by_name(const char* name, int signo) {
    int count = 0;
    each_named(name, [&](pid_t pid) {
        if (::kill(pid, signo) == 0) ++count;
        return true;
    });
    return count;
}

int killall(const char* name, int signo) {
    if (signal_by_name(name, signo) > 0) return 0;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: no process found\n", name != nullptr ? name : "");
    return 1;
}

}  // namespace vs
