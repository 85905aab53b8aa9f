// SPDX-License-Identifier: MIT
#include "timed_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <utility>

namespace vs {

Deadline::Deadline(int ms) : timer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (!timer_) return;
    struct itimerspec when = {};
    if (ms <= 0) ms = 0;
    when.it_value.tv_sec = ms / 1000;
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (ms == 0) when.it_value.tv_nsec = 1;  // zero would disarm it
    if (timerfd_settime(timer_.get(), 0, &when, nullptr) != 0) timer_.reset();
}

bool Deadline::passed() const { return left_ms() == 0; }

int Deadline::left_ms() const {
    struct itimerspec now = {};
    if (!timer_ || timerfd_gettime(timer_.get(), &now) != 0) return 0;
    // A timer that has fired is disarmed: zero left.
    long long ms = static_cast<long long>(now.it_value.tv_sec) * 1000 + now.it_value.tv_nsec / 1000000;
    if (ms == 0 && now.it_value.tv_nsec > 0) ms = 1;
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

void pause_ms(int ms) {
    Deadline until(ms);
    while (!until.passed()) {
        struct pollfd p = {until.fd(), POLLIN, 0};
        if (poll(&p, 1, until.left_ms()) < 0 && errno != EINTR) return;
    }
}

TimedLock::TimedLock(const char* path, bool exclusive, int timeout_ms, mode_t mode) {
    if (path == nullptr || *path == '\0') return;
    owned_.reset(::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    struct stat st;
    if (!owned_ || fstat(owned_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        owned_.reset();
        return;
    }
    // A lock file of ours left open to others lets anyone who can open it
    // hold the lock: it is brought back to the mode asked for.
    if (st.st_uid == geteuid() && (st.st_mode & 07777) != mode) fchmod(owned_.get(), mode);
    take(owned_.get(), exclusive, timeout_ms);
}

TimedLock::TimedLock(int fd, bool exclusive, int timeout_ms) : fd_(fd) { take(fd, exclusive, timeout_ms); }

TimedLock::~TimedLock() { release(); }

TimedLock::TimedLock(TimedLock&& other) noexcept : owned_(std::move(other.owned_)), fd_(other.fd_), held_(other.held_) {
    other.fd_ = -1;
    other.held_ = false;
}

TimedLock& TimedLock::operator=(TimedLock&& other) noexcept {
    if (this != &other) {
        release();
        owned_ = std::move(other.owned_);
        fd_ = other.fd_;
        held_ = other.held_;
        other.fd_ = -1;
        other.held_ = false;
    }
    return *this;
}

void TimedLock::release() {
    if (held_) {
        struct flock fl = {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        if (fcntl(fd(), F_OFD_SETLK, &fl) != 0) fcntl(fd(), F_SETLK, &fl);
        held_ = false;
    }
    owned_.reset();
    fd_ = -1;
}

bool TimedLock::take(int fd, bool exclusive, int timeout_ms) {
    if (fd < 0) return false;
    struct flock fl = {};
    fl.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    fl.l_whence = SEEK_SET;
    // Polled, never F_SETLKW: a holder that never lets go must not keep us
    // waiting beyond the limit. Open-file-description locks, so that two
    // holders in one process (threads) exclude each other too and closing
    // another descriptor of the file does not drop ours; they conflict with
    // other programs' plain record locks as those do among themselves.
    int command = F_OFD_SETLK;
    Deadline until(timeout_ms);
    int wait_ms = 1;
    for (;;) {
        if (fcntl(fd, command, &fl) == 0) return held_ = true;
        if (errno == EINVAL && command == F_OFD_SETLK) {
            command = F_SETLK;  // a kernel without them
            continue;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        int left = until.left_ms();
        if (left == 0) return false;
        pause_ms(wait_ms < left ? wait_ms : left);
        if (wait_ms < 50) wait_ms *= 2;
    }
}

}  // namespace vs
