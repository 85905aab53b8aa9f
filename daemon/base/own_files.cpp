// SPDX-License-Identifier: MIT
#include "base/own_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "outside_files.h"

namespace telvar {

namespace {

// mkdir -p of the parents; whatever already exists is left as it is.
void make_parents(const char* path) {
    char p[PATH_MAX];
    if (!vs::copy_text(p, sizeof p, path)) return;
    for (char* at = std::strchr(p + 1, '/'); at != nullptr; at = std::strchr(at + 1, '/')) {
        *at = '\0';
        int rc = mkdir(p, 0755);
        *at = '/';
        if (rc != 0 && errno != EEXIST) return;
    }
}

// cat's own words for a file it cannot read, after what went to standard
// output before (both may go to one console).
void say_unreadable(const char* path) {
    int err = errno;
    std::fflush(stdout);
    std::fprintf(stderr, "cat: %s: %s\n", path, std::strerror(err));
}

// Copies all of an input to a descriptor (or nowhere when out is -1); false
// when a read or a write fails.
bool pour(int in, int out) {
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (out >= 0 && !vs::write_all(out, chunk, static_cast<std::size_t>(n))) return false;
    }
}

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP) rmdir(path);
    else unlink(path);
    return 0;
}

}  // namespace

bool prepare_own_directory(const char* path, bool create) {
    if (path == nullptr || *path == '\0') return false;
    if (create) {
        make_parents(path);
        mkdir(path, 0755);
    }
    // Judged through a descriptor, so that what is checked is what is changed.
    vs::UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && fchmod(fd.get(), st.st_mode & 0755) != 0) return false;
    return true;
}

vs::UniqueFile open_own_file(const char* path, bool append) {
    vs::UniqueFd fd(vs::open_output_file(path, append));
    if (!fd) return nullptr;
    vs::UniqueFile f(fdopen(fd.get(), append ? "a" : "w"));
    if (f) fd.release();
    return f;
}

// Written with the descriptor alone: one write, no stream buffer to allocate.
bool write_own_file(const char* path, const char* data, std::size_t len, bool append) {
    vs::UniqueFd fd(vs::open_output_file(path, append));
    if (!fd) return false;
    bool ok = vs::write_all(fd.get(), data, len);
    return ::close(fd.release()) == 0 && ok;
}

bool write_own_file(const char* path, const char* text, bool append) {
    return write_own_file(path, text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0, append);
}

bool copy_to_own_file(const char* from, const char* to, std::size_t cap) {
    std::string content;
    if (!read_file_capped(from, content, cap)) return false;
    return write_own_file(to, content.data(), content.size(), false);
}

void say_output_refused(const char* path, int err) {
    console("output file %s refused: %s\n", path, std::strerror(err));
}

bool cat_into_own_file(const char* from, const char* to) {
    vs::UniqueFd out(vs::open_output_file(to, false));
    if (!out) {
        say_output_refused(to, errno);
        return false;
    }
    vs::UniqueFd in = open_input_fd(from);
    if (!in) {
        say_unreadable(from);
        return false;
    }
    bool ok = pour(in.get(), out.get());
    return ::close(out.release()) == 0 && ok;
}

bool cat_to_console(const char* from) {
    vs::UniqueFd in = open_input_fd(from);
    if (!in) {
        say_unreadable(from);
        return false;
    }
    std::fflush(stdout);
    return pour(in.get(), STDOUT_FILENO);
}

bool cat_to_nothing(const char* from) {
    vs::UniqueFd in = open_input_fd(from);
    if (!in) {
        say_unreadable(from);
        return false;
    }
    return pour(in.get(), -1);
}

void remove_path(const char* path) {
    if (path == nullptr || *path == '\0') return;
    struct stat st;
    if (lstat(path, &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(path);
        return;
    }
    nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace telvar
