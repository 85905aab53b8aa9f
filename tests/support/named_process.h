// SPDX-License-Identifier: MIT
// A child process that goes by a given name (its process name, as killall
// matches it) and counts the SIGUSR1 signals it receives, for tests of the
// code that signals programs by name. Stopped by its pid.
#ifndef VANTOR_TEST_NAMED_PROCESS_H
#define VANTOR_TEST_NAMED_PROCESS_H

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vt {

class NamedProcess {
public:
    explicit NamedProcess(const char* name) {
        if (pipe(fds_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls a forked child of a threaded program may make.
            prctl(PR_SET_NAME, name, 0, 0, 0);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGUSR1);
            sigaddset(&set, SIGTERM);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            close(fds_[0]);
            if (write(fds_[1], "r", 1) != 1) _exit(1);
            for (;;) {
                int sig = 0;
                if (sigwait(&set, &sig) != 0 || sig == SIGTERM) _exit(0);
                if (write(fds_[1], "u", 1) != 1) _exit(1);
            }
        }
        close(fds_[1]);
        fds_[1] = -1;
        char ready = 0;
        if (pid_ < 0 || read(fds_[0], &ready, 1) != 1) stop();
    }
    ~NamedProcess() {
        stop();
        if (fds_[0] >= 0) close(fds_[0]);
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The SIGUSR1 signals noted since the last call, waiting up to wait_ms
    // for the first.
    int usr1_received(int wait_ms = 2000) {
        int n = 0;
        struct pollfd p = {fds_[0], POLLIN, 0};
        while (fds_[0] >= 0 && poll(&p, 1, n == 0 ? wait_ms : 0) == 1) {
            char c;
            if (read(fds_[0], &c, 1) != 1) break;
            if (c == 'u') ++n;
        }
        return n;
    }

private:
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int fds_[2] = {-1, -1};
    pid_t pid_ = -1;
};

}  // namespace vt

#endif
