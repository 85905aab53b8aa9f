// SPDX-License-Identifier: MIT
// State-file readers, reference decoding and feature flags.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "store_fixture.h"
#include "syscfg.h"
#include "test_support.h"
#include "vantorshared/value_files.h"

namespace {

class ValueFiles : public ::testing::Test {
protected:
    std::string make(const std::string& content) {
        // Each call makes a new numbered file, so files made within one test never overwrite each
        // other.
        std::string path = dir.file("value" + std::to_string(++count_));
        vt::write_file(path, content);
        return path;
    }
    std::string missing() const { return dir.file("missing"); }
    vt::TempDir dir;

private:
    int count_ = 0;
};

TEST_F(ValueFiles, IntegerFormsParseTheFirstLine) {
    struct Case {
        const char* content;
        long long expected;
    };
    const Case cases[] = {
        {"42\n", 42},
        {"  -17abc\n", -17},
        {"+8", 8},
        {"\t5\n9\n", 5},
        {"abc\n", 0},
        {"\n", 0},
        {"2147483647\n", INT_MAX},
        {"-2147483648\n", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::string path = make(c.content);
        int i = 1234;
        EXPECT_EQ(1, readFileToInt(path.c_str(), &i));
        EXPECT_EQ(c.expected, i);
        long long ll = 1234;
        EXPECT_EQ(1, readFileToLongLong(path.c_str(), &ll));
        EXPECT_EQ(c.expected, ll);
    }
}

TEST_F(ValueFiles, NumbersBeyondTheRangeSaturate) {
    std::string big = make("99999999999\n");
    int i = 0;
    readFileToInt(big.c_str(), &i);
    // 99999999999 does not fit an int, so the int result is clamped to INT_MAX while the long long
    // keeps it exactly.
    EXPECT_EQ(INT_MAX, i);
    long long ll = 0;
    readFileToLongLong(big.c_str(), &ll);
    EXPECT_EQ(99999999999LL, ll);

    std::string huge = make("-99999999999999999999\n");
    readFileToInt(huge.c_str(), &i);
    EXPECT_EQ(INT_MIN, i);
    readFileToLongLong(huge.c_str(), &ll);
    // -99999999999999999999 is below LLONG_MIN (about -9.22e18), so both forms clamp to their
    // minimum.
    EXPECT_EQ(LLONG_MIN, ll);
}

TEST_F(ValueFiles, MissingOrEmptyFileKeepsThePresetValue) {
    // A missing or empty file returns 1 and leaves the caller's preset values as they were.
    for (const std::string& path : {missing(), make("")}) {
        SCOPED_TRACE(path);
        int i = -7;
        EXPECT_EQ(1, readFileToInt(path.c_str(), &i));
        EXPECT_EQ(-7, i);
        long long ll = -7;
        EXPECT_EQ(1, readFileToLongLong(path.c_str(), &ll));
        EXPECT_EQ(-7, ll);
        char text[8] = "preset";
        EXPECT_EQ(1, readFileToChar(path.c_str(), text, sizeof text));
        EXPECT_STREQ("preset", text);
    }
    // Null arguments also return 1 rather than failing.
    EXPECT_EQ(1, readFileToInt(nullptr, nullptr));
    EXPECT_EQ(1, readFileToChar(make("1\n").c_str(), nullptr, 8));
}

// State files lie in /tmp, where anyone can leave a FIFO under their name: it
// is no value, and reading it must not wait for a writer that never comes.
TEST_F(ValueFiles, FifoOrDirectoryIsNoValueAndNeverBlocks) {
    const std::string fifo = dir.file("fifo");
    // No writer ever opens this FIFO, so a reader that blocked on it would hang the test.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
    for (const std::string& path : {fifo, dir.path()}) {
        SCOPED_TRACE(path);
        int i = -7;
        EXPECT_EQ(1, readFileToInt(path.c_str(), &i));
        EXPECT_EQ(-7, i);
        char text[8] = "preset";
        EXPECT_EQ(1, readFileToChar(path.c_str(), text, sizeof text));
        EXPECT_STREQ("preset", text);
    }
}

TEST_F(ValueFiles, TextFormCopiesTheLineWithinTheGivenLength) {
    std::string path = make("42\nnext\n");
    char buf[16];
    std::memset(buf, 0xFF, sizeof buf);
    // Copies the first line including its '\n' and a terminator, 4 bytes in all. buf[4] still
    // holds 0xFF.
    EXPECT_EQ(1, readFileToChar(path.c_str(), buf, 8));
    EXPECT_EQ(0, std::memcmp(buf, "42\n", 4));
    EXPECT_EQ('\xFF', buf[4]);

    // A line that fills the length is copied without terminator, nothing past it.
    std::memset(buf, 0xFF, sizeof buf);
    EXPECT_EQ(1, readFileToChar(path.c_str(), buf, 3));
    EXPECT_EQ(0, std::memcmp(buf, "42\n", 3));
    EXPECT_EQ('\xFF', buf[3]);

    std::memset(buf, 0xFF, sizeof buf);
    // A length of 0 writes nothing at all.
    EXPECT_EQ(1, readFileToChar(path.c_str(), buf, 0));
    EXPECT_EQ('\xFF', buf[0]);
}

TEST_F(ValueFiles, LongFirstLineIsCutTo31Characters) {
    std::string line(40, 'x');
    std::string path = make(line + "\n");
    char buf[64];
    std::memset(buf, 0xFF, sizeof buf);
    readFileToChar(path.c_str(), buf, sizeof buf);
    // A 64-byte buffer still gets only 31 characters of a 40-character line.
    EXPECT_EQ(std::string(31, 'x'), std::string(buf));
}

TEST(Decoding, DecodesReferencesAndKeepsOtherText) {
    const struct {
        const char* src;
        std::string expected;
    } cases[] = {
        {"x&#65;y", "xAy"},
        {"&#321;", "A"},
        {"&#-191;", "A"},
        {"&#1000000000000000000065;", "A"},  // 10^21 is a multiple of 256
        {"a & b", "a & b"},
        {"&", "&"},
        {"&&#66;", "&B"},
        {"&#0;z", "z"},
        {"&#256;z", "z"},
        {"&#x41;z", "z"},
        {"&#;65;z", "z"},  // the first character is taken even when it is ';'
        {"&#233;", "\xE9"},
        {"&#60;b&#62;", "<b>"},
        {"", ""},
        {"plain text", "plain text"},
        // A reference without its ';' stays as written.
        {"&#65", "&#65"},
        {"a&#", "a&#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        // The buffer is larger than 128 bytes and pre-filled with 0xFF.
        char dst[128 + 16];
        std::memset(dst, 0xFF, sizeof dst);
        EXPECT_EQ(dst, specialCharsDecoding(dst, c.src));
        EXPECT_EQ(c.expected, std::string(dst));
    }
}

TEST(Decoding, LongSourceStaysInsideTheBuffers) {
    std::string src(300, 'a');
    char dst[128 + 64];
    std::memset(dst, 0xFF, sizeof dst);
    specialCharsDecoding(dst, src.c_str());
    EXPECT_EQ(std::string(127, 'a'), std::string(dst));
    // Output stops at 127 characters plus the terminator, and every byte from 128 on keeps its
    // 0xFF.
    for (std::size_t i = 128; i < sizeof dst; ++i) ASSERT_EQ('\xFF', dst[i]) << i;

    // A reference cut by the 127-character bound is kept as text.
    std::string cut = std::string(124, 'b') + "&#65;";
    specialCharsDecoding(dst, cut.c_str());
    // 124 + 5 = 129 characters. The first 127 end in "&#6", which has no ';', so it is copied as
    // text.
    EXPECT_EQ(std::string(124, 'b') + "&#6", std::string(dst));

    // A reference whose ';' lies beyond the bound is never looked for there.
    std::string far = "&#" + std::string(200, '1') + ";";
    specialCharsDecoding(dst, far.c_str());
    EXPECT_EQ(far.substr(0, 127), std::string(dst));

    EXPECT_EQ(nullptr, specialCharsDecoding(nullptr, "x"));
    EXPECT_EQ(dst, specialCharsDecoding(dst, nullptr));
    // A null source still writes an empty string and returns dst.
    EXPECT_STREQ("", dst);
}

using FeatureFlags = vt::StoreFixture;

TEST_F(FeatureFlags, BastelFlagFollowsTheStoreKey) {
    EXPECT_EQ(0, bastelFunctionIsDisable());
    const struct {
        const char* stored;
        int expected;
    } cases[] = {{"1", 1}, {"0", 0}, {"7", 7}, {"12345678", 1234567}, {"yes", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(0, syscfg_set(nullptr, "bastelFunctionDisable", c.stored));
        EXPECT_EQ(c.expected, bastelFunctionIsDisable());
    }
    ASSERT_EQ(0, syscfg_unset(nullptr, "bastelFunctionDisable"));
    EXPECT_EQ(0, bastelFunctionIsDisable());
}

TEST_F(FeatureFlags, UnusableStoreGivesZero) {
    vt::write_file(dir.file("plain"), "not a directory");
    // A store path beneath a regular file cannot be opened, so syscfg_init fails.
    setenv("SYSCFG_STORE", dir.file("plain/live/syscfg.db").c_str(), 1);
    ASSERT_NE(0, syscfg_init());
    EXPECT_EQ(0, bastelFunctionIsDisable());
}

// Expected to give 0 with no store set up.
TEST(FeatureFlagsFixed, SpcActivationIsAlwaysOff) { EXPECT_EQ(0, spcActivationStatus()); }

}  // namespace
