// SPDX-License-Identifier: MIT
// Small readers for state files, numeric character references and feature flags.
#include "vantorshared/value_files.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"
#include "outside_files.h"
#include "raii.h"
#include "syscfg.h"

namespace {

// State files hold one short value; longer first lines are cut to 31 characters.
constexpr int kLineSize = 32;
// Work and output buffers of the reference decoder.
constexpr std::size_t kDecodeSourceMax = 127;
constexpr std::size_t kDecodeOutSize = 128;

// First line of the file, line break included when it fits; false when the
// file cannot be opened or is empty.
bool read_first_line(const char* path, char (&line)[kLineSize]) {
    if (path == nullptr) return false;
    // Regular files only, never blocking: a FIFO left at a state file's name
    // in /tmp must not hold the caller.
    vs::UniqueFile f = vs::open_input_file(path);
    if (!f) return false;
    return std::fgets(line, kLineSize, f.get()) != nullptr;
}

// Leading blanks and a sign, digits up to the first non-digit; 0 without
// digits, saturated on overflow.
long long leading_number(const char* text) { return std::strtoll(text, nullptr, 10); }

// The low eight bits of a decimal number written with optional blanks and
// sign; exact for numbers of any length.
unsigned char low_byte_of_number(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    unsigned value = 0;
    for (; std::isdigit(*p); ++p) value = (value * 10 + (*p - '0')) & 0xFFu;
    if (negative) value = (0x100u - value) & 0xFFu;
    return static_cast<unsigned char>(value);
}

}  // namespace

extern "C" {

VANTOR_API int readFileToInt(const char* path, int* value) {
    char line[kLineSize];
    if (value == nullptr || !read_first_line(path, line)) return 1;
    long long v = leading_number(line);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = static_cast<int>(v);
    return 1;
}

VANTOR_API int readFileToLongLong(const char* path, long long* value) {
    char line[kLineSize];
    if (value == nullptr || !read_first_line(path, line)) return 1;
    *value = leading_number(line);
    return 1;
}

VANTOR_API int readFileToChar(const char* path, char* value, int len) {
    char line[kLineSize];
    if (value == nullptr || len <= 0 || !read_first_line(path, line)) return 1;
    std::size_t n = std::strlen(line);
    std::size_t room = static_cast<std::size_t>(len);
    // Callers rely on the exact bytes: the terminator goes in only when it fits.
    std::memcpy(value, line, n < room ? n + 1 : room);
    return 1;
}

VANTOR_API char* specialCharsDecoding(char* dst, const char* src) {
    if (dst == nullptr) return dst;
    char work[kDecodeSourceMax + 2];
    vs::copy_text_n(work, sizeof work, src, kDecodeSourceMax);

    // Every step consumes at least one source character and appends at most
    // one, so the output never outgrows the 127-character source.
    char out[kDecodeOutSize];
    static_assert(kDecodeOutSize > kDecodeSourceMax, "room for the terminator");
    std::size_t used = 0;
    std::size_t i = 0;
    while (work[i] != '\0') {
        if (work[i] == '&' && work[i + 1] == '#') {
            // The reference runs to the next ';' and takes at least one character.
            std::size_t first = i + 2;
            std::size_t end = first;
            if (work[end] != '\0') {
                do ++end;
                while (work[end] != '\0' && work[end] != ';');
            }
            if (work[end] == ';') {
                char number[kDecodeSourceMax + 1];
                vs::copy_text_n(number, sizeof number, work + first, end - first);
                unsigned char c = low_byte_of_number(number);
                if (c != 0) out[used++] = static_cast<char>(c);
                i = end + 1;
                continue;
            }
            // No closing ';' before the end: the text is kept as it is.
        }
        out[used++] = work[i++];
    }
    out[used] = '\0';
    std::memcpy(dst, out, used + 1);
    return dst;
}

VANTOR_API int bastelFunctionIsDisable(void) {
    if (syscfg_init() != 0) return 0;
    char value[8] = "";
    if (syscfg_get(nullptr, "bastelFunctionDisable", value, sizeof value) != 0) return 0;
    return static_cast<int>(leading_number(value));  // seven characters always fit
}

VANTOR_API int spcActivationStatus(void) { return 0; }

}  // extern "C"
