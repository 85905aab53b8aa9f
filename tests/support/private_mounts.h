// SPDX-License-Identifier: MIT
// Runs a piece of a test in a child process with a private mount namespace in
// which /tmp, and on request /proc, are fresh empty tmpfs mounts: the library's
// fixed paths (/tmp/..., /proc/net/...) then meet the test's fixtures and the
// host is never touched. /proc/net is each process's own self/net, below
// which the kernel drops mounts, so a whole /proc is mounted instead. A
// checkout under /tmp stays in sight.
// On request /usr/bin becomes writable (an overlay kept in memory, for
// programs the library looks for there) and the child gets a network of its
// own with only the loopback interface, up. The child and everything it starts
// lose the right to set the clock: a clock call that the simulated clock does
// not take fails instead of moving this machine's time.
#ifndef VANTOR_TEST_PRIVATE_MOUNTS_H
#define VANTOR_TEST_PRIVATE_MOUNTS_H

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace vt {

// kPrivateIpc: a System V IPC namespace of its own as well (shared memory).
enum PrivateMount : unsigned {
    kPrivateTmp = 1,
    kPrivateProc = 2,
    kWritableUsrBin = 4,
    kOwnNetwork = 8,
    kPrivateIpc = 16
};

namespace detail {

constexpr int kMountsRefused = 77;

inline bool clock_capability(struct __user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3],
                             struct __user_cap_header_struct& header) {
    header = {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    return ::syscall(SYS_capget, &header, data) == 0;
}

// Drops CAP_SYS_TIME from this process and from everything it starts.
inline bool give_up_clock_setting() {
    if (::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0) return false;
    struct __user_cap_header_struct header;
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (!clock_capability(data, header)) return false;
    const unsigned bit = 1u << (CAP_SYS_TIME % 32);
    data[CAP_SYS_TIME / 32].effective &= ~bit;
    data[CAP_SYS_TIME / 32].permitted &= ~bit;
    data[CAP_SYS_TIME / 32].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

inline bool bring_loopback_up() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct ifreq req {};
    std::snprintf(req.ifr_name, sizeof req.ifr_name, "lo");
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    ::close(fd);
    return ok;
}

// The folder right below /tmp that holds path ("/tmp/x" for "/tmp/x/build"),
// or "" when path lies elsewhere.
inline std::string top_folder_in_tmp(const char* path) {
    const std::string p = path != nullptr ? path : "";
    if (p.compare(0, 5, "/tmp/") != 0) return "";
    return p.substr(0, p.find('/', 5));
}

// A fresh /tmp that still shows the checkout and its build when they lie
// under /tmp, so that a test finds its programs and fixtures there too.
inline bool fresh_tmp() {
    std::string keep[2];
#ifdef VANTOR_SOURCE_DIR
    keep[0] = top_folder_in_tmp(VANTOR_SOURCE_DIR);
#endif
#ifdef VANTOR_BINARY_DIR
    keep[1] = top_folder_in_tmp(VANTOR_BINARY_DIR);
#endif
    if (keep[1] == keep[0]) keep[1].clear();
    int fds[2] = {-1, -1};
    for (int i = 0; i < 2; ++i)
        if (!keep[i].empty()) fds[i] = ::open(keep[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool ok = mount("tmpfs", "/tmp", "tmpfs", 0, "size=32m,mode=1777") == 0;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] < 0) continue;
        const std::string from = "/proc/self/fd/" + std::to_string(fds[i]);
        ok = ok && ::mkdir(keep[i].c_str(), 0755) == 0 &&
             mount(from.c_str(), keep[i].c_str(), nullptr, MS_BIND, nullptr) == 0;
        ::close(fds[i]);
    }
    return ok;
}

inline bool enter_private_mounts(unsigned mounts) {
    if (!give_up_clock_setting()) return false;
    int spaces =
        CLONE_NEWNS | ((mounts & kOwnNetwork) ? CLONE_NEWNET : 0) | ((mounts & kPrivateIpc) ? CLONE_NEWIPC : 0);
    if (unshare(spaces) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if ((mounts & kPrivateTmp) && !fresh_tmp()) return false;
    if ((mounts & kPrivateProc) && mount("tmpfs", "/proc", "tmpfs", 0, "size=1m,mode=755") != 0) return false;
    if (mounts & kWritableUsrBin) {
        // The overlay's own files live in a tmpfs on /mnt, out of the test's sight.
        if (mount("tmpfs", "/mnt", "tmpfs", 0, "size=16m,mode=700") != 0 || ::mkdir("/mnt/upper", 0755) != 0 ||
            ::mkdir("/mnt/work", 0755) != 0 ||
            mount("overlay", "/usr/bin", "overlay", 0, "lowerdir=/usr/bin,upperdir=/mnt/upper,workdir=/mnt/work") != 0)
            return false;
    }
    if ((mounts & kOwnNetwork) && !bring_loopback_up()) return false;
    return true;
}

}  // namespace detail

// 1 while this process may set the clock.
inline bool may_set_clock() {
    struct __user_cap_header_struct header;
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (!detail::clock_capability(data, header)) return true;
    return (data[CAP_SYS_TIME / 32].effective & (1u << (CAP_SYS_TIME % 32))) != 0;
}

// The body's text comes back in output; its checks are the caller's, made on
// that text in the parent (a failure inside the child would be lost). Returns
// false when mount namespaces are not available here (the caller skips).
inline bool run_in_private_mounts(unsigned mounts, const std::function<std::string()>& body, std::string& output) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        if (!detail::enter_private_mounts(mounts)) _exit(detail::kMountsRefused);
        std::string out = body();
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            ssize_t n = write(fds[1], p, left);
            if (n <= 0) _exit(1);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    output.clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == detail::kMountsRefused) return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return true;
}

// The same for a body that makes its checks inside the child: the child
// prints its failures, and they fail the test here. False when the private
// mounts are not available (the caller skips).
inline bool run_checks_in_private_mounts(unsigned mounts, const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return true;
    }
    if (pid == 0) {
        if (!detail::enter_private_mounts(mounts)) _exit(detail::kMountsRefused);
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == detail::kMountsRefused) return false;
    EXPECT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "failures reported by the child above";
    return true;
}

// Inside the private mounts: host names as this /etc/hosts text says.
inline bool use_hosts(const std::string& text) {
    write_file("/tmp/.hosts", text);
    return mount("/tmp/.hosts", "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

// Writes an executable shell script.
inline void write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

}  // namespace vt

#endif
