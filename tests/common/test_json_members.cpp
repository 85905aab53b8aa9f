// SPDX-License-Identifier: MIT
// The cloud service's JSON members: which strings are keys, text values cut
// into fixed fields, numbers with their range.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "json_members.h"

namespace {

// The keys a walk reports, with the text value of each, "key=value;...".
std::string walk(const std::string& text) {
    vs::JsonMembers doc(text);
    std::string_view key;
    std::string seen;
    while (!doc.at_end()) {
        // Each turn of the loop either yields a key or passes over something that is not one; a
        // false from next_key while at_end is still false only means nothing was found yet, so the
        // walk tries again.
        if (!doc.next_key(key)) continue;
        char value[32];
        // A value with no text, such as null, an object or a missing value, shows as "-"; bare
        // numbers and true count as text, as the cases expecting b=2 and b=true show.
        seen += std::string(key) + "=" + (doc.text_value(value, sizeof value) ? value : "-") + ";";
    }
    return seen;
}

TEST(JsonMembers, KeysAreQuotedStringsAtTheTopFollowedByAColon) {
    const struct {
        const char* what;
        std::string text;
        std::string seen;
    } cases[] = {
        {"pretty-printed", "{\n  \"a\": \"1\",\n  \"b\": 2\n}\n", "a=1;b=2;"},
        {"on one line", "{\"a\":\"1\",\"b\":2}", "a=1;b=2;"},
        {"blanks around the colon", "{ \"a\"\r\n :\t\"1\" }", "a=1;"},
        {"no object around the members", "\"a\": \"1\",\n\"b\": true\n", "a=1;b=true;"},
        {"a key's letters in a value", "{\"isp\": \"Zippy \\\"ip\\\": x\"}", "isp=Zippy \"ip\": x;"},
        {"a string without a colon", "{\"a\" \"b\": \"1\"}", "b=1;"},
        {"nested objects and arrays", "{\"o\": {\"a\": \"1\", \"l\": [{\"b\": 2}]}, \"c\": \"3\"}", "o=-;c=3;"},
        {"a stray closing bracket", "]}{\"a\": \"1\"}", "a=1;"},
        {"escaped key", "{\"\\u0069p\": \"1\"}", "ip=1;"},
        {"null and missing values", "{\"a\": null, \"b\": , \"c\":}", "a=-;b=-;c=-;"},
        {"an unclosed string", "{\"a\": \"1", "a=-;"},
        {"a key of 65 bytes is passed over", "{\"" + std::string(65, 'k') + "\": \"1\", \"a\": \"2\"}", "a=2;"},
        {"a key of 64 bytes is one", "{\"" + std::string(64, 'k') + "\": \"1\"}", std::string(64, 'k') + "=1;"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.seen, walk(c.text)) << c.what;
}

// Fields between 0xFF bytes: a write past the field or a missing terminator shows.
TEST(JsonMembers, TextIsCutToTheFieldOnACharacterBoundary) {
    // Each value becomes member k of a one-member document, and the field size given to text_value
    // counts the terminator: a field of 4 holds at most three bytes, and a field of 1 holds only
    // the empty string.
    const struct {
        const char* what;
        std::string value;  // as written in the document
        std::size_t field;
        const char* want;
    } cases[] = {
        {"fits", "\"abc\"", 4, "abc"},
        {"cut", "\"abcdef\"", 4, "abc"},
        {"a two-byte character is not split", "\"ab\\u00fc\"", 4, "ab"},
        {"a two-byte character that fits", "\"a\\u00fc\"", 4, "a\xC3\xBC"},
        {"a four-byte character is not split", "\"a\\ud83d\\ude00\"", 5, "a"},
        {"raw UTF-8 is not split either", "\"ab\xC3\xBC\"", 4, "ab"},
        {"a lone surrogate", "\"\\udc00\"", 4, "\xEF\xBF\xBD"},
        {"a bare number as written", "-12.5e3", 32, "-12.5e3"},
        {"a bare number cut", "123456", 4, "123"},
        {"a field of one byte", "\"abc\"", 1, ""},
        {"control escapes", "\"a\\tb\\nc\"", 8, "a\tb\nc"},
    };
    for (const auto& c : cases) {
        std::string text = "{\"k\": " + c.value + "}";
        vs::JsonMembers doc(text);
        std::string_view key;
        while (!doc.at_end() && !doc.next_key(key)) {
        }
        ASSERT_EQ("k", key) << c.what;
        // The largest field in the cases is 32, so the text at buf + 1 and the guard at buf[33]
        // stay inside the 40 bytes.
        char buf[40];
        std::memset(buf, 0xFF, sizeof buf);
        ASSERT_TRUE(doc.text_value(buf + 1, c.field)) << c.what;
        EXPECT_STREQ(c.want, buf + 1) << c.what;
        EXPECT_EQ('\xFF', buf[0]) << c.what;
        EXPECT_EQ('\xFF', buf[1 + c.field]) << c.what;
    }
}

// Cases show the digits end at a fraction or a letter (3600.5 gives 3600, 12abc gives 12), values
// past the long long range clamp to LLONG_MAX or LLONG_MIN, and leading zeros do not cause an
// overflow.
TEST(JsonMembers, NumbersAreBareDigitsAndSaturate) {
    const struct {
        const char* value;
        bool is_number;
        long long want;
    } cases[] = {
        {"-18000", true, -18000},
        {"+5", true, 5},
        {"0", true, 0},
        {"3600.5", true, 3600},
        {"12abc", true, 12},
        {"9223372036854775807", true, LLONG_MAX},
        {"9223372036854775808", true, LLONG_MAX},
        {"99999999999999999999999", true, LLONG_MAX},
        {"-9223372036854775808", true, LLONG_MIN},
        {"-99999999999999999999999", true, LLONG_MIN},
        {"00000000000000000000000000000000000000042", true, 42},
        {"\"42\"", false, 7},
        {"abc", false, 7},
        {"-", false, 7},
        {"- 5", false, 7},
        {"null", false, 7},
        {"", false, 7},
    };
    for (const auto& c : cases) {
        // The empty case gives a member with nothing after its colon, which is no number.
        std::string text = std::string("{\"n\": ") + c.value + "}";
        vs::JsonMembers doc(text);
        std::string_view key;
        while (!doc.at_end() && !doc.next_key(key)) {
        }
        // Seeded with 7 so that each failing case also checks that number_value leaves v
        // untouched.
        long long v = 7;
        EXPECT_EQ(c.is_number, doc.number_value(v)) << c.value;
        EXPECT_EQ(c.want, v) << c.value;
    }
}

}  // namespace
