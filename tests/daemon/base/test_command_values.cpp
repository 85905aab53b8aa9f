// SPDX-License-Identifier: MIT
// Values from outside on their way to a command line or a file name: each
// character the shell gives a meaning is refused, quoted or replaced on its
// own, so that a check that lets one through fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/commands.h"

namespace {

// Every character with a meaning to the shell or to a path, one per row.
const char kHostile[] = ";&|$`()<>'\"\\ \t\n*?[]{}~#!/=,%+:@^";

TEST(CommandValues, HostNamesRefuseEveryShellCharacter) {
    EXPECT_TRUE(telvar::is_safe_host("www.vantor-router.example"));
    EXPECT_TRUE(telvar::is_safe_host("10.0.0.1"));
    for (const char* c = kHostile; *c != '\0'; ++c) {
        std::string host = std::string("host") + *c + "name";
        EXPECT_FALSE(telvar::is_safe_host(host.c_str())) << "character " << static_cast<int>(*c);
    }
    for (const char* bad : {"", "-ping", ".hidden"}) EXPECT_FALSE(telvar::is_safe_host(bad)) << bad;
    EXPECT_FALSE(telvar::is_safe_host(std::string(254, 'a').c_str()));
    EXPECT_FALSE(telvar::is_safe_host(nullptr));
}

TEST(CommandValues, FileNamesReplaceEveryCharacterThatIsNotPlain) {
    for (const char* c = kHostile; *c != '\0'; ++c) {
        std::string name = std::string("CGR") + *c + "1000";
        char out[32];
        telvar::file_safe_name(name.c_str(), out, sizeof out);
        EXPECT_STREQ("CGR_1000", out) << "character " << static_cast<int>(*c);
    }
    char out[32];
    telvar::file_safe_name("CGR-1000_v2.1", out, sizeof out);
    EXPECT_STREQ("CGR-1000_v2.1", out);
    telvar::file_safe_name(".profile", out, sizeof out);
    EXPECT_STREQ("_profile", out);
}

TEST(CommandValues, ShellWordsQuoteEveryCharacterThatNeedsIt) {
    const char* const kPlainExtras = "/=,%+:@";  // mean nothing inside one word
    for (const char* c = kHostile; *c != '\0'; ++c) {
        std::string word = std::string("/opt/a") + *c + "b";
        char out[64];
        ASSERT_TRUE(telvar::shell_word(word.c_str(), out, sizeof out));
        if (std::strchr(kPlainExtras, *c) != nullptr) {
            EXPECT_EQ(word, out) << "character " << static_cast<int>(*c);
        } else if (*c == '\'') {
            EXPECT_STREQ("'/opt/a'\\''b'", out);
        } else {
            EXPECT_EQ("'" + word + "'", out) << "character " << static_cast<int>(*c);
        }
    }
}

}  // namespace
