// Runs a piece of a test in a child process with a private mount namespace in
// which /tmp, and on request /proc, are fresh empty tmpfs mounts: the library's
// fixed paths (/tmp/..., /proc/net/...) then meet the test's fixtures and the
// host is never touched. /proc/net is each process's own self/net, below
// which the kernel drops mounts, so a whole /proc is mounted instead.
#ifndef VANTOR_TEST_PRIVATE_MOUNTS_H
#define VANTOR_TEST_PRIVATE_MOUNTS_H

#include <cerrno>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vt {

// kPrivateIpc: a System V IPC namespace of its own as well (shared memory).
enum PrivateMount : unsigned { kPrivateTmp = 1, kPrivateProc = 2, kPrivateIpc = 4 };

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
        int spaces = CLONE_NEWNS | ((mounts & kPrivateIpc) ? CLONE_NEWIPC : 0);
        if (unshare(spaces) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        if ((mounts & kPrivateTmp) && mount("tmpfs", "/tmp", "tmpfs", 0, "size=32m,mode=1777") != 0) _exit(77);
        if ((mounts & kPrivateProc) && mount("tmpfs", "/proc", "tmpfs", 0, "size=1m,mode=755") != 0) _exit(77);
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
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return true;
}

}  // namespace vt

#endif
