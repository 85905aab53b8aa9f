/*
 * Prepares the directories and files the daemon owns. prepare_own_directory can create the path
 * and its parents, then opens it through a no-follow descriptor and requires a directory owned by
 * the effective user, stripping group and other write bits. The write functions open through
 * vs::open_output_file, wrap the descriptor in a stream, and succeed only when both the write and
 * the close succeed.
 */
#include "own_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "run_program.h"
#include "text_read.h"

namespace telvar {

namespace {

// mkdir -p of the parents; whatever already exists is left as it is.
void make_parents(const char* path) {
    std::string p(path);
    // Starting at index 1 skips a leading slash. For "/a/b/c" this makes "/a" and then "/a/b",
    // leaving "/a/b/c" to the caller; the first real failure stops the loop.
    for (std::size_t at = p.find('/', 1); at != std::string::npos; at = p.find('/', at + 1)) {
        std::string parent = p.substr(0, at);
        if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return;
    }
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
    // Only the write bits are cleared; for example, mode 0777 becomes 0755.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && fchmod(fd.get(), st.st_mode & 0755) != 0) return false;
    return true;
}

vs::UniqueFile open_own_file(const char* path, bool append) {
    vs::UniqueFd fd(vs::open_output_file(path, append));
    if (!fd) return nullptr;
    vs::UniqueFile f(fdopen(fd.get(), append ? "a" : "w"));
    // After a successful fdopen the stream owns the descriptor; if fdopen fails, fd still closes
    // it.
    if (f) fd.release();
    return f;
}

bool write_own_file(const char* path, const char* data, std::size_t len, bool append) {
    vs::UniqueFile f = open_own_file(path, append);
    if (!f) return false;
    bool ok = len == 0 || std::fwrite(data, 1, len, f.get()) == len;
    return std::fclose(f.release()) == 0 && ok;
}

bool write_own_file(const char* path, const char* text, bool append) {
    return write_own_file(path, text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0, append);
}

bool copy_to_own_file(const char* from, const char* to, std::size_t cap) {
    std::string content;
    if (!read_file_capped(from, content, cap)) return false;
    return write_own_file(to, content.data(), content.size(), false);
}

}  // namespace telvar
