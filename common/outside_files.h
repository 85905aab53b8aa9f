// SPDX-License-Identifier: MIT
// Files in places others can write to (/tmp on the router), for the daemon and
// the library alike. Inputs are opened only as regular files, never through a
// link in the last component and never blocking on a FIFO or a device; files
// whose content decides an action must also be trusted (see kTrusted).
// Outputs are written only as regular files of ours, and whole-file
// replacements go through a temporary name in the same directory, so a reader
// never sees half a file and a planted link is never followed.
#ifndef VANTOR_OUTSIDE_FILES_H
#define VANTOR_OUTSIDE_FILES_H

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "raii.h"

namespace vs {

// What an input must be beyond a regular file.
enum InputRule : unsigned {
    kAnyOwner = 0,
    // Owned by root or by this process's user, and writable by nobody else:
    // for files whose content decides what we do (a pid to signal, a clock to set).
    kTrusted = 1u << 0,
    // The same for the directory that holds it, and that directory not
    // writable by others, so that the name cannot be swapped under us.
    kTrustedDir = 1u << 1,
};

// True for a file (or directory) status that kTrusted accepts.
bool is_trusted(const struct stat& st);

// Opens an input under the rule; an invalid descriptor (errno set; EPERM for
// a file the rule refuses) otherwise. Close-on-exec.
UniqueFd open_input_fd(const char* path, unsigned rule = kAnyOwner);
// The same as a stream.
UniqueFile open_input_file(const char* path, unsigned rule = kAnyOwner);
// Whether path can be opened for reading, whatever it is (a marker another
// program leaves counts by its presence), without blocking on a FIFO.
bool can_open_for_reading(const char* path);
// Reads from a descriptor until size bytes or the end; the bytes read.
std::size_t read_fd_fully(int fd, char* out, std::size_t size);
// Reads a whole input up to cap bytes (the rest stays unread); false when it
// cannot be opened under the rule.
bool read_file_capped(const char* path, std::string& out, std::size_t cap, unsigned rule = kAnyOwner);

// Opens a file for writing without following a link, only when it is (or
// becomes) a regular file of ours with no other name, and without blocking on
// a FIFO; -1 (errno set) otherwise. The descriptor is close-on-exec.
int open_output_file(const char* path, bool append);

// Writes all of data to a descriptor; false when a write fails.
bool write_all(int fd, const char* data, std::size_t len);

// Replaces the whole content of path: written to a fresh temporary name in
// the same directory (never an existing file) and renamed over path, so that
// a link at path is replaced, not followed, and readers see the old or the
// new content, never a part. False (path unchanged) when any step fails.
bool replace_file(const char* path, const char* data, std::size_t len, mode_t mode = 0644);

// replace_file that also survives a power cut: the content is synced before
// the rename and the directory after it.
bool replace_file_durably(const char* path, const char* data, std::size_t len, mode_t mode = 0600);
// Syncs a directory's entries (a rename or removal in it) to the disk.
bool sync_directory(const char* path);

// Makes a directory only we can use: created with mode 0700 when missing,
// then accepted only when it is a directory (not a link) of ours that nobody
// else can write to or enter. False otherwise.
bool prepare_private_directory(const char* path);

// Removes what is at path unless it is a directory (a link goes, what it
// points to stays). False when something stays at path.
bool remove_file_at(const char* path);

}  // namespace vs

#endif
