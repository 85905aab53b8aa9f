// SPDX-License-Identifier: MIT
// Owners for the descriptors, streams and buffers handed out by C interfaces,
// so that no early return leaks them.
#ifndef VANTOR_RAII_H
#define VANTOR_RAII_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace vs {

// UniqueFd owns at most one descriptor, -1 meaning none. Copying is deleted so that only one owner
// closes it, and a move leaves the source at -1.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it; the caller now owns it, and this object holds
    // -1.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the current descriptor, if any, before taking fd. Called with no argument, it just
    // closes.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Streams opened with popen must go to pclose, which also waits for the command to end.
struct PipeCloser {
    void operator()(std::FILE* f) const {
        if (f) ::pclose(f);
    }
};
using UniquePipe = std::unique_ptr<std::FILE, PipeCloser>;

// For buffers a C interface allocated with malloc; free on a null pointer does nothing.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using UniqueMalloc = std::unique_ptr<T, FreeDeleter>;

}  // namespace vs

#endif
