// SPDX-License-Identifier: MIT
// Readers of outside text: small files read whole, lines walked one at a
// time, blank-separated fields and the numbers in them. Every reader stays
// within the caller's buffer and turns what is not a number into "none".
#ifndef TELVAR_TEXT_READ_H
#define TELVAR_TEXT_READ_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "outside_files.h"
#include "raii.h"

namespace telvar {

// Inputs are opened the one way (outside_files.h): only a regular file, never
// through a link in its last component, never blocking on a FIFO or a device
// someone left at the path.
using vs::open_input_fd;
using vs::open_input_file;
using vs::read_fd_fully;
using vs::read_file_capped;

// Reads at most size - 1 bytes of a file and terminates them; false when the
// file cannot be opened (out is then empty).
bool read_file_text(const char* path, char* out, std::size_t size);

// Reads the rest of an open file into out, up to cap bytes (the rest is left
// unread).
void read_stream_capped(std::FILE* f, std::string& out, std::size_t cap);

// Reads an open document file whole when its size is at most cap.
enum class DocumentRead { kOk, kNoSize, kTooLarge };
DocumentRead read_document(std::FILE* f, std::size_t cap, std::string& out);

// Walks a text line by line. Each line is handed out without its '\n', cut to
// what the caller's buffer holds; the rest of a longer line is skipped.
class LineReader {
public:
    explicit LineReader(const char* text) : p_(text != nullptr ? text : "") {}
    // The next line into out (at least one byte); false at the end of the text.
    bool next(char* out, std::size_t size);
    // The same, but a longer line comes out in pieces of size - 1 bytes, each
    // read as a line (what fgets does with a line buffer).
    bool next_piece(char* out, std::size_t size);
    // The next line as a pointer into the text and its length.
    bool next(const char** line, std::size_t* len);
    // The next piece as fgets hands it to a buffer of size bytes: at most
    // size - 1 bytes, through the line's '\n' (which stays in it).
    bool next_fgets(const char** piece, std::size_t* len, std::size_t size);

private:
    const char* p_;
};

// Walks the first cap bytes of a file the way LineReader::next_piece walks a
// text, through a buffer of its own (no heap): a longer line comes out in
// pieces of size - 1 bytes, and a zero byte ends the text. The file is
// opened as open_input_fd opens it.
class FileLineReader {
public:
    FileLineReader(const char* path, std::size_t cap);
    FileLineReader(const FileLineReader&) = delete;
    FileLineReader& operator=(const FileLineReader&) = delete;
    bool opened() const { return static_cast<bool>(fd_); }
    // The next piece into out (size at most the buffer's, 4096); false at the end.
    bool next_piece(char* out, std::size_t size);

private:
    // Has at least want bytes ready unless the file ends first.
    void fill(std::size_t want);
    vs::UniqueFd fd_;
    std::size_t left_;  // of the cap, still to read
    std::size_t begin_ = 0, end_ = 0;
    char buf_[4096];
};

// Splits a line of len bytes into blank-separated fields copied into work;
// returns the field count, or -1 when the line has more than max fields or
// does not fit work.
int split_fields(const char* line, std::size_t len, char* work, std::size_t work_size, char** fields, int max);

// Splits a text in place at every sep (empty fields count); stores at most
// max field pointers and returns how many fields there are in all.
int split_at(char* text, char sep, char** fields, int max);

// True when the text holds nothing but white space.
bool is_blank(const char* text);
bool is_blank(const char* begin, const char* end);

// The leading decimal integer of a text the way atoi reads it (blanks, sign,
// digits; anything else ends it), but without overflow: out-of-range values
// and texts without digits give 0.
int leading_int(const char* text);
// The same for a 64-bit value (time stamps past 2038).
int64_t leading_int64(const char* text);
// The leading decimal number of a text the way atof reads it; no number, an
// infinite or a NaN value gives 0.
double leading_double(const char* text);
// Unsigned decimal digits at text (no sign, no blanks); false when there are
// none or they overflow. end, when given, receives the first unread character.
bool parse_u64(const char* text, uint64_t* value, const char** end);

// The unsigned number after the first marker in a line, past blanks and tabs;
// false when the marker is absent, no digits follow or they overflow.
bool u64_after(const char* line, const char* marker, uint64_t* value);
// The same for a number that must fit an int.
bool int_after(const char* line, const char* marker, int* value);

// The first blank-separated word of a text (what scanf's "%s" reads), cut to
// the buffer; false, with out untouched, when the text holds none.
bool first_word(const char* text, char* out, std::size_t size);

}  // namespace telvar

#endif
