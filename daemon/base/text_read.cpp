// SPDX-License-Identifier: MIT
#include "base/text_read.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "raii.h"

namespace telvar {

// Straight from the descriptor: no stream, so no heap buffer either.
bool read_file_text(const char* path, char* out, std::size_t size) {
    // A null or zero-sized buffer has no room even for the terminator, so the function fails
    // before the file is touched.
    if (out == nullptr || size == 0) return false;
    // The buffer is cleared first, so the caller sees an empty text when the open below fails.
    out[0] = '\0';
    vs::UniqueFd fd = open_input_fd(path);
    if (!fd) return false;
    // One byte is held back for the terminator, which goes right after the bytes read. With size
    // 8, at most 7 bytes are read.
    out[read_fd_fully(fd.get(), out, size - 1)] = '\0';
    return true;
}

// Reads in chunks until cap is reached or fread yields nothing; end of file and a read error are
// not told apart. Example with cap 5000: the loop reads 4096, then 904, then stops.
void read_stream_capped(std::FILE* f, std::string& out, std::size_t cap) {
    out.clear();
    char buf[4096];
    while (out.size() < cap) {
        // want is the smaller of the room left under cap and the stack buffer, so out never grows
        // past cap.
        std::size_t want = cap - out.size() < sizeof buf ? cap - out.size() : sizeof buf;
        std::size_t n = std::fread(buf, 1, want, f);
        if (n == 0) break;
        out.append(buf, n);
    }
}

DocumentRead read_document(std::FILE* f, std::size_t cap, std::string& out) {
    out.clear();
    struct stat st;
    // Without a size the file cannot be checked against cap, so nothing is read and out stays
    // empty.
    if (fstat(fileno(f), &st) != 0) return DocumentRead::kNoSize;
    // The size is checked before any read, so a file over cap is left wholly unread. A negative
    // size is refused the same way.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > cap) return DocumentRead::kTooLarge;
    // Reads at most the size fstat reported. Bytes added after the fstat stay unread, and fread
    // stops early if the file shrank.
    read_stream_capped(f, out, static_cast<std::size_t>(st.st_size));
    return DocumentRead::kOk;
}

bool LineReader::next(const char** line, std::size_t* len) {
    // The text's terminating zero ends the walk. An empty line between two '\n' still comes out,
    // with length 0.
    if (*p_ == '\0') return false;
    std::size_t n = std::strcspn(p_, "\n");
    *line = p_;
    *len = n;
    p_ += n;
    // Stepping past the '\n' starts the next call on the following line. A last line without '\n'
    // leaves p_ on the terminator, so the next call returns false.
    if (*p_ == '\n') ++p_;
    return true;
}

bool LineReader::next_fgets(const char** piece, std::size_t* len, std::size_t size) {
    // Below 2 there is no room for one byte plus the terminator fgets would need, so nothing is
    // handed out.
    if (*p_ == '\0' || size < 2) return false;
    std::size_t n = std::strcspn(p_, "\n");
    // The '\n' is counted into the piece, as fgets keeps it.
    if (p_[n] == '\n') ++n;
    // Example with size 4 and the text "abcdef\n": the pieces are "abc", then "def", then "\n".
    if (n > size - 1) n = size - 1;
    *piece = p_;
    *len = n;
    p_ += n;
    return true;
}

bool LineReader::next(char* out, std::size_t size) {
    const char* line = nullptr;
    std::size_t len = 0;
    if (!next(&line, &len)) return false;
    // next has already moved p_ past the whole line, so whatever out cannot hold is lost rather
    // than returned later.
    vs::copy_text_n(out, size, line, len);
    return true;
}

bool LineReader::next_piece(char* out, std::size_t size) {
    if (*p_ == '\0' || out == nullptr || size < 2) return false;
    std::size_t len = std::strcspn(p_, "\n");
    // piece is the line's length capped at size - 1. Example with size 4 and the line "abcdef\n":
    // "abc" comes out, then "def".
    std::size_t piece = len < size - 1 ? len : size - 1;
    vs::copy_text_n(out, size, p_, piece);
    p_ += piece;
    // The '\n' is skipped only when the piece reached the line's end. After a cut piece, the next
    // call continues mid-line.
    if (piece == len && *p_ == '\n') ++p_;
    return true;
}

int split_at(char* text, char sep, char** fields, int max) {
    int n = 0;
    char* p = text;
    for (;;) {
        // Only the first max pointers are stored, but n keeps counting and every separator is
        // still cut. Example: "a,,b" with ',' gives 3 fields, "a", "" and "b".
        if (n < max) fields[n] = p;
        ++n;
        char* end = std::strchr(p, sep);
        if (end == nullptr) break;
        *end = '\0';
        p = end + 1;
    }
    return n;
}

// A failed open leaves fd_ empty. fill then reads nothing, next_piece returns false, and opened()
// reports the failure.
FileLineReader::FileLineReader(const char* path, std::size_t cap) : fd_(open_input_fd(path)), left_(cap) {}

void FileLineReader::fill(std::size_t want) {
    if (end_ - begin_ >= want || !fd_) return;
    // The unread bytes move to the buffer's start to make the room after them as large as
    // possible. The ranges may overlap, hence memmove.
    std::memmove(buf_, buf_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    // left_ bounds every read, so no more than cap bytes are ever taken from the file.
    while (end_ < want && left_ > 0) {
        std::size_t room = sizeof buf_ - end_;
        ssize_t got = ::read(fd_.get(), buf_ + end_, room < left_ ? room : left_);
        // An interrupted read is retried rather than taken as the end.
        if (got < 0 && errno == EINTR) continue;
        // End of file and a read error alike end the file for good by zeroing left_.
        if (got <= 0) {
            left_ = 0;
            break;
        }
        end_ += static_cast<std::size_t>(got);
        left_ -= static_cast<std::size_t>(got);
    }
}

bool FileLineReader::next_piece(char* out, std::size_t size) {
    if (out == nullptr || size < 2) return false;
    // size is clamped because the buffer holds at most 4096 bytes at once.
    if (size > sizeof buf_) size = sizeof buf_;
    fill(size);  // the piece, and the byte after it that says whether the line goes on
    // A zero byte at the head ends the text, as the terminator does for LineReader.
    if (begin_ == end_ || buf_[begin_] == '\0') return false;
    std::size_t len = 0;
    while (len < size - 1 && begin_ + len < end_ && buf_[begin_ + len] != '\n' && buf_[begin_ + len] != '\0') ++len;
    // The copy stops at size - 1 bytes, the end of the buffered bytes, a '\n' or a zero byte. A
    // zero byte stays buffered, so the next call returns false.
    std::memcpy(out, buf_ + begin_, len);
    out[len] = '\0';
    begin_ += len;
    // A '\n' right after the piece is consumed. With size 4, "abc\n" comes out as the single piece
    // "abc".
    if (begin_ < end_ && buf_[begin_] == '\n') ++begin_;
    return true;
}

int split_fields(const char* line, std::size_t len, char* work, std::size_t work_size, char** fields, int max) {
    // The copy plus its terminator must fit. A line of 10 bytes needs work_size of at least 11.
    if (len + 1 > work_size) return -1;
    std::memcpy(work, line, len);
    work[len] = '\0';
    int n = 0;
    char* p = work;
    for (;;) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
        // Leading and repeated blanks are skipped, so they never yield empty fields.
        if (*p == '\0') break;
        // One field too many fails the whole split with -1 instead of returning a partial count.
        if (n == max) return -1;
        fields[n++] = p;
        while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        // The blank after a field becomes its terminator, and p steps past it.
        if (*p != '\0') *p++ = '\0';
    }
    return n;
}

bool first_word(const char* text, char* out, std::size_t size) {
    if (text == nullptr || out == nullptr || size == 0) return false;
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
    std::size_t len = 0;
    while (text[len] != '\0' && !std::isspace(static_cast<unsigned char>(text[len]))) ++len;
    // A text of only blanks has no word, and out stays unchanged.
    if (len == 0) return false;
    vs::copy_text_n(out, size, text, len);
    return true;
}

bool is_blank(const char* begin, const char* end) {
    // An empty range counts as blank.
    for (; begin < end; ++begin)
        if (!std::isspace(static_cast<unsigned char>(*begin))) return false;
    return true;
}

// A null text counts as blank too.
bool is_blank(const char* text) { return text == nullptr || is_blank(text, text + std::strlen(text)); }

int leading_int(const char* text) {
    if (text == nullptr) return 0;
    // errno is cleared so that an ERANGE left by an earlier call is not taken as overflow here.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Where long is wider than int, strtol does not flag "3000000000", so the INT_MAX check turns
    // it into 0.
    if (end == text || errno == ERANGE || v > INT_MAX || v < INT_MIN) return 0;
    return static_cast<int>(v);
}

int64_t leading_int64(const char* text) {
    if (text == nullptr) return 0;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v > INT64_MAX || v < INT64_MIN) return 0;
    return static_cast<int64_t>(v);
}

