// SPDX-License-Identifier: MIT
// String, address and encoding helpers.
#include <vantorshared/string_utils.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "test_support.h"

namespace {

// Unit tests for string, address, encoding, checksum and shell helpers, each driven by tables of
// inputs and expected results. Output buffers are sized exactly and pre-filled with kFill, so a
// write outside the expected region, or a missing terminator, shows as 0xFF rather than as a zero
// that happened to be there. Random inputs come from fixed-seed mt19937 generators, so a failure
// reproduces on every run. TwoSums and internet_checksum compute checksums independently, and the
// results of calculate_checksum and hd_cksum are compared against them. The EscapeSystem fixture
// writes a small script into a temporary directory, so each shell test reads back the arguments
// that actually reached the command.
constexpr char kFill = static_cast<char>(0xFF);

// A heap buffer of exactly n bytes pre-filled with 0xFF: the sanitizer
// catches a write past it, and an unterminated write shows as 0xFF.
std::vector<char> filled(std::size_t n) { return std::vector<char>(n, kFill); }

// Draws len bytes uniformly from 1..255, so the string never holds a zero and its C-string length
// always equals len; the Base64 round trip depends on this.
std::string random_text(std::mt19937& rng, std::size_t len) {
    std::uniform_int_distribution<int> byte(1, 255);  // no terminator inside
    std::string s(len, '\0');
    for (auto& c : s) c = static_cast<char>(byte(rng));
    return s;
}

// ---------------------------------------------------------------- strlcpy/strlcat

struct CopyCase {
    const char* src;
    // Size argument passed to strlcpy: the whole destination capacity, terminator included.
    std::size_t size;
    // Expected return value, which is the full source length whether or not the copy was
    // truncated.
    std::size_t want_ret;
    const char* want_dst;  // nullptr: buffer untouched
};

// strlcpy copies at most size-1 characters and terminates whenever size is above zero. For "hello"
// with size 5 it writes "hell" plus a terminator and returns 5, so a return value >= size signals
// truncation.
TEST(Strlcpy, TruncatesTerminatesAndReturnsSourceLength) {
    const CopyCase cases[] = {
        {"hello", 0, 5, nullptr},  {"hello", 1, 5, ""}, {"hello", 5, 5, "hell"}, {"hello", 6, 5, "hello"},
        {"hello", 10, 5, "hello"}, {"", 1, 0, ""},      {"", 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " size " + std::to_string(c.size));
        // Four fill bytes past size make any write at index size or beyond visible.
        auto buf = filled(c.size + 4);
        EXPECT_EQ(strlcpy(buf.data(), c.src, c.size), c.want_ret);
        // With size 0 not even the first byte may be written.
        if (c.want_dst == nullptr) {
            EXPECT_EQ(buf[0], kFill);
        } else {
            EXPECT_STREQ(buf.data(), c.want_dst);
        }
        // From index size onward nothing may change; for size 0 this check covers the whole
        // buffer.
        for (std::size_t i = c.size; i < buf.size(); ++i) EXPECT_EQ(buf[i], kFill) << "byte " << i;
    }
}

// dst is the initial destination string, size the total capacity, and want_ret equals strlen(dst)
// + strlen(src) whether or not the append fits.
struct CatCase {
    const char* dst;
    const char* src;
    std::size_t size;
    std::size_t want_ret;
    const char* want_dst;
};

// strlcat fills up to size-1 characters in total. For "ab"+"cd" with size 4 there is room for
// three characters, giving "abc", and it still returns 4.
TEST(Strlcat, AppendsWithinTotalSize) {
    const CatCase cases[] = {
        {"ab", "cd", 5, 4, "abcd"},  // exact fit
        {"ab", "cd", 4, 4, "abc"},   // one short
        {"ab", "cd", 3, 4, "ab"},    // only room for the terminator
        {"ab", "", 3, 2, "ab"},     {"", "abc", 1, 3, ""}, {"", "abc", 10, 3, "abc"}, {"abc", "de", 10, 5, "abcde"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dst) + "+" + c.src + " size " + std::to_string(c.size));
        auto buf = filled(c.size + 4);
        // Seeds the destination with its own terminator before the append.
        std::memcpy(buf.data(), c.dst, std::strlen(c.dst) + 1);
        EXPECT_EQ(strlcat(buf.data(), c.src, c.size), c.want_ret);
        EXPECT_STREQ(buf.data(), c.want_dst);
        // The untouched region begins at the larger of size and the seeded extent, because the
        // seed itself already wrote strlen(dst)+1 bytes: for "" with size 1 the check starts at 1,
        // and for "abc" with size 10 it starts at 10.
        for (std::size_t i = std::max(c.size, std::strlen(c.dst) + 1); i < buf.size(); ++i)
            EXPECT_EQ(buf[i], kFill) << "byte " << i;
    }
}

// If no terminator lies within size bytes, strlcat writes nothing and returns size + strlen(src),
// here 4 + 3 = 7.
TEST(Strlcat, UnterminatedDestinationIsLeftAlone) {
    auto buf = filled(8);
    std::memcpy(buf.data(), "abcd", 4);  // no terminator within 4 bytes
    EXPECT_EQ(strlcat(buf.data(), "xyz", 4), 4u + 3u);
    EXPECT_EQ(std::string(buf.data(), 4), "abcd");
    for (std::size_t i = 4; i < buf.size(); ++i) EXPECT_EQ(buf[i], kFill);
    // Size 0 scans no destination bytes, so the return is 0 + 3.
    EXPECT_EQ(strlcat(buf.data(), "xyz", 0), 3u);
}

// ---------------------------------------------------------------- comparisons

struct CmpCase {
    const char* a;
    const char* b;
    // Expected result, which is exactly -1, 0 or 1 and not just its sign.
    int want;
};

