// SPDX-License-Identifier: MIT
// Waiting with a limit, for the daemon and the library alike. Time limits run
// on the real monotonic clock through a timer descriptor, never on the clock
// the process reads (which a simulator or a clock step may move), and waits
// sleep in poll(), so a lock held by someone else or a program that never
// ends costs a bounded pause and never a blocked process.
#ifndef VANTOR_TIMED_LOCK_H
#define VANTOR_TIMED_LOCK_H

#include "raii.h"

namespace vs {

// A point in real time some milliseconds from its making.
class Deadline {
public:
    explicit Deadline(int ms);
    // True once the time has come (also when no timer could be made: a wait
    // without a limit is what this class exists to prevent).
    bool passed() const;
    // Milliseconds left, at least 0.
    int left_ms() const;
    // The timer descriptor: readable once the time has come (for poll()).
    int fd() const { return timer_.get(); }

private:
    UniqueFd timer_;
};

// Sleeps ms milliseconds of real time.
void pause_ms(int ms);

// A record lock on a whole file (open-file-description lock: two of them
// exclude each other even within one process), taken with a time limit and
// released when the object goes. The lock file is opened as an output of ours would
// be (no link, regular only, never blocking on a FIFO) but may be shared
// with other programs that lock it too: it is created with the given mode (a
// file of ours is brought back to it) and its owner is not judged, since only
// the lock, never the content, is used.
class TimedLock {
public:
    TimedLock() = default;
    // Locks path (exclusive: a write lock, else a read lock) within timeout_ms.
    TimedLock(const char* path, bool exclusive, int timeout_ms, mode_t mode = 0600);
    // Locks an open descriptor the same way (it stays the caller's).
    TimedLock(int fd, bool exclusive, int timeout_ms);
    ~TimedLock();
    TimedLock(const TimedLock&) = delete;
    TimedLock& operator=(const TimedLock&) = delete;
    TimedLock(TimedLock&& other) noexcept;
    TimedLock& operator=(TimedLock&& other) noexcept;

    // Whether the lock was granted.
    bool held() const { return held_; }
    explicit operator bool() const { return held_; }
    // The locked file's descriptor (-1 when none).
    int fd() const { return fd_ >= 0 ? fd_ : owned_.get(); }
    void release();

private:
    bool take(int fd, bool exclusive, int timeout_ms);
    UniqueFd owned_;
    int fd_ = -1;  // a descriptor the caller keeps, or -1
    bool held_ = false;
};

}  // namespace vs

#endif
