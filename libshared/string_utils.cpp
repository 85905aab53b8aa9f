// SPDX-License-Identifier: MIT
// String, address and encoding helpers shared by the firmware programs.
#include "vantorshared/string_utils.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"

namespace {

constexpr std::size_t kShellCommandSize = 1024;
constexpr std::size_t kTokenSlot = VANTOR_TOKEN_SLOT;
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof kBase64Alphabet == 65, "64 symbols and a terminator");

unsigned char uc(char c) { return static_cast<unsigned char>(c); }
int lower(char c) { return std::tolower(uc(c)); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return std::isxdigit(uc(c)) != 0; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Kept out of strlcpy/strlcat themselves: a C library that declares them
// marks the pointers non-null, and these helpers still accept NULL.
std::size_t bounded_copy(char* dst, const char* src, std::size_t size) {
    if (src == nullptr) src = "";
    std::size_t len = std::strlen(src);
    if (dst != nullptr && size > 0) {
        std::size_t n = len < size ? len : size - 1;
        std::memmove(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

std::size_t bounded_append(char* dst, const char* src, std::size_t size) {
    if (src == nullptr) src = "";
    std::size_t len = std::strlen(src);
    if (dst == nullptr) return len;
    std::size_t used = strnlen(dst, size);
    if (used == size) return size + len;  // unterminated: leave it alone
    bounded_copy(dst + used, src, size - used);
    return used + len;
}

// Strict dotted quad: four runs of one to three decimal digits split by
// single dots and nothing else (no signs, blanks or trailing text).
bool parse_dotted_quad(const char* s, unsigned int part[4]) {
    if (s == nullptr) return false;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *s++ != '.') return false;
        int digits = 0;
        unsigned int v = 0;
        while (is_digit(*s) && digits < 3) {
            v = v * 10 + static_cast<unsigned int>(*s++ - '0');
            ++digits;
        }
        if (digits == 0 || is_digit(*s)) return false;
        part[i] = v;
    }
    return *s == '\0';
}

bool in_range(unsigned int v, unsigned int lo, unsigned int hi) { return v >= lo && v <= hi; }

int to_lower(int c) { return std::tolower(c); }
int to_upper(int c) { return std::toupper(c); }

// Case mapping of a whole text in place.
template <int (*Map)(int)>
void map_text(char* s) {
    for (; *s != '\0'; ++s) *s = static_cast<char>(Map(uc(*s)));
}

// Process-wide sums of calculate_checksum.
std::uint32_t g_sum_a = 0;
std::uint32_t g_sum_b = 0;

std::uint32_t fold16(std::uint32_t v) {
    v = (v & 0xFFFFu) + (v >> 16);
    return (v & 0xFFFFu) + (v >> 16);
}

}  // namespace

extern "C" {

VANTOR_API int specailCharsCheck(const char* str) {
    if (str == nullptr) return 0;
    // Every form that can start a command: separators, redirections, command
    // substitution ("$(...)", "${IFS}", backquotes), subshells and line breaks.
    return std::strpbrk(str, "|&;><`$()\n") != nullptr ? 1 : 0;
}

VANTOR_API size_t strlcpy(char* dst, const char* src, size_t size) noexcept { return bounded_copy(dst, src, size); }

VANTOR_API size_t strlcat(char* dst, const char* src, size_t size) noexcept { return bounded_append(dst, src, size); }

VANTOR_API int escapeSpecialCharsSystem(const char* cmd) {
    if (cmd == nullptr) return 1;
    // No backslash can escape a line break: a command holding one is refused.
    if (std::memchr(cmd, '\n', strnlen(cmd, kShellCommandSize)) != nullptr) return 1;
    // Every character the shell gives a meaning is escaped (blanks still
    // separate the words); the backslash too, or "\;" in the text would turn
    // the inserted escape into a literal backslash and free the separator.
    char escaped[kShellCommandSize];
    std::size_t out = 0;
    for (std::size_t in = 0; in < kShellCommandSize && cmd[in] != '\0'; ++in) {
        char c = cmd[in];
        bool special = std::strchr("'\";`|&$<>()\\*?[]{}~#!", c) != nullptr;
        std::size_t need = special ? 2 : 1;
        // Never split an escape pair at the cut: a lone trailing backslash
        // would escape whatever the shell sees next.
        if (out + need > kShellCommandSize - 1) break;
        if (special) escaped[out++] = '\\';
        escaped[out++] = c;
    }
    escaped[out] = '\0';
    return std::system(escaped);
}

VANTOR_API int str2Integer(const char* str) {
    if (str == nullptr) return 0;
    bool negative = false;
    for (; *str == '-' || *str == '+'; ++str)
        if (*str == '-') negative = !negative;
    // Unsigned arithmetic: an over-long number wraps instead of overflowing.
    unsigned int value = 0;
    for (; is_digit(*str); ++str) value = value * 10u + static_cast<unsigned int>(*str - '0');
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

VANTOR_API int corvane_mem_compare(const void* a, const void* b, int len) {
    if (a == nullptr || b == nullptr || len <= 0) return 0;
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    unsigned char diff = 0;
    for (int i = 0; i < len; ++i) diff = static_cast<unsigned char>(diff | (pa[i] ^ pb[i]));
    return diff == 0 ? 1 : 0;
}

VANTOR_API char* inet_ntoa_b(unsigned int addr, char* buf) {
    if (buf == nullptr) return nullptr;
    std::snprintf(buf, 16, "%u.%u.%u.%u", addr & 0xFFu, (addr >> 8) & 0xFFu, (addr >> 16) & 0xFFu,
                  (addr >> 24) & 0xFFu);
    return buf;
}

VANTOR_API void convert2upper(char* buf, int len) {
    if (buf == nullptr) return;
    for (int i = 0; i < len; ++i) buf[i] = static_cast<char>(std::toupper(uc(buf[i])));
}

VANTOR_API char* itoa(unsigned int value) {
    static thread_local char text[11];  // 4294967295 and a terminator
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

VANTOR_API char* strlwr(char* str) {
    if (str != nullptr) map_text<to_lower>(str);
    return str;
}

VANTOR_API int strnicmp(const char* s1, const char* s2, size_t n) {
    if (s1 == nullptr || s2 == nullptr) return 0;
    for (size_t i = 0; i < n; ++i) {
        int c1 = lower(s1[i]);
        int c2 = lower(s2[i]);
        if (c1 != c2) return c1 > c2 ? 1 : -1;
        if (c1 == '\0') break;
    }
    return 0;
}

VANTOR_API int stricmp(const char* s1, const char* s2) {
    if (s1 == nullptr || s2 == nullptr) return 0;
    for (;; ++s1, ++s2) {
        int c1 = lower(*s1);
        int c2 = lower(*s2);
        if (c1 != c2) return c1 > c2 ? 1 : -1;
        if (c1 == '\0') return 0;
    }
}

VANTOR_API char* stristr(const char* str, const char* pattern) {
    if (str == nullptr || pattern == nullptr || *str == '\0') return nullptr;
    if (*pattern == '\0') return const_cast<char*>(str);
    for (; *str != '\0'; ++str) {
        std::size_t i = 0;
        while (pattern[i] != '\0' && lower(str[i]) == lower(pattern[i])) ++i;
        if (pattern[i] == '\0') return const_cast<char*>(str);
    }
    return nullptr;
}

VANTOR_API char* base64enc(const char* src, char* out, int size) {
    if (out == nullptr) return nullptr;
    if (size > 0) out[0] = '\0';  // a cut or empty result is still a text
    if (src == nullptr || *src == '\0' || size <= 4) return out;

    const auto limit = static_cast<std::size_t>(size);
    std::size_t o = 0;
    std::size_t len = std::strlen(src);
    // Each group needs four characters and room for the terminator.
    for (std::size_t i = 0; i < len && o + 4 < limit; i += 3, o += 4) {
        unsigned int b1 = uc(src[i]);
        out[o] = kBase64Alphabet[b1 >> 2];
        out[o + 2] = '=';
        out[o + 3] = '=';
        unsigned int b2 = i + 1 < len ? uc(src[i + 1]) : 0;
        out[o + 1] = kBase64Alphabet[((b1 & 0x03u) << 4) | (b2 >> 4)];
        if (i + 1 < len) {
            unsigned int b3 = i + 2 < len ? uc(src[i + 2]) : 0;
            out[o + 2] = kBase64Alphabet[((b2 & 0x0Fu) << 2) | (b3 >> 6)];
            if (i + 2 < len) out[o + 3] = kBase64Alphabet[b3 & 0x3Fu];
        }
        out[o + 4] = '\0';
    }
    return out;
}

VANTOR_API int base64val(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

VANTOR_API char* base64decode(char* text) {
    if (text == nullptr) return nullptr;
    std::size_t in = 0;
    std::size_t out = 0;
    // A group is decoded only when all four characters are present; the
    // checks run in order so nothing past the terminator is read.
    while (text[in] != '\0' && text[in + 1] != '\0' && text[in + 2] != '\0' && text[in + 3] != '\0') {
        std::uint32_t v = (static_cast<std::uint32_t>(base64val(text[in])) << 18) |
                          (static_cast<std::uint32_t>(base64val(text[in + 1])) << 12) |
                          (static_cast<std::uint32_t>(base64val(text[in + 2])) << 6) |
                          static_cast<std::uint32_t>(base64val(text[in + 3]));
        if (text[in + 3] == '=') v &= 0xFFFF00u;
        if (text[in + 2] == '=') v &= 0xFF0000u;
        text[out] = static_cast<char>(v >> 16);
        text[out + 1] = static_cast<char>((v >> 8) & 0xFFu);
        text[out + 2] = static_cast<char>(v & 0xFFu);
        in += 4;
        out += 3;
    }
    text[out] = '\0';
    return text;
}

VANTOR_API int getTokens(const char* src, const char* delim, char (*tokens)[VANTOR_TOKEN_SLOT], int count) {
    if (src == nullptr || *src == '\0' || tokens == nullptr || count <= 0) return 0;
    if (delim == nullptr) delim = "";
    // Walks the caller's text directly (same splitting as strtok_r), so a
    // source of any length is handled without a work copy.
    const char* p = src;
    int filled = 0;
    while (filled < count) {
        p += std::strspn(p, delim);
        if (*p == '\0') break;
        std::size_t len = std::strcspn(p, delim);
        vs::copy_text_n(tokens[filled], kTokenSlot, p, len);
        p += len;
        ++filled;
    }
    for (int i = filled; i < count; ++i) tokens[i][0] = '\0';
    return filled;
}

VANTOR_API int isValidIpAddr(const char* str) {
    unsigned int part[4];
    if (!parse_dotted_quad(str, part)) return 0;
    if (!in_range(part[0], 1, 254) || part[1] > 255 || part[2] > 255 || !in_range(part[3], 1, 254)) return 0;
    return inet_addr(str) != INADDR_NONE ? 1 : 0;
}

VANTOR_API int isValidNetworkAddr(const char* str) {
    unsigned int part[4];
    if (!parse_dotted_quad(str, part)) return 0;
    for (unsigned int v : part)
        if (v > 255) return 0;
    return 1;
}

VANTOR_API int isValidNetmask(const char* str) {
    if (!isValidNetworkAddr(str)) return 0;
    unsigned int part[4];
    parse_dotted_quad(str, part);
    std::uint32_t mask = (part[0] << 24) | (part[1] << 16) | (part[2] << 8) | part[3];
    std::uint32_t host = ~mask;
    bool contiguous = (host & (host + 1u)) == 0;  // host bits form 0...01...1
    return (part[0] == 255 && contiguous && (mask & 1u) == 0) ? 1 : 0;
}

VANTOR_API int isNumber(const char* str) {
    if (str == nullptr) return 0;
    for (; *str != '\0'; ++str)
        if (!is_digit(*str)) return 0;
    return 1;
}

VANTOR_API int isHexDigit(char c) { return is_hex(c) ? 1 : 0; }

VANTOR_API int isHexString(const char* str) {
    if (str == nullptr) return 0;
    for (; *str != '\0'; ++str)
        if (!is_hex(*str)) return 0;
    return 1;
}

VANTOR_API int isValidMacAddr(const char* str) {
    if (str == nullptr) return 0;
    unsigned char octet[6];
    for (int i = 0; i < 6; ++i) {
        const char* g = str + i * 3;
        if (!is_hex(g[0]) || !is_hex(g[1])) return 0;
        if (g[2] != (i < 5 ? ':' : '\0')) return 0;
        octet[i] = static_cast<unsigned char>(hex_value(g[0]) * 16 + hex_value(g[1]));
    }
    if (octet[0] & 0x01u) return 0;  // multicast (this also rules out all FF)
    bool all_zero = true;
    bool all_ff = true;
    for (unsigned char o : octet) {
        all_zero = all_zero && o == 0x00;
        all_ff = all_ff && o == 0xFF;
    }
    return (all_zero || all_ff) ? 0 : 1;
}

VANTOR_API char* trimMacAddr(char* mac) {
    if (mac == nullptr) return nullptr;
    std::size_t out = 0;
    for (std::size_t in = 0; mac[in] != '\0'; ++in)
        if (mac[in] != ':' && out < 17) mac[out++] = mac[in];
    mac[out] = '\0';
    return mac;
}

VANTOR_API char* formatMacAddr(char* mac) {
    if (mac == nullptr || strnlen(mac, 12) < 12) return mac;
    char plain[12];
    std::memcpy(plain, mac, sizeof plain);
    for (int i = 0; i < 6; ++i) {
        mac[i * 3] = plain[i * 2];
        mac[i * 3 + 1] = plain[i * 2 + 1];
        mac[i * 3 + 2] = i < 5 ? ':' : '\0';
    }
    return mac;
}

VANTOR_API int strToLower(char* str) {
    if (str == nullptr) return 0;
    map_text<to_lower>(str);
    return 1;
}

VANTOR_API int strToUpper(char* str) {
    if (str == nullptr) return 0;
    map_text<to_upper>(str);
    return 1;
}

VANTOR_API int cliStr2NumCheck(const char* str, int min, int max) {
    if (str == nullptr || max < min) return -1;
    const char* digits = (*str == '+' || *str == '-') ? str + 1 : str;
    if (!isNumber(digits)) return -1;
    // A lone sign or the empty text counts as 0, as a plain decimal reading
    // gives; a number too large for any int is out of range.
    long long value = 0;
    if (*digits != '\0') {
        errno = 0;
        char* end = nullptr;
        value = std::strtoll(str, &end, 10);
        if (errno == ERANGE || end == nullptr || *end != '\0') return -1;
    }
    return (value < min || value > max) ? -1 : 0;
}

VANTOR_API int HexToAscii(const char* hex, char* out) {
    if (hex == nullptr || out == nullptr) return -1;
    // Reads whole pairs only, so an odd last digit or a stray character never
    // produces more than strlen(hex) / 2 bytes.
    int n = 0;
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
        int hi = hex_value(hex[0]);
        int lo = hex_value(hex[1]);
        if (hi < 0 || lo < 0) break;
        out[n++] = static_cast<char>(hi * 16 + lo);
    }
    out[n] = '\0';
    return n;
}

VANTOR_API int ether_atoe(const char* a, unsigned char* e) {
    if (a == nullptr || e == nullptr) return 0;
    std::memset(e, 0, 6);
    int i = 0;
    for (;;) {
        char* end = nullptr;
        // Read at one width on every target; a field past a byte is refused
        // rather than cut to its low byte.
        unsigned long long v = std::strtoull(a, &end, 16);
        if (v > 0xFF) return 0;
        e[i++] = static_cast<unsigned char>(v);
        if (*end == '\0' || i == 6) break;
        a = end + 1;  // one separator of any kind
    }
    return i == 6 ? 1 : 0;
}

VANTOR_API char* ether_etoa(const unsigned char* e, char* a) {
    if (e == nullptr || a == nullptr) return a;
    std::snprintf(a, 18, "%02X:%02X:%02X:%02X:%02X:%02X", e[0], e[1], e[2], e[3], e[4], e[5]);
    return a;
}

VANTOR_API unsigned int calculate_checksum(int op, const void* data, int len) {
    switch (op) {
        case 0:
            g_sum_a = 0;
            g_sum_b = 0;
            return 1;
        case 1: {
            if (data == nullptr) return 1;
            const auto* p = static_cast<const unsigned char*>(data);
            for (int i = 0; i < len; ++i) {
                g_sum_b += p[i];
                g_sum_a += g_sum_b;
            }
            return 1;
        }
        case 2:
            g_sum_a = fold16(g_sum_a);
            g_sum_b = fold16(g_sum_b);
            return (g_sum_a << 16) + g_sum_b;
        default:
            return 1;
    }
}

VANTOR_API unsigned short hd_cksum(const void* data, int len) {
    // A wide sum keeps every carry, however long the data.
    std::uint64_t sum = 0;
    if (data != nullptr && len > 0) {
        const auto* p = static_cast<const unsigned char*>(data);
        int i = 0;
        for (; i + 1 < len; i += 2)
            sum += static_cast<std::uint64_t>(p[i]) | (static_cast<std::uint64_t>(p[i + 1]) << 8);
        if (i < len) sum += p[i];
    }
    while (sum > 0xFFFFu) sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<unsigned short>(~sum & 0xFFFFu);
}

}  // extern "C"