// stricmp's results are normalised to -1, 0 and 1, and a shorter prefix compares as less. A null
// on either side gives 0, the same as equal strings.
TEST(Stricmp, ComparesIgnoringCase) {
    const CmpCase cases[] = {
        {"abc", "ABC", 0},     {"ab", "abc", -1}, {"abc", "ab", 1},  {"b", "A", 1},
        {"A", "b", -1},        {"", "", 0},       {"", "a", -1},     {"a", "", 1},
        {"aB:cD", "Ab:Cd", 0}, {nullptr, "a", 0}, {"a", nullptr, 0}, {nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        // Nulls are replaced for the trace because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(stricmp(c.a, c.b), c.want);
    }
}

// At most n characters are compared: "abc" and "ABD" are equal for n = 2 and give -1 for n = 3,
// since 'c' < 'd'. n = 0 and a null on either side both give 0.
TEST(Strnicmp, ComparesAtMostNCharacters) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t n;
        int want;
    };
    const Case cases[] = {
        {"abc", "ABD", 2, 0}, {"abc", "ABD", 3, -1}, {"abd", "ABC", 3, 1}, {"ab", "abc", 5, -1},
        {"abc", "ab", 5, 1},  {"abc", "ABC", 10, 0}, {"abc", "xyz", 0, 0}, {"", "", 1, 0},
        {"", "a", 1, -1},     {nullptr, "a", 1, 0},  {"a", nullptr, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)") + " n " + std::to_string(c.n));
        EXPECT_EQ(strnicmp(c.a, c.b, c.n), c.want);
    }
}

