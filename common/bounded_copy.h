// SPDX-License-Identifier: MIT
// Bounded text copies: the one family every module uses to fill fixed-size
// buffers. Each call writes at most `size` bytes, always terminates when
// size > 0, and reports whether the whole source fitted.
#ifndef VANTOR_BOUNDED_COPY_H
#define VANTOR_BOUNDED_COPY_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace vs {

// Copies at most n bytes of src (stopping at its terminator).
inline bool copy_text_n(char* dst, std::size_t size, const char* src, std::size_t n) {
    if (dst == nullptr || size == 0) return false;
    if (src == nullptr) src = "";
    std::size_t len = 0;
    while (len < n && src[len] != '\0') ++len;
    bool fits = len < size;
    if (!fits) len = size - 1;
    std::memmove(dst, src, len);
    dst[len] = '\0';
    return fits;
}

inline bool copy_text(char* dst, std::size_t size, const char* src) {
    return copy_text_n(dst, size, src, static_cast<std::size_t>(-1));
}

template <std::size_t N>
inline bool copy_text(char (&dst)[N], const char* src) {
    return copy_text(dst, N, src);
}

inline bool append_text(char* dst, std::size_t size, const char* src) {
    if (dst == nullptr || size == 0) return false;
    std::size_t used = strnlen(dst, size);
    if (used == size) {  // unterminated destination: terminate, report truncation
        dst[size - 1] = '\0';
        return false;
    }
    return copy_text(dst + used, size - used, src);
}

template <std::size_t N>
inline bool append_text(char (&dst)[N], const char* src) {
    return append_text(dst, N, src);
}

__attribute__((format(printf, 3, 0))) inline bool vformat_text(char* dst, std::size_t size, const char* fmt,
                                                               va_list ap) {
    if (dst == nullptr || size == 0) return false;
    int n = std::vsnprintf(dst, size, fmt, ap);
    if (n < 0) {
        dst[0] = '\0';
        return false;
    }
    return static_cast<std::size_t>(n) < size;
}

__attribute__((format(printf, 3, 4))) inline bool format_text(char* dst, std::size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    bool ok = vformat_text(dst, size, fmt, ap);
    va_end(ap);
    return ok;
}

}  // namespace vs

#endif
