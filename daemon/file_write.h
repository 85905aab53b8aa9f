// Small files the daemon writes itself rather than through a shell: each is
// opened without following a link and only as a regular file.
#ifndef TELVAR_FILE_WRITE_H
#define TELVAR_FILE_WRITE_H

#include <cstddef>

namespace telvar {

// Replaces the file's content with len bytes of text; false when it cannot be
// opened safely or written whole.
bool write_file_bytes(const char* path, const char* text, std::size_t len);
// The same for a terminated text.
bool write_file_text(const char* path, const char* text);
// Copies a small file (at most cap bytes of it); false when the source cannot
// be read or the copy cannot be written.
bool copy_small_file(const char* from, const char* to, std::size_t cap);

}  // namespace telvar

#endif