// The result points into text at the first case-insensitive match. An empty pattern matches at
// offset 0 of non-empty text, but empty text gives null even for an empty pattern. "bab" is found
// at offset 2 of "xAbAb".
TEST(Stristr, FindsFirstOccurrenceIgnoringCase) {
    struct Case {
        const char* text;
        const char* pattern;
        int want_offset;  // -1: null
    };
    const Case cases[] = {
        {"Hello World", "WORLD", 6}, {"aab", "AB", 1}, {"abc", "", 0}, {"abc", "abc", 0},
        {"abc", "abcd", -1},         {"abc", "x", -1}, {"", "", -1},   {"", "a", -1},
        {"xAbAb", "bab", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        const char* got = stristr(c.text, c.pattern);
        if (c.want_offset < 0) {
            EXPECT_EQ(got, nullptr);
        } else {
            // Compared by pointer, so the result must lie inside the original text and not in a
            // copy.
            EXPECT_EQ(got, c.text + c.want_offset);
        }
    }
    EXPECT_EQ(stristr(nullptr, "a"), nullptr);
    EXPECT_EQ(stristr("a", nullptr), nullptr);
}

// Returns 1 when the first length bytes are equal and 0 when they differ, the reverse of memcmp's
// sense. A length of 0, a negative length or a null pointer also gives 0, even for identical
// buffers.
TEST(MemCompare, ComparesExactlyLengthBytes) {
    const unsigned char a[] = {1, 2, 3, 4, 5};
    const unsigned char first[] = {9, 2, 3, 4, 5};
    const unsigned char last[] = {1, 2, 3, 4, 9};
    EXPECT_EQ(corvane_mem_compare(a, a, 5), 1);
    EXPECT_EQ(corvane_mem_compare(a, first, 5), 0);
    EXPECT_EQ(corvane_mem_compare(a, last, 5), 0);
    EXPECT_EQ(corvane_mem_compare(a, last, 4), 1);  // difference outside the length
    EXPECT_EQ(corvane_mem_compare(a, first, 1), 0);
    EXPECT_EQ(corvane_mem_compare(a, a, 1), 1);
    EXPECT_EQ(corvane_mem_compare(a, a, 0), 0);
    EXPECT_EQ(corvane_mem_compare(a, a, -1), 0);
    EXPECT_EQ(corvane_mem_compare(nullptr, a, 5), 0);
    EXPECT_EQ(corvane_mem_compare(a, nullptr, 5), 0);
}

// ---------------------------------------------------------------- case and numbers

TEST(CaseConversion, ConvertsInPlace) {
    // strlwr lowers the string in place and returns its argument; digits and spaces pass
    // unchanged.
    char a[] = "MiXeD 123 Text";
    EXPECT_EQ(strlwr(a), a);
    EXPECT_STREQ(a, "mixed 123 text");
    EXPECT_EQ(strlwr(nullptr), nullptr);

    char b[] = "aBc-9";
    // These variants return 1 after converting in place and 0 for null, instead of returning a
    // pointer.
    EXPECT_EQ(strToUpper(b), 1);
    EXPECT_STREQ(b, "ABC-9");
    EXPECT_EQ(strToLower(b), 1);
    EXPECT_STREQ(b, "abc-9");
    EXPECT_EQ(strToLower(nullptr), 0);
    EXPECT_EQ(strToUpper(nullptr), 0);
}

// convert2upper ignores the terminator and converts exactly the given count: length 4 over
// "ab\0cde" changes the 'c' at index 3 but leaves the 'd'.
TEST(CaseConversion, Convert2UpperTouchesExactlyLengthBytes) {
    char buf[] = {'a', 'b', '\0', 'c', 'd', 'e'};
    convert2upper(buf, 4);  // runs across the terminator
    EXPECT_EQ(std::string(buf, 6), std::string("AB\0Cde", 6));
    convert2upper(buf, 0);
    EXPECT_EQ(std::string(buf, 6), std::string("AB\0Cde", 6));
    // Null with a non-zero length must return without touching memory; the test passes by not
    // crashing.
    convert2upper(nullptr, 3);
}

// A leading run of '+' and '-' sets the sign, which is negative only for an odd count of '-'
// ("-+-5" gives 5, "---3" gives -3). Digits are then read until the first non-digit. A leading
// space, or no digits at all, gives 0.
TEST(Str2Integer, SignRunThenDigits) {
    const struct {
        const char* text;
        int want;
    } cases[] = {
        {"--12", 12},
        {"-+-5", 5},
        {"x1", 0},
        {"-", 0},
        {"", 0},
        {"42abc", 42},
        {"-7", -7},
        {"+8", 8},
        {"---3", -3},
        {" 5", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(str2Integer(c.text), c.want) << c.text;
    EXPECT_EQ(str2Integer(nullptr), 0);
    str2Integer("99999999999999999999");  // wraps without trapping
}

// itoa returns one shared buffer, so the second call overwrites the text of the first; a caller
// has to copy the result before calling again. The full unsigned 32-bit range is covered.
TEST(Itoa, DecimalTextInReusedBuffer) {
    EXPECT_STREQ(itoa(0), "0");
    EXPECT_STREQ(itoa(4294967295u), "4294967295");
    char* first = itoa(12);
    char* second = itoa(345);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "345");
}

// Returns 0 when the text is at most one sign followed by digits whose value lies in [min, max]
// inclusive, and -1 otherwise. min > max rejects everything, and whitespace at either end rejects.
// Empty text and a lone "-" count as 0, so they pass for 0..0 but fail for 1..2. A digit run too
// large for int is rejected even when max is INT_MAX.
TEST(CliStr2NumCheck, RangeAndDigits) {
    const struct {
        const char* text;
        int min, max, want;
    } cases[] = {
        {"+5", 1, 10, 0},
        {"5", 10, 1, -1},
        {"10", 1, 10, 0},
        {"11", 1, 10, -1},
        {"0", 1, 10, -1},
        {"-3", -5, 0, 0},
        {"-6", -5, 0, -1},
        {"5a", 1, 10, -1},
        {"a5", 1, 10, -1},
        {"+-5", -10, 10, -1},
        {" 5", 1, 10, -1},
        {"5 ", 1, 10, -1},
        {"", 0, 0, 0},
        {"", 1, 2, -1},
        {"-", 0, 0, 0},
        {"99999999999999999999999", 0, 2147483647, -1},
        {"2147483647", 0, 2147483647, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cliStr2NumCheck(c.text, c.min, c.max), c.want) << "'" << c.text << "' " << c.min << ".." << c.max;
    // Null gives -1 here, while most helpers in this file give 0 for null.
    EXPECT_EQ(cliStr2NumCheck(nullptr, 0, 10), -1);
}

TEST(CharacterClasses, NumberAndHexChecks) {
    // isNumber and isHexString accept the empty string but reject null, and isNumber allows no
    // sign.
    EXPECT_EQ(isNumber("0123456789"), 1);
    EXPECT_EQ(isNumber(""), 1);
    EXPECT_EQ(isNumber("12a"), 0);
    EXPECT_EQ(isNumber("-1"), 0);
    EXPECT_EQ(isNumber(nullptr), 0);

    EXPECT_EQ(isHexString("0123456789abcdefABCDEF"), 1);
    EXPECT_EQ(isHexString(""), 1);
    EXPECT_EQ(isHexString("12g"), 0);
    EXPECT_EQ(isHexString(nullptr), 0);

    // Covers every char value, including the negative ones from bytes 0x80..0xFF. Only the 22
    // hex-digit characters may give 1.
    for (int c = -128; c < 128; ++c) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(isHexDigit(static_cast<char>(c)), hex ? 1 : 0) << c;
    }
}

// The check returns non-zero when any of | & ; > < ` $ ( ) or a newline occurs. Quotes, backslash,
// tab, '-', '_' and '.' pass, and null gives 0.
TEST(SpecialChars, DetectsShellMetacharacters) {
    // One character per row: each of them alone can start a command.
    for (const char* bad : {"a|b", "a&b", "a;b", "a>b", "a<b", "a`b", "a$b", "a(b", "a)b", "a\nb", "$(reboot)",
                            "${IFS}reboot", "x\nreboot", "|"})
        EXPECT_NE(specailCharsCheck(bad), 0) << bad;
    for (const char* ok : {"", "plain text", "a'b", "a\\b", "a\"b", "a-b_c.d", "a\tb"})
        EXPECT_EQ(specailCharsCheck(ok), 0) << ok;
    EXPECT_EQ(specailCharsCheck(nullptr), 0);
}

// ---------------------------------------------------------------- IPv4

struct AddrCase {
    const char* text;
    // 1 when the text must be accepted, 0 when it must be rejected.
    int want;
};

// A host address needs exactly four decimal fields of 0..255 and nothing else. A first field of 0
// or 255, or a last field of 0 or 255, is rejected, as are signs, empty fields, spaces and extra
// text.
TEST(IpAddress, ValidHostAddress) {
    const AddrCase cases[] = {
        {"10.0.0.1", 1}, {"192.168.1.254", 1}, {"1.255.255.1", 1}, {"254.0.0.254", 1}, {"0.1.2.3", 0},
        {"10.0.0.0", 0}, {"10.0.0.255", 0},    {"255.1.1.1", 0},   {"1.256.1.1", 0},   {"1.1.256.1", 0},
        {"1.2.3", 0},    {"1.2.3.4.5", 0},     {"1.2.3.4 ", 0},    {"1.2.3.4x", 0},    {" 1.2.3.4", 0},
        {"1..3.4", 0},   {"+1.2.3.4", 0},      {"1.2.3.-4", 0},    {"1234.1.1.1", 0},  {"", 0},
        {"1.2.3.08", 0},  // inet_addr reads a leading zero as octal
    };
    for (const auto& c : cases) EXPECT_EQ(isValidIpAddr(c.text), c.want) << c.text;
    EXPECT_EQ(isValidIpAddr(nullptr), 0);
}

// The network-address check is looser: any four fields in 0..255 pass, including all zeros and all
// 255s. Out-of-range fields, letters and a trailing dot still fail.
TEST(IpAddress, ValidNetworkAddress) {
    const AddrCase cases[] = {
        {"0.0.0.0", 1},  {"255.255.255.255", 1}, {"10.0.0.0", 1}, {"192.168.1.255", 1}, {"256.0.0.0", 0}, {"1.2.3", 0},
        {"1.2.3.4.", 0}, {"a.b.c.d", 0},         {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidNetworkAddr(c.text), c.want) << c.text;
    EXPECT_EQ(isValidNetworkAddr(nullptr), 0);
}

TEST(IpAddress, NetmaskAcceptsPrefixLengths8To31) {
    for (int prefix = 0; prefix <= 32; ++prefix) {
        std::uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", mask >> 24, (mask >> 16) & 0xFF, (mask >> 8) & 0xFF,
                      mask & 0xFF);
        EXPECT_EQ(isValidNetmask(text), prefix >= 8 && prefix <= 31 ? 1 : 0) << "/" << prefix << " " << text;
    }
    const AddrCase cases[] = {
        {"255.0.0.0", 1},   {"255.255.255.254", 1}, {"255.255.255.255", 0}, {"254.0.0.0", 0},      {"255.0.255.0", 0},
        {"255.255.0.1", 0}, {"255.255.253.0", 0},   {"255.255.255", 0},     {"255.255.255.0 ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidNetmask(c.text), c.want) << c.text;
    EXPECT_EQ(isValidNetmask(nullptr), 0);
}

TEST(IpAddress, InetNtoaBWritesDottedText) {
    auto buf = filled(17);
    EXPECT_EQ(inet_ntoa_b(inet_addr("192.168.1.2"), buf.data()), buf.data());
    EXPECT_STREQ(buf.data(), "192.168.1.2");
    EXPECT_STREQ(inet_ntoa_b(0xFFFFFFFFu, buf.data()), "255.255.255.255");
    EXPECT_EQ(buf[16], kFill);
    EXPECT_STREQ(inet_ntoa_b(0x0100007Fu, buf.data()), "127.0.0.1");
    EXPECT_STREQ(inet_ntoa_b(0, buf.data()), "0.0.0.0");
}

// ---------------------------------------------------------------- MAC addresses

TEST(MacAddress, Validation) {
    // A MAC address must be six two-digit hex groups joined by colons, 17 characters with nothing
    // before or after. 01:00:5E:00:00:01, all ones and all zeros are rejected even though they are
    // well formed.
    const AddrCase cases[] = {
        {"00:11:22:AA:BB:CC", 1}, {"02:00:00:00:00:00", 1},  {"aa:bb:cc:dd:ee:ff", 1},
        {"00:00:00:00:00:01", 1}, {"01:00:5E:00:00:01", 0},  {"FF:FF:FF:FF:FF:FF", 0},
        {"00:00:00:00:00:00", 0}, {"00:11:22:AA:BB:CC:", 0}, {"00:11:22:AA:BB:CC0", 0},
        {"00:11:22:AA:BB:C", 0},  {"00-11-22-AA-BB-CC", 0},  {"0:11:22:AA:BB:CCC", 0},
        {"00:11:22:AA:BB:GG", 0}, {"001122AABBCC", 0},       {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidMacAddr(c.text), c.want) << c.text;
    EXPECT_EQ(isValidMacAddr(nullptr), 0);
}

// formatMacAddr grows 12 hex characters to 17 in place, so the buffer needs 18 bytes and its 19th
// keeps the fill. trimMacAddr removes the colons again, also in place.
TEST(MacAddress, FormatAndTrimAreInverse) {
    auto buf = filled(19);
    std::strcpy(buf.data(), "001122AABBCC");
    EXPECT_EQ(formatMacAddr(buf.data()), buf.data());
    EXPECT_STREQ(buf.data(), "00:11:22:AA:BB:CC");
    EXPECT_EQ(buf[18], kFill);
    EXPECT_EQ(trimMacAddr(buf.data()), buf.data());
    EXPECT_STREQ(buf.data(), "001122AABBCC");
}

// Only the first 12 characters of longer text are formatted, and text shorter than 12 is returned
// unchanged.
TEST(MacAddress, FormatUsesFirstTwelveAndLeavesShortTextAlone) {
    char longer[24] = "001122aabbccddee";
    EXPECT_STREQ(formatMacAddr(longer), "00:11:22:aa:bb:cc");
    char shorter[18] = "00112233";
    EXPECT_STREQ(formatMacAddr(shorter), "00112233");
    EXPECT_EQ(formatMacAddr(nullptr), nullptr);
}

// Colons are dropped and the result is cut at 17 characters: ten groups give 20 digits, of which
// "aabbccddeeff00112" is kept.
TEST(MacAddress, TrimKeepsAtMost17Characters) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"aa:bb:cc:dd:ee:ff", "aabbccddeeff"},
        {"aa:bb:cc:dd:ee:ff:00:11:22:33", "aabbccddeeff00112"},
        {":::", ""},
        {"", ""},
        {"no-colons", "no-colons"},
    };
    for (const auto& c : cases) {
        // Copied into a writable buffer, because trimMacAddr writes into its argument.
        std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
        EXPECT_STREQ(trimMacAddr(buf.data()), c.want) << c.in;
    }
    EXPECT_EQ(trimMacAddr(nullptr), nullptr);
}

// Six hex fields are parsed, split by ':' or '-', and each field must fit in a byte, though
// leading zeros are allowed. A seventh field is ignored and still gives 1. On failure the bytes
// parsed before the bad field are kept and the rest read as zero.
TEST(MacAddress, EtherAtoeParsesSixFields) {
    const struct {
        const char* text;
        int want;
        unsigned char bytes[6];
    } cases[] = {
        {"00:11:22:aa:BB:cc", 1, {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}},
        {"0-1-2-3-4-5", 1, {0, 1, 2, 3, 4, 5}},
        {"00:11:22", 0, {0x00, 0x11, 0x22, 0, 0, 0}},
        {"", 0, {0, 0, 0, 0, 0, 0}},
        {"ff:ff:ff:ff:ff:ff:ff", 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"0000000000ff:1:2:3:4:5", 1, {0xFF, 1, 2, 3, 4, 5}},
        // A field past a byte is refused the same way whatever the width of long.
        {"100:11:22:33:44:55", 0, {0, 0, 0, 0, 0, 0}},
        {"00:11:123456789:33:44:55", 0, {0x00, 0x11, 0, 0, 0, 0}},
        {"00:11:22:33:44:ffffffffffffffff01", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0}},
        {"00:11:22:33:44:fffffffffffffffffffffff", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0}},
        {"-1:11:22:33:44:55", 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Eight bytes pre-filled with 0xFF, so a write past six bytes shows at e[6].
        unsigned char e[8];
        std::memset(e, 0xFF, sizeof e);
        EXPECT_EQ(ether_atoe(c.text, e), c.want) << c.text;
        EXPECT_EQ(std::memcmp(e, c.bytes, 6), 0) << c.text;
        EXPECT_EQ(e[6], 0xFF);
    }
    unsigned char e[6];
    EXPECT_EQ(ether_atoe(nullptr, e), 0);
}

// Writes 17 upper-case characters plus a terminator, and ether_atoe reads that text back into the
// same six bytes.
TEST(MacAddress, EtherEtoaWritesUpperCaseGroups) {
    const unsigned char e[6] = {0x00, 0x1a, 0x2B, 0xcc, 0xdd, 0xEF};
    auto buf = filled(19);
    EXPECT_EQ(ether_etoa(e, buf.data()), buf.data());
    EXPECT_STREQ(buf.data(), "00:1A:2B:CC:DD:EF");
    EXPECT_EQ(buf[18], kFill);

    unsigned char back[6];
    EXPECT_EQ(ether_atoe(buf.data(), back), 1);
    EXPECT_EQ(std::memcmp(back, e, 6), 0);
}

// ---------------------------------------------------------------- hex and Base64

TEST(HexToAscii, ConvertsPairs) {
    const struct {
        const char* hex;
        int want_n;
        const char* want;
    } cases[] = {
        {"414243", 3, "ABC"}, {"4a4B", 2, "JK"}, {"", 0, ""},   {"41424", 2, "AB"},  // odd: last digit ignored
        {"41zz42", 1, "A"},   {"4", 0, ""},      {"g1", 0, ""},
    };
    for (const auto& c : cases) {
        // For "41424" this is 5/2 + 1 = 3 bytes, exactly "AB" plus the terminator.
        auto out = filled(std::strlen(c.hex) / 2 + 1);  // the documented output size, nothing more
        EXPECT_EQ(HexToAscii(c.hex, out.data()), c.want_n) << c.hex;
        EXPECT_STREQ(out.data(), c.want) << c.hex;
    }
    char out[4];
    EXPECT_EQ(HexToAscii(nullptr, out), -1);
}

struct B64Vector {
    const char* plain;
    const char* encoded;
};
// RFC 4648, section 10.
const B64Vector kRfc4648[] = {
    {"f", "Zg=="},          {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"}, {"a", "YQ=="},  {"ab", "YWI="},  {"abc", "YWJj"},
};

// The third argument is the output size including the terminator, and an exact fit must succeed.
// The three high bytes encode to "+/+/", which uses the last two alphabet characters and bytes
// above 0x7F.
TEST(Base64, EncodesRfcVectors) {
    for (const auto& v : kRfc4648) {
        auto out = filled(std::strlen(v.encoded) + 1);  // exact fit
        EXPECT_EQ(base64enc(v.plain, out.data(), static_cast<int>(out.size())), out.data());
        EXPECT_STREQ(out.data(), v.encoded) << v.plain;
    }
    const char high[] = {static_cast<char>(0xFB), static_cast<char>(0xFF), static_cast<char>(0xBF), 0};
    char out[8];
    EXPECT_STREQ(base64enc(high, out, sizeof out), "+/+/");
}

// Only whole four-character groups that still leave room for the terminator are written. Size 8
// fits "Zm9v" but not a second group, which would need 9. Sizes 1 to 4 write just the terminator,
// and size 0 writes nothing.
TEST(Base64, EncodeCutsAfterLastGroupThatFits) {
    const struct {
        int size;
        const char* want;  // nullptr: nothing written
    } cases[] = {
        {0, nullptr}, {1, ""}, {4, ""}, {5, "Zm9v"}, {8, "Zm9v"}, {9, "Zm9vYmFy"}, {20, "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        auto out = filled(static_cast<std::size_t>(c.size) + 1);
        base64enc("foobar", out.data(), c.size);
        if (c.want == nullptr) {
            EXPECT_EQ(out[0], kFill);
        } else {
            EXPECT_STREQ(out.data(), c.want) << "size " << c.size;
        }
        EXPECT_EQ(out[static_cast<std::size_t>(c.size)], kFill) << "size " << c.size;
    }
    char out[8];
    std::memset(out, 0xFF, sizeof out);
    EXPECT_STREQ(base64enc("", out, sizeof out), "");
    // A null output buffer gives null.
    EXPECT_EQ(base64enc("abc", nullptr, 8), nullptr);
}

TEST(Base64, DecodesInPlace) {
    for (const auto& v : kRfc4648) {
        std::vector<char> buf(v.encoded, v.encoded + std::strlen(v.encoded) + 1);
        // A fill byte after the terminator shows any decoding write past the encoded text.
        buf.push_back(kFill);
        base64decode(buf.data());
        EXPECT_STREQ(buf.data(), v.plain) << v.encoded;
        EXPECT_EQ(buf.back(), kFill);
    }
    // Only complete groups of four are decoded: "YWJ" gives "", and "Zm9vYg" decodes its first
    // group alone, giving "foo".
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"YWJ", ""}, {"YW", ""}, {"", ""}, {"Zm9vYg", "foo"}, {"Zm9vY", "foo"}, {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& c : cases) {
        std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
        base64decode(buf.data());
        EXPECT_STREQ(buf.data(), c.want) << c.in;
    }
    EXPECT_EQ(base64decode(nullptr), nullptr);
}

// '=' decodes as a zero byte without stopping: "YQ==" yields 'a', 0, 0, and "YWJj" then lands at
// offset 3.
TEST(Base64, PaddingBytesAreWrittenAsZeros) {
    char buf[] = "YQ==YWJj";
    base64decode(buf);
    EXPECT_EQ(std::string(buf, 7), std::string("a\0\0abc\0", 7));
}

TEST(Base64, RoundTripsRandomText) {
    std::mt19937 rng(1234);
    for (std::size_t len = 1; len < 200; ++len) {
        std::string plain = random_text(rng, len);
        // 4 * ceil(len/3) + 1 bytes, for example 9 when len is 4; the ASSERT then requires the
        // output to fill every one of them.
        std::vector<char> enc(4 * ((len + 2) / 3) + 1, kFill);
        base64enc(plain.c_str(), enc.data(), static_cast<int>(enc.size()));
        ASSERT_EQ(std::strlen(enc.data()), enc.size() - 1);
        base64decode(enc.data());
        EXPECT_EQ(std::string(enc.data()), plain) << "length " << len;
    }
}

// The 64 alphabet characters map to 0..63, and any other character, '=' included, maps to 0.
TEST(Base64, CharacterValues) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) EXPECT_EQ(base64val(alphabet[static_cast<std::size_t>(i)]), i);
    for (char c : {'=', ' ', '-', '\0', static_cast<char>(0xC3)}) EXPECT_EQ(base64val(c), 0) << int(c);
}

