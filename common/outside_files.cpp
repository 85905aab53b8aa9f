// SPDX-License-Identifier: MIT
#include "outside_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bounded_copy.h"

namespace vs {

namespace {

// The directory part of a path ("." for a bare name); false when it does not fit.
bool directory_of(const char* path, char* out, std::size_t size) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash == path) {
        if (size < 2) return false;
        out[0] = slash == nullptr ? '.' : '/';
        out[1] = '\0';
        return true;
    }
    return copy_text_n(out, size, path, static_cast<std::size_t>(slash - path));
}

bool trusted_directory_of(const char* path) {
    char dir[PATH_MAX];
    struct stat st;
    if (!directory_of(path, dir, sizeof dir) || stat(dir, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && is_trusted(st);
}

}  // namespace

bool is_trusted(const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
    // A sticky directory (/tmp) is writable by all, but nobody can swap or
    // remove what another owns in it; for a file the bits mean what they say.
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) return true;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

UniqueFd open_input_fd(const char* path, unsigned rule) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return UniqueFd();
    }
    if ((rule & kTrustedDir) != 0 && !trusted_directory_of(path)) {
        errno = EPERM;
        return UniqueFd();
    }
    // O_NONBLOCK: a FIFO or a device left at the path must not hold us up.
    UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) return UniqueFd();
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return UniqueFd();
    }
    if ((rule & (kTrusted | kTrustedDir)) != 0 && !is_trusted(st)) {
        errno = EPERM;
        return UniqueFd();
    }
    return fd;
}

UniqueFile open_input_file(const char* path, unsigned rule) {
    UniqueFd fd = open_input_fd(path, rule);
    if (!fd) return nullptr;
    UniqueFile f(fdopen(fd.get(), "r"));
    if (f) fd.release();
    return f;
}

bool can_open_for_reading(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return static_cast<bool>(fd);
}

std::size_t read_fd_fully(int fd, char* out, std::size_t size) {
    std::size_t n = 0;
    while (n < size) {
        ssize_t got = ::read(fd, out + n, size - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<std::size_t>(got);
    }
    return n;
}

bool read_file_capped(const char* path, std::string& out, std::size_t cap, unsigned rule) {
    out.clear();
    UniqueFd fd = open_input_fd(path, rule);
    if (!fd) return false;
    char buf[4096];
    while (out.size() < cap) {
        std::size_t want = cap - out.size() < sizeof buf ? cap - out.size() : sizeof buf;
        std::size_t n = read_fd_fully(fd.get(), buf, want);
        out.append(buf, n);
        if (n < want) break;
    }
    return true;
}

int open_output_file(const char* path, bool append) {
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return -1;
    }
    UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0), 0644));
    if (!fd) return -1;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return -1;
    // A file someone else left at the path, or a second name of another file,
    // is not ours to write: its owner could read or swap what we put in it.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        errno = EINVAL;
        return -1;
    }
    if (!append && ftruncate(fd.get(), 0) != 0) return -1;
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return fd.release();
}

bool write_all(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

bool replace_file_as(const char* path, const char* data, std::size_t len, mode_t mode, bool durable) {
    char temp[PATH_MAX];
    if (path == nullptr || *path == '\0' || !format_text(temp, sizeof temp, "%s.%ld.new", path, (long)getpid())) {
        errno = EINVAL;
        return false;
    }
    // O_EXCL: a name someone else made (a link, a FIFO) is never written;
    // one we left behind earlier is cleared once and made again.
    UniqueFd fd(::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd && errno == EEXIST) {
        remove_file_at(temp);
        fd.reset(::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    }
    if (!fd) return false;
    bool ok = write_all(fd.get(), data, len) && fchmod(fd.get(), mode) == 0;
    // The content reaches the disk before the name does, or a power cut
    // could leave the new name on an empty file.
    if (durable) ok = ok && fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (!ok || ::rename(temp, path) != 0) {
        int err = errno;
        ::unlink(temp);
        errno = err;
        return false;
    }
    if (!durable) return true;
    char dir[PATH_MAX];
    copy_text(dir, path);
    char* slash = std::strrchr(dir, '/');
    if (slash == nullptr) copy_text(dir, ".");
    else if (slash == dir) slash[1] = '\0';
    else *slash = '\0';
    return sync_directory(dir);
}

}  // namespace

bool replace_file(const char* path, const char* data, std::size_t len, mode_t mode) {
    return replace_file_as(path, data, len, mode, false);
}

bool replace_file_durably(const char* path, const char* data, std::size_t len, mode_t mode) {
    return replace_file_as(path, data, len, mode, true);
}

bool sync_directory(const char* path) {
    UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return fd && fsync(fd.get()) == 0;
}

bool prepare_private_directory(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    if (mkdir(path, 0700) != 0 && errno != EEXIST) return false;
    UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        errno = EPERM;
        return false;
    }
    // Ours: closing it to others now is safe, anything already inside was
    // put there by us or through a door we are shutting.
    if ((st.st_mode & 077) != 0 && fchmod(fd.get(), 0700) != 0) return false;
    return true;
}

bool remove_file_at(const char* path) {
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) return false;
    return ::unlink(path) == 0 || errno == ENOENT;
}

}  // namespace vs
