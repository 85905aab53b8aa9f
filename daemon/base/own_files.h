// SPDX-License-Identifier: MIT
// The daemon's own files and directories in places others can write to
// (/tmp): output files are written only as regular files of ours, never
// through a link, and the directories are ours and closed to others.
#ifndef TELVAR_OWN_FILES_H
#define TELVAR_OWN_FILES_H

#include <cstddef>

#include "raii.h"

namespace telvar {

// Makes one of the daemon's directories usable: with create, a missing one
// is made (mode 0755, with its parents). False when it is a link, no
// directory, or owned by someone else; a directory of ours loses the write
// permission of group and others.
bool prepare_own_directory(const char* path, bool create);

// Opens an output file of the daemon as a stream (see vs::open_output_file:
// no link, regular files of ours only, a FIFO never blocks); null otherwise.
vs::UniqueFile open_own_file(const char* path, bool append);

// Writes text as the whole content of the file, or appends it; false when the
// file cannot be opened that way or the write fails.
bool write_own_file(const char* path, const char* text, bool append = false);
// The same for len bytes.
bool write_own_file(const char* path, const char* data, std::size_t len, bool append);
// Copies a small file (at most cap bytes of it) into one of ours; false when
// the source cannot be read or the copy cannot be written.
bool copy_to_own_file(const char* from, const char* to, std::size_t cap);

// The one line that says an output file was refused (err: the errno).
void say_output_refused(const char* path, int err);

// What the daemon once started cat, rm and cp for, done in the process with
// the same bytes in the same files at the same moment. The source is read as
// every input here is (a regular file, no final link, never blocking); one
// that cannot be read prints cat's message on standard error.
//
// "cat FROM >TO" (and "cp FROM TO"): TO is emptied first, as the redirection
// does, then gets all of FROM. False when either side fails.
bool cat_into_own_file(const char* from, const char* to);
// "cat FROM": FROM on standard output, after what the daemon printed before.
bool cat_to_console(const char* from);
// "cat FROM >/dev/null": reads FROM to its end for what reading it does (a
// kernel table that folds its entries when read) and drops the bytes.
bool cat_to_nothing(const char* from);
// "rm -rf PATH": a file or link goes, a directory goes with what it holds
// (links in it are removed, never followed); nothing is said when it fails.
void remove_path(const char* path);

}  // namespace telvar

#endif