// ---------------------------------------------------------------- tokens

class GetTokens : public ::testing::Test {
protected:
    // Six slots while every count stays at five or less, so the last slot shows any write beyond
    // count.
    static constexpr int kSlots = 6;
    void SetUp() override { std::memset(slots, 0xFF, sizeof slots); }
    // Bounded by the slot width so that a slot left unterminated is not read past its end.
    std::string slot(int i) const { return std::string(slots[i], strnlen(slots[i], VANTOR_TOKEN_SLOT)); }
    char slots[kSlots][VANTOR_TOKEN_SLOT];
};

// Tokens are split at runs of delimiter characters, so empty tokens never appear. At most count
// slots are filled and the number stored is returned. An empty delimiter set yields the whole text
// as one token, and tokens past count are dropped.
TEST_F(GetTokens, SplitsAtDelimiterRuns) {
    const struct {
        const char* src;
        const char* delim;
        int count;
        std::vector<std::string> want;
    } cases[] = {
        {"a,b,c", ",", 5, {"a", "b", "c"}},
        {",,a,,b,,", ",", 5, {"a", "b"}},
        {"one two\tthree", " \t", 5, {"one", "two", "three"}},
        {"a b c d", " ", 2, {"a", "b"}},
        {"whole", ",", 3, {"whole"}},
        {",,,", ",", 3, {}},
        {"x", "", 2, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        // Refills every slot, because each case runs on the same fixture.
        SetUp();
        int n = getTokens(c.src, c.delim, slots, c.count);
        ASSERT_EQ(n, static_cast<int>(c.want.size()));
        for (int i = 0; i < n; ++i) EXPECT_EQ(slot(i), c.want[static_cast<std::size_t>(i)]);
        // Slots from n up to count get only their first byte cleared.
        for (int i = n; i < c.count; ++i) {
            EXPECT_EQ(slots[i][0], '\0') << "slot " << i << " cleared";
            EXPECT_EQ(slots[i][1], kFill) << "slot " << i << " only its first byte";
        }
        // Slots at or past both n and count must stay untouched.
        for (int i = std::max(n, c.count); i < kSlots; ++i) EXPECT_EQ(slots[i][0], kFill) << "slot " << i;
    }
}

// Empty or null text, and a count of 0 or below, return 0 without clearing even slot 0.
TEST_F(GetTokens, NothingTouchedWithoutInput) {
    EXPECT_EQ(getTokens("", ",", slots, 3), 0);
    EXPECT_EQ(getTokens(nullptr, ",", slots, 3), 0);
    EXPECT_EQ(getTokens("a,b", ",", slots, 0), 0);
    EXPECT_EQ(getTokens("a,b", ",", slots, -1), 0);
    EXPECT_EQ(slots[0][0], kFill);
}

// The 300-character token keeps the slot width minus one characters plus a terminator, and the
// token after the comma is still found.
TEST_F(GetTokens, OverlongTokenIsCutWithinItsSlot) {
    std::string src = std::string(300, 'x') + ",next";
    EXPECT_EQ(getTokens(src.c_str(), ",", slots, 3), 2);
    EXPECT_EQ(slot(0), std::string(VANTOR_TOKEN_SLOT - 1, 'x'));
    EXPECT_EQ(slot(1), "next");
    EXPECT_EQ(slots[2][0], '\0');
}

// 20000 leading delimiters exceed 16384 bytes, and the tokens after them must still be found.
TEST_F(GetTokens, SourceLongerThan16KiB) {
    std::string src = std::string(20000, ' ') + "tail token";
    EXPECT_EQ(getTokens(src.c_str(), " ", slots, 3), 2);
    EXPECT_EQ(slot(0), "tail");
    EXPECT_EQ(slot(1), "token");
}

// ---------------------------------------------------------------- checksums

struct TwoSums {
    std::uint32_t a = 0, b = 0;
    void add(const std::string& data) {
        // Closed form: B gains the byte sum, A gains len*B_before plus each
        // byte weighted by how many sums follow it.
        std::uint32_t n = static_cast<std::uint32_t>(data.size());
        // For "\x01\x02\x03" from zero, a = 3*1 + 2*2 + 1*3 = 10 and b = 6.
        a += n * b;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t byte = static_cast<unsigned char>(data[i]);
            a += (n - i) * byte;
            b += byte;
        }
    }
    // Adds the carry back until 16 bits remain: 0x1FFFF becomes 0xFFFF + 1 = 0x10000, then 0 + 1 =
    // 1.
    static std::uint32_t fold(std::uint32_t v) {
        while (v > 0xFFFF) v = (v & 0xFFFF) + (v >> 16);
        return v;
    }
    // Folded a fills the high 16 bits, folded b the low 16.
    std::uint32_t result() const { return (fold(a) << 16) + fold(b); }
};

