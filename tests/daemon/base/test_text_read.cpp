// SPDX-License-Identifier: MIT
// The readers every parser of outside text is built on: numbers, lines,
// fields and whole files, at their edges.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/text_read.h"
#include "raii.h"
#include "test_support.h"

namespace {

using telvar::LineReader;

// Each case shows leading_int skipping leading blanks, taking an optional sign and then digits,
// and stopping at the first non-digit, as atoi does. A value outside int, such as 2147483648
// (INT_MAX + 1) or -2147483649, reads as 0 rather than wrapping, while INT_MIN itself is kept;
// text with no digits and a null pointer also read as 0.
TEST(NumberReaders, LeadingIntReadsLikeAtoiWithoutOverflow) {
    const struct {
        const char* text;
        int want;
    } cases[] = {
        {"42", 42},         {"  -7 kB", -7},
        {"+3", 3},          {"12abc", 12},
        {"abc", 0},         {"", 0},
        {"-", 0},           {"2147483647", INT_MAX},
        {"2147483648", 0},  {"-2147483648", INT_MIN},
        {"-2147483649", 0}, {"99999999999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, telvar::leading_int(c.text)) << c.text;
    EXPECT_EQ(0, telvar::leading_int(nullptr));
}

// leading_double reads a number prefix and refuses anything that is not finite: the words a float
// parser takes as infinity or NaN, and 1e999, which overflows a double, all come back as 0.
TEST(NumberReaders, LeadingDoubleRefusesWhatIsNoFiniteNumber) {
    const struct {
        const char* text;
        double want;
    } cases[] = {{"-57.3 dBmV", -57.3}, {"1e3", 1000}, {"x1", 0}, {"inf", 0}, {"nan", 0}, {"1e999", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.want, telvar::leading_double(c.text)) << c.text;
}

// parse_u64 accepts only decimal digits at the very start, with no blank and no sign. UINT64_MAX
// parses and leaves end at the comma that follows it, while one more (…616) fails as overflow.
TEST(NumberReaders, UnsignedDigitsOnly) {
    const struct {
        const char* text;
        bool ok;
        uint64_t value;
        const char* rest;
    } cases[] = {
        {"0", true, 0, ""},
        {"18446744073709551615,", true, UINT64_MAX, ","},
        {"18446744073709551616", false, 0, nullptr},
        {"-1", false, 0, nullptr},
        {" 1", false, 0, nullptr},
        {"+1", false, 0, nullptr},
        {"", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        uint64_t v = 77;
        const char* end = nullptr;
        EXPECT_EQ(c.ok, telvar::parse_u64(c.text, &v, &end)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, v) << c.text;
            EXPECT_STREQ(c.rest, end) << c.text;
        } else {
            EXPECT_EQ(77u, v) << c.text;  // untouched on failure
        }
    }
}

// u64_after finds the first occurrence of the marker, skips the spaces and tabs after it, and
// reads digits there. A missing marker, a non-digit such as "none" or "-5", or a value past
// uint64_t all fail.
TEST(NumberReaders, NumberAfterALabel) {
    const struct {
        const char* line;
        const char* marker;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"RX bytes:128889868 (122.9 MiB)", "RX bytes:", true, 128889868},
        {"MemTotal:  \t 256000 kB", "MemTotal:", true, 256000},
        {"latency: 12 ms latency: 99", "latency:", true, 12},  // the first label counts
        {"RX bytes: none", "RX bytes:", false, 0},
        {"RX bytes:-5", "RX bytes:", false, 0},
        {"TX bytes:5", "RX bytes:", false, 0},
        {"RX bytes:99999999999999999999", "RX bytes:", false, 0},
    };
    for (const auto& c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(c.ok, telvar::u64_after(c.line, c.marker, &v)) << c.line;
        if (c.ok) {
            EXPECT_EQ(c.value, v) << c.line;
        }
    }
    // n starts at 5 so the failed int_after on INT_MAX + 1 can be seen to leave it alone, and the
    // next call shows that INT_MAX itself fits.
    int n = 5;
    EXPECT_FALSE(telvar::int_after("upload: 2147483648", "upload:", &n));
    EXPECT_EQ(5, n);
    EXPECT_TRUE(telvar::int_after("upload: 2147483647", "upload:", &n));
    EXPECT_EQ(INT_MAX, n);
}

// Collects the lines a LineReader hands out through a buffer of size bytes, prefilled with 0xFF so
// each result shows that the reader wrote its own terminator. With pieces false, next keeps the
// start of an overlong line and drops the rest; with pieces true, next_piece hands the rest out in
// further pieces.
std::vector<std::string> lines_of(const char* text, std::size_t size, bool pieces) {
    std::vector<std::string> out;
    LineReader r(text);
    std::vector<char> buf(size, '\xFF');
    while (pieces ? r.next_piece(buf.data(), size) : r.next(buf.data(), size)) out.emplace_back(buf.data());
    return out;
}

TEST(Lines, CutToTheBufferOrHandedOutInPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ((V{"a", "", "bc"}), lines_of("a\n\nbc", 8, false));
    EXPECT_EQ((V{"a"}), lines_of("a\n", 8, false));  // a final line end adds no line
    EXPECT_EQ((V{}), lines_of("", 8, false));
    // With a 4-byte buffer, "abcdefgh" is cut to its first 3 characters plus the terminator, the
    // rest of that line is skipped, and the next read gives "x".
    EXPECT_EQ((V{"abc", "x"}), lines_of("abcdefgh\nx", 4, false));
    // In pieces the same line comes as "abc", "def", "gh", at most 3 characters each, until its
    // line end.
    EXPECT_EQ((V{"abc", "def", "gh", "x"}), lines_of("abcdefgh\nx", 4, true));
    // A line exactly 3 characters long fills one piece, and no empty piece follows it before the
    // next line.
    EXPECT_EQ((V{"abc", "x"}), lines_of("abc\nx", 4, true));

    // The pointer form of next gives each line as a start and a length instead of filling a
    // buffer. The last line needs no line end, and a reader over null text yields no lines.
    LineReader r("one\ntwo");
    const char* line = nullptr;
    std::size_t len = 0;
    ASSERT_TRUE(r.next(&line, &len));
    EXPECT_EQ("one", std::string(line, len));
    ASSERT_TRUE(r.next(&line, &len));
    EXPECT_EQ("two", std::string(line, len));
    EXPECT_FALSE(r.next(&line, &len));
    EXPECT_FALSE(LineReader(nullptr).next(&line, &len));
}

// split_fields splits a copy of the line held in work at spaces and tabs, ignoring leading,
// trailing and repeated blanks, and points f at each field. It returns the count: 4 here, -1 for
// five fields into four slots or for a 40-byte line that cannot fit a 32-byte work buffer, and 0
// for an all-blank line.
TEST(Fields, BlankSeparatedWithVisibleExtras) {
    char work[32];
    char* f[4];
    const char* line = " 09:01:02  all  0.50\t99.50 ";
    ASSERT_EQ(4, telvar::split_fields(line, std::strlen(line), work, sizeof work, f, 4));
    EXPECT_STREQ("09:01:02", f[0]);
    EXPECT_STREQ("99.50", f[3]);
    const char* five = "a b c d e";
    EXPECT_EQ(-1, telvar::split_fields(five, std::strlen(five), work, sizeof work, f, 4));
    std::string wide(40, 'x');
    EXPECT_EQ(-1, telvar::split_fields(wide.c_str(), wide.size(), work, sizeof work, f, 4));
    EXPECT_EQ(0, telvar::split_fields("  \t", 3, work, sizeof work, f, 4));
    EXPECT_TRUE(telvar::is_blank(" \t\r\n"));
    EXPECT_FALSE(telvar::is_blank(" x"));
}

// split_at cuts the text in place at each separator, keeps empty fields, and returns the count of
// all fields, even those past the array. "a,,b:1," has four fields, the last one empty, but only
// three slots; an empty string counts as one empty field.
TEST(Fields, SeparatorSplitKeepsEmptyFieldsAndCountsExtras) {
    char text[] = "a,,b:1,";
    char* f[3] = {nullptr, nullptr, nullptr};
    ASSERT_EQ(4, telvar::split_at(text, ',', f, 3));
    EXPECT_STREQ("a", f[0]);
    EXPECT_STREQ("", f[1]);
    EXPECT_STREQ("b:1", f[2]);
    char empty[] = "";
    EXPECT_EQ(1, telvar::split_at(empty, ',', f, 3));
    EXPECT_STREQ("", f[0]);
}

// read_file_text keeps at most size - 1 bytes plus a terminator, so 5 bytes give "0123", and it
// leaves an empty string when the file cannot be opened. read_file_capped stops at the cap, so 6
// gives "012345".
TEST(Files, ReadWithinTheBufferAndTheCap) {
    vt::TempDir dir;
    std::string path = dir.file("f");
    vt::write_file(path, "0123456789");

    char small[5];
    std::memset(small, 0xFF, sizeof small);
    ASSERT_TRUE(telvar::read_file_text(path.c_str(), small, sizeof small));
    EXPECT_STREQ("0123", small);
    EXPECT_FALSE(telvar::read_file_text(dir.file("missing").c_str(), small, sizeof small));
    EXPECT_STREQ("", small);

    std::string text;
    ASSERT_TRUE(telvar::read_file_capped(path.c_str(), text, 6));
    EXPECT_EQ("012345", text);
    EXPECT_FALSE(telvar::read_file_capped(dir.file("missing").c_str(), text, 6));

    // The ten-byte file exceeds a limit of 9 and gives kTooLarge; a second read_document on the
    // same stream with a limit of 10 still returns all ten bytes.
    vs::UniqueFile f(std::fopen(path.c_str(), "r"));
    ASSERT_TRUE(f);
    EXPECT_EQ(telvar::DocumentRead::kTooLarge, telvar::read_document(f.get(), 9, text));
    EXPECT_EQ(telvar::DocumentRead::kOk, telvar::read_document(f.get(), 10, text));
    EXPECT_EQ("0123456789", text);
}

}  // namespace
