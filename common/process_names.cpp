// SPDX-License-Identifier: MIT
#include "process_names.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "outside_files.h"
#include "raii.h"

namespace vs {

namespace {

// What the kernel keeps of a program name.
constexpr std::size_t kCommLength = 15;

// Plain open, with no trust check; reads at most size - 1 bytes and always terminates, so size
// must be at least 1. False when the file cannot be opened or is empty.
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

// Only the numeric entries of /proc are processes; "self" and the like are skipped.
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
    // comm ends in a newline.
    comm[std::strcspn(comm, "\n")] = '\0';
    std::size_t len = std::strlen(name);
    // A name of up to 15 characters fits whole in comm, so exact equality decides.
    if (len <= kCommLength) return std::strcmp(comm, name) == 0;
    if (std::strncmp(comm, name, kCommLength) != 0 || comm[kCommLength] != '\0') return false;
    // The kernel cut the name: the command line's first word says the rest.
    char cmdline[512];
    std::snprintf(path, sizeof path, "/proc/%s/cmdline", pid);
    // Arguments are separated by NULs, so the string calls below see only the first word. For a
    // 16-character name such as "wireless-monitor", comm holds "wireless-monito", and
    // "/usr/sbin/wireless-monitor" matches by its last component.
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
        // A result of 0 means the end of the directory; below 0 means an error, and either one
        // ends the walk.
        long n = syscall(SYS_getdents64, dir.get(), buf, sizeof buf);
        if (n <= 0) return;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen;
            // Each record starts at an offset the kernel sets; its length sits 16 bytes in, after
            // the two 8-byte fields.
            std::memcpy(&reclen, buf + at + 16, sizeof reclen);
            // The name follows 8+8+2+1 bytes and is terminated by the kernel.
            const char* entry = buf + at + 19;
            at += reclen;
            if (!all_digits(entry) || std::atoi(entry) == self || !has_name(entry, name)) continue;
            if (!fn(static_cast<pid_t>(std::atoi(entry)))) return;
        }
    }
}

}  // namespace

// Counts only successful kills, so a process that ended or refused the signal in the meantime is
// not counted.
int signal_by_name(const char* name, int signo) {
    int count = 0;
    each_named(name, [&](pid_t pid) {
        if (::kill(pid, signo) == 0) ++count;
        return true;
    });
    return count;
}

bool runs_program(pid_t pid, const char* program) {
    if (pid <= 0 || program == nullptr || *program == '\0') return false;
    char path[64], exe[512];
    std::snprintf(path, sizeof path, "/proc/%ld/exe", static_cast<long>(pid));
    // readlink does not terminate the path; at most 511 bytes are kept and terminated below.
    ssize_t n = readlink(path, exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    // A program replaced on disk while it runs still is that program.
    static const char kDeleted[] = " (deleted)";
    std::size_t len = static_cast<std::size_t>(n);
    // The length guard keeps the comparison inside exe: "/usr/sbin/foo (deleted)" becomes
    // "/usr/sbin/foo".
    if (len > sizeof kDeleted - 1 && std::strcmp(exe + len - (sizeof kDeleted - 1), kDeleted) == 0)
        exe[len - (sizeof kDeleted - 1)] = '\0';
    const char* base = std::strrchr(exe, '/');
    return std::strcmp(base != nullptr ? base + 1 : exe, program) == 0;
}

bool seems_to_run(pid_t pid, const char* program) {
    if (runs_program(pid, program)) return true;
    if (pid <= 0 || program == nullptr || *program == '\0') return false;
    char exe[64], link[8];
    std::snprintf(exe, sizeof exe, "/proc/%ld/exe", static_cast<long>(pid));
    // The fallback applies only when the link exists but cannot be read (EACCES); a readable link
    // means runs_program's "no" stands, and any other error (the process gone) is false.
    if (readlink(exe, link, sizeof link) >= 0 || errno != EACCES) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/comm", static_cast<long>(pid));
    std::string comm;
    if (!read_file_capped(path, comm, 32)) return false;
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    // substr(0, 15) keeps a shorter program whole, matching what the kernel keeps in comm.
    return comm == std::string(program).substr(0, 15);
}

PidSignal signal_pid_file(const char* pid_file, const char* program, int signo) {
    UniqueFd file = open_input_fd(pid_file, kTrusted | kTrustedDir);
    // Only a missing file or directory counts as no pid file; any other refusal (EPERM, a link, a
    // directory, ...) is kUntrusted.
    if (!file) return errno == ENOENT || errno == ENOTDIR ? PidSignal::kNoPidFile : PidSignal::kUntrusted;
    char text[32];
    text[read_fd_fully(file.get(), text, sizeof text - 1)] = '\0';
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    while (end != nullptr && (*end == '\n' || *end == ' ' || *end == '\r' || *end == '\t')) ++end;
    // Only blanks may follow the digits: "1234\n" gives 1234, while "12ab" or an empty file give
    // kNoPid. Pids of 1 or below are refused, so init, 0 and negative pids, which kill would take
    // as groups, are never signalled; values above 0x3fffffff are refused too.
    if (end == text || end == nullptr || *end != '\0' || pid <= 1 || pid > 0x3fffffff || pid == getpid())
        return PidSignal::kNoPid;
#ifdef SYS_pidfd_open
    // Held from before the check to the signal: the pid cannot change hands.
    UniqueFd handle(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    // Any other failure (no pidfd_open in the kernel) falls through with no handle and signals by
    // pid.
    if (!handle && errno == ESRCH) return PidSignal::kNotProgram;
#endif
    // Checked while the handle is held: a signal through it reaches the process the handle was
    // opened on, never a later one that reuses the pid.
    if (!runs_program(static_cast<pid_t>(pid), program)) return PidSignal::kNotProgram;
#ifdef SYS_pidfd_send_signal
    if (handle) {
        if (syscall(SYS_pidfd_send_signal, handle.get(), signo, nullptr, 0) == 0) return PidSignal::kSignalled;
        // The process ended between the check and the signal.
        if (errno == ESRCH) return PidSignal::kNotProgram;
        // ENOSYS: the kernel lacks pidfd_send_signal, so the signal falls back to kill.
        if (errno != ENOSYS) return PidSignal::kFailed;
    }
#endif
    return ::kill(static_cast<pid_t>(pid), signo) == 0 ? PidSignal::kSignalled : PidSignal::kFailed;
}

int killall(const char* name, int signo) {
    if (signal_by_name(name, signo) > 0) return 0;
    // Flushed first, so earlier output comes before the message when both streams go to the same
    // place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: no process found\n", name != nullptr ? name : "");
    return 1;
}

}  // namespace vs