// calculate_checksum keeps state between calls: operation 0 resets it, 1 adds a chunk and returns
// 1, and 2 folds and returns the result. Random chunk sizes from 1 to 300 must match the one-pass
// reference, so chunk boundaries make no difference.
TEST(CalculateChecksum, RunningSumsOverChunks) {
    std::mt19937 rng(99);
    for (std::size_t total : {0u, 1u, 2u, 7u, 255u, 4096u, 70000u}) {
        SCOPED_TRACE(total);
        std::string data = random_text(rng, total);
        TwoSums ref;
        ref.add(data);

        EXPECT_EQ(calculate_checksum(0, nullptr, 0), 1u);
        std::size_t pos = 0;
        std::uniform_int_distribution<std::size_t> chunk(1, 300);
        while (pos < data.size()) {
            std::size_t n = std::min(chunk(rng), data.size() - pos);
            EXPECT_EQ(calculate_checksum(1, data.data() + pos, static_cast<int>(n)), 1u);
            pos += n;
        }
        EXPECT_EQ(calculate_checksum(2, nullptr, 0), ref.result());
        // The folded sums were stored back; folding them again changes nothing.
        EXPECT_EQ(calculate_checksum(2, nullptr, 0), ref.result());
    }
}

TEST(CalculateChecksum, KnownValuesAndOtherOperations) {
    calculate_checksum(0, nullptr, 0);
    calculate_checksum(1, "\x01\x02\x03", 3);  // B = 1, 3, 6; A = 1, 4, 10
    // An unknown operation returns 1 and changes nothing, and so does a null chunk with a length.
    EXPECT_EQ(calculate_checksum(7, "\x05", 1), 1u);
    EXPECT_EQ(calculate_checksum(1, nullptr, 5), 1u);
    EXPECT_EQ(calculate_checksum(2, nullptr, 0), (10u << 16) + 6u);
    // Continuing after a fold adds onto the folded sums.
    calculate_checksum(1, "\x01", 1);
    // Adding 0x01 onto the folded sums gives b = 6 + 1 = 7 and a = 10 + 7 = 17.
    EXPECT_EQ(calculate_checksum(2, nullptr, 0), (17u << 16) + 7u);
    calculate_checksum(0, nullptr, 0);
    // After a reset the fold gives 0.
    EXPECT_EQ(calculate_checksum(2, nullptr, 0), 0u);
}

