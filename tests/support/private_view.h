// A child process with a private view of the machine, for tests of code with
// fixed paths (/tmp, /usr/bin, /etc/hosts) or that reaches the network: its
// own mount namespace with an empty /tmp, optionally a writable /usr/bin (an
// overlay kept in memory), its own /etc/hosts, and its own network namespace
// with only the loopback interface, up. Nothing done inside reaches the host:
// the child and every program it starts lose the right to set the clock, so a
// clock call that the simulated clock does not take fails instead of moving
// this machine's time.
#ifndef VANTOR_TEST_PRIVATE_VIEW_H
#define VANTOR_TEST_PRIVATE_VIEW_H

#include <gtest/gtest.h>

#include <cstdio>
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

#include "test_support.h"

namespace vt {

struct PrivateView {
    bool writable_usr_bin = false;
    bool own_network = false;
    const char* hosts = nullptr;  // content of /etc/hosts inside, when set
};

namespace detail {

constexpr int kViewRefused = 77;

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

// Drops CAP_SYS_TIME from this process and from everything it starts.
inline bool give_up_clock_setting() {
    if (::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0) return false;
    struct __user_cap_header_struct header {};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << (CAP_SYS_TIME % 32);
    const unsigned word = CAP_SYS_TIME / 32;
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

inline bool may_set_clock() {
    struct __user_cap_header_struct header {};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header, data) != 0) return true;
    return (data[CAP_SYS_TIME / 32].effective & (1u << (CAP_SYS_TIME % 32))) != 0;
}

inline bool enter_view(const PrivateView& view) {
    if (!give_up_clock_setting() || may_set_clock()) return false;
    int flags = CLONE_NEWNS | (view.own_network ? CLONE_NEWNET : 0);
    if (::unshare(flags) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("tmpfs", "/tmp", "tmpfs", 0, "size=64m,mode=1777") != 0) return false;
    if (view.own_network && !bring_loopback_up()) return false;
    if (view.writable_usr_bin) {
        ::mkdir("/tmp/.view", 0700);
        ::mkdir("/tmp/.view/upper", 0755);
        ::mkdir("/tmp/.view/work", 0755);
        if (::mount("overlay", "/usr/bin", "overlay", 0,
                    "lowerdir=/usr/bin,upperdir=/tmp/.view/upper,workdir=/tmp/.view/work") != 0)
            return false;
    }
    if (view.hosts != nullptr) {
        write_file("/tmp/.view-hosts", view.hosts);
        if (::mount("/tmp/.view-hosts", "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) return false;
    }
    return true;
}

}  // namespace detail

// Runs body in a forked child inside the view. Test failures inside the child
// are printed by it and fail the test here. False when this machine cannot
// make the view (the caller skips).
inline bool run_in_private_view(const PrivateView& view, const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return true;
    }
    if (pid == 0) {
        if (!detail::enter_view(view)) _exit(detail::kViewRefused);
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "waitpid failed";
        return true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == detail::kViewRefused) return false;
    EXPECT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "failures reported by the child above";
    return true;
}

// Writes an executable shell script.
inline void write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

}  // namespace vt

#endif