double leading_double(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // strtod accepts "inf" and "nan", and overflow yields infinity; all three give 0.
    if (end == text || !std::isfinite(v)) return 0;
    return v;
}

bool parse_u64(const char* text, uint64_t* value, const char** end) {
    // Demanding a digit first rules out the blanks and sign strtoull would accept; it would wrap
    // "-1" to a huge value.
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* stop = nullptr;
    unsigned long long v = std::strtoull(text, &stop, 10);
    // On overflow neither value nor end is written.
    if (errno == ERANGE) return false;
    if (value != nullptr) *value = v;
    if (end != nullptr) *end = stop;
    return true;
}

bool u64_after(const char* line, const char* marker, uint64_t* value) {
    if (line == nullptr || marker == nullptr) return false;
    // Only the first occurrence of the marker is looked at.
    const char* at = std::strstr(line, marker);
    if (at == nullptr) return false;
    const char* p = at + std::strlen(marker);
    while (*p == ' ' || *p == '\t') ++p;
    // Only spaces and tabs are skipped. parse_u64 then needs a digit, so " -3" after the marker
    // fails.
    return parse_u64(p, value, nullptr);
}

bool int_after(const char* line, const char* marker, int* value) {
    uint64_t v = 0;
    // Values above INT_MAX are refused, and *value is left untouched on any failure.
    if (!u64_after(line, marker, &v) || v > static_cast<uint64_t>(INT_MAX)) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace telvar