// Independent reference: the one's-complement sum is the plain sum modulo
// 0xFFFF, where a non-zero multiple of 0xFFFF reads as 0xFFFF.
std::uint16_t internet_checksum(const std::string& data) {
    std::uint64_t even = 0, odd = 0;
    for (std::size_t i = 0; i < data.size(); ++i) (i % 2 == 0 ? even : odd) += static_cast<unsigned char>(data[i]);
    // Even-index bytes are the low halves of little-endian 16-bit words and odd-index bytes the
    // high halves. For "abc": even = 97 + 99 = 196 and odd = 98, so the sum is 25284 = 0x62C4,
    // whose complement 0x9D3B is the expected value.
    std::uint64_t sum = even + 256 * odd;
    // A zero sum stays 0, so empty data complements to 0xFFFF.
    std::uint64_t r = sum == 0 ? 0 : (sum % 0xFFFF == 0 ? 0xFFFF : sum % 0xFFFF);
    return static_cast<std::uint16_t>(~r & 0xFFFF);
}

TEST(HdCksum, KnownVectors) {
    EXPECT_EQ(hd_cksum("abc", 3), 0x9D3B);
    // RFC 1071 example bytes; little-endian words give the byte-swapped sum.
    const unsigned char rfc[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(hd_cksum(rfc, sizeof rfc), 0x0D22);
    // Empty data, a null pointer and a negative length all give 0xFFFF, the complement of a zero
    // sum.
    EXPECT_EQ(hd_cksum("", 0), 0xFFFF);
    EXPECT_EQ(hd_cksum(nullptr, 4), 0xFFFF);
    EXPECT_EQ(hd_cksum("abc", -1), 0xFFFF);
}

TEST(HdCksum, MatchesReferenceOnRandomData) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Odd lengths cover a trailing single byte, and 300001 bytes carry the sum well past 16 bits.
    for (std::size_t len : {1u, 2u, 3u, 24u, 25u, 1000u, 1001u, 65536u, 300001u}) {
        std::string data(len, '\0');
        for (auto& c : data) c = static_cast<char>(byte(rng));
        EXPECT_EQ(hd_cksum(data.data(), static_cast<int>(len)), internet_checksum(data)) << "length " << len;
    }
    // All-0xFF data drives the sum to multiples of 0xFFFF.
    std::string ff(200000, static_cast<char>(0xFF));
    EXPECT_EQ(hd_cksum(ff.data(), static_cast<int>(ff.size())), internet_checksum(ff));
}

