/*
 * Reads small files whole into a caller's buffer and parses leading numbers, so each failure comes
 * back as false, an empty buffer or zero. errno is cleared before strtol and strtoull, so an
 * ERANGE seen afterwards comes from that call.
 */
#include "file_text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "raii.h"

namespace telvar {

bool read_file_text(const char* path, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    vs::UniqueFile f(std::fopen(path, "r"));
    if (!f) return false;
    // One byte is held back for the terminator. A short read or a read error only shortens the
    // text, and the function still returns true.
    std::size_t n = std::fread(out, 1, size - 1, f.get());
    out[n] = '\0';
    return true;
}

int leading_int(const char* text) {
    if (text == nullptr) return 0;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v > INT_MAX || v < INT_MIN) return 0;
    return static_cast<int>(v);
}

double leading_double(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v)) return 0;
    return v;
}

bool parse_u64(const char* text, uint64_t* value, const char** end) {
    // Testing for a digit first rejects signs and blanks, which strtoull would accept and would
    // negate after a leading minus.
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* stop = nullptr;
    unsigned long long v = std::strtoull(text, &stop, 10);
    if (errno == ERANGE) return false;
    if (value != nullptr) *value = v;
    if (end != nullptr) *end = stop;
    return true;
}

}  // namespace telvar