// The checksum is appended low byte first after a record of even length, which makes the words sum
// to 0xFFFF and the complement 0.
TEST(HdCksum, DataWithItsChecksumSumsToZero) {
    std::mt19937 rng(3);
    std::string rec = random_text(rng, 22);
    std::uint16_t c = hd_cksum(rec.data(), 22);
    rec.push_back(static_cast<char>(c & 0xFF));
    rec.push_back(static_cast<char>(c >> 8));
    EXPECT_EQ(hd_cksum(rec.data(), 24), 0);
}

// ---------------------------------------------------------------- shell

class EscapeSystem : public ::testing::Test {
protected:
    // The script records its arguments in "out" and is made executable, so each test can see how
    // the shell split the command.
    void SetUp() override {
        // Prints each argument it is given followed by "|".
        vt::write_file(args, "#!/bin/sh\nfor a; do printf '%s|' \"$a\"; done > " + dir.file("out") + "\n");
        chmod(args.c_str(), 0755);
    }
    std::string out() const { return vt::read_file(dir.file("out")); }
    vt::TempDir dir;
    // Declared after dir, so dir is already built when this initializer calls it.
    std::string args = dir.file("args");
};

// Each character placed between two letters must reach the script as one literal argument, and the
// script must exit 0.
TEST_F(EscapeSystem, EveryShellCharacterBecomesLiteralText) {
    const std::string kSpecial = "'\";`|&$<>()\\*?[]{}~#!";
    for (char c : kSpecial) {
        std::string arg = std::string("a") + c + "b";
        int st = escapeSpecialCharsSystem((args + " " + arg).c_str());
        ASSERT_TRUE(WIFEXITED(st)) << arg;
        EXPECT_EQ(WEXITSTATUS(st), 0) << arg;
        EXPECT_EQ(out(), arg + "|") << arg;
    }
}

// Spaces still separate arguments, but substitutions, operators and redirections stay text:
// "$(touch X)" arrives as "$(touch" and "X)", and the pwned file is never created.
TEST_F(EscapeSystem, NoFormOfCommandRuns) {
    std::string pwned = dir.file("pwned");
    const struct {
        std::string arg;
        std::string want;
    } cases[] = {
        {"plain words", "plain|words|"},
        {"$(touch " + pwned + ")", "$(touch|" + pwned + ")|"},
        {"x&&touch " + pwned, "x&&touch|" + pwned + "|"},
        {"x&touch " + pwned, "x&touch|" + pwned + "|"},
        {"x;touch " + pwned, "x;touch|" + pwned + "|"},
        {"x|touch " + pwned, "x|touch|" + pwned + "|"},
        {"`touch " + pwned + "`", "`touch|" + pwned + "`|"},
        {"${IFS}touch${IFS}" + pwned, "${IFS}touch${IFS}" + pwned + "|"},
        {">" + pwned, ">" + pwned + "|"},
        {"a\\;touch " + pwned, "a\\;touch|" + pwned + "|"},
    };
    for (const auto& c : cases) {
        int st = escapeSpecialCharsSystem((args + " " + c.arg).c_str());
        ASSERT_TRUE(WIFEXITED(st)) << c.arg;
        EXPECT_EQ(out(), c.want) << c.arg;
    }
    EXPECT_FALSE(vt::file_exists(pwned));
    // A line break cannot be escaped: nothing runs.
    std::remove(dir.file("out").c_str());
    EXPECT_EQ(1, escapeSpecialCharsSystem((args + " x\ntouch " + pwned).c_str()));
    EXPECT_FALSE(vt::file_exists(dir.file("out")));
    EXPECT_FALSE(vt::file_exists(pwned));
}

// The return value is the raw wait status, read with WIFEXITED and WEXITSTATUS.
TEST_F(EscapeSystem, ReturnsShellStatus) {
    int st = escapeSpecialCharsSystem("exit 3");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 3);
    EXPECT_EQ(escapeSpecialCharsSystem(nullptr), 1);
}

// With a prefix of p characters, the script receives 1023 - p x's.
TEST_F(EscapeSystem, LongCommandIsCutAt1023Characters) {
    std::string prefix = args + " ";
    std::string cmd = prefix + std::string(1500, 'x');
    escapeSpecialCharsSystem(cmd.c_str());
    EXPECT_EQ(out(), std::string(1023 - prefix.size(), 'x') + "|");
}

// The escaped pair cannot fit, so both characters are dropped and only the x's reach the script,
// with no lone backslash at the end.
TEST_F(EscapeSystem, CutNeverLeavesADanglingBackslash) {
    std::string prefix = args + " ";
    // The escaped ";" would need output positions 1022 and 1023.
    std::string cmd = prefix + std::string(1022 - prefix.size(), 'x') + ";echo y";
    escapeSpecialCharsSystem(cmd.c_str());
    EXPECT_EQ(out(), std::string(1022 - prefix.size(), 'x') + "|");
}

}  // namespace
