// SPDX-License-Identifier: MIT
// The configuration-store stand-in: what every caller relies on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "store_fixture.h"
#include "syscfg.h"
#include "test_support.h"

namespace {

// The store lives in the fixture's scratch dir: live/syscfg.db is the working copy and
// nvram/syscfg.db is the committed one read by the encryption test.
class SyscfgStore : public vt::StoreFixture {
protected:
    // What a reboot does to the store: the live copy is gone.
    void reboot() {
        // Deleting the live file and re-running init leaves only what can be read back from
        // outside live/.
        std::remove(dir.file("live/syscfg.db").c_str());
        ASSERT_EQ(0, syscfg_init());
    }
    std::string get(const char* key) {
        char buf[256];
        // Filling with 0xFF means a missing terminator shows up as garbage instead of passing by
        // accident on zeroed memory.
        std::memset(buf, 0xFF, sizeof buf);
        // "<missing>" stands for any non-zero return, so the tests assume no stored value is
        // literally that text.
        return syscfg_get(nullptr, key, buf, sizeof buf) == 0 ? buf : "<missing>";
    }
    std::string cmd(const std::string& args) {
        return vt::run_command(std::string(VANTOR_BINARY_DIR) + "/platform/syscfg/syscfg " + args).output;
    }
};

// A too-small buffer still returns 0 and holds a cut, terminated value: 4 bytes give "abc" plus
// NUL. Unsetting a key that was never set also succeeds.
TEST_F(SyscfgStore, SetGetUnsetAndTruncation) {
    EXPECT_EQ("<missing>", get("RA_enable"));
    ASSERT_EQ(0, syscfg_set(nullptr, "RA_enable", "1"));
    EXPECT_EQ("1", get("RA_enable"));
    ASSERT_EQ(0, syscfg_set(nullptr, "RA_enable", "2"));
    EXPECT_EQ("2", get("RA_enable"));

    ASSERT_EQ(0, syscfg_set(nullptr, "long", "abcdefgh"));
    char small[4];
    ASSERT_EQ(0, syscfg_get(nullptr, "long", small, sizeof small));
    EXPECT_STREQ("abc", small);

    ASSERT_EQ(0, syscfg_unset(nullptr, "RA_enable"));
    EXPECT_EQ("<missing>", get("RA_enable"));
    EXPECT_EQ(0, syscfg_unset(nullptr, "never_set"));
}

// The value holds '=', a literal backslash-n, a real newline, a CR and a trailing backslash.
// Reading "next" afterwards shows the odd value did not spill into the entry after it, and an
// empty value reads as "" rather than missing.
TEST_F(SyscfgStore, ValuesKeepNewlinesBackslashesAndEquals) {
    const char* odd = "a=b\\n\nline2\r\\";
    ASSERT_EQ(0, syscfg_set(nullptr, "odd", odd));
    ASSERT_EQ(0, syscfg_set(nullptr, "next", "x"));
    EXPECT_EQ(odd, get("odd"));
    EXPECT_EQ("x", get("next"));
    ASSERT_EQ(0, syscfg_set(nullptr, "empty", ""));
    EXPECT_EQ("", get("empty"));
}

// Refused: an empty key, a key containing '=' or a newline, and a null key or null value.
TEST_F(SyscfgStore, KeysThatCannotBeStoredAreRefused) {
    EXPECT_NE(0, syscfg_set(nullptr, "", "v"));
    EXPECT_NE(0, syscfg_set(nullptr, "a=b", "v"));
    EXPECT_NE(0, syscfg_set(nullptr, "a\nb", "v"));
    EXPECT_NE(0, syscfg_set(nullptr, nullptr, "v"));
    EXPECT_NE(0, syscfg_set(nullptr, "k", nullptr));
}

// The shorter key is set after the longer one, so a lookup matching by prefix would return the
// wrong value.
TEST_F(SyscfgStore, KeyPrefixOfAnotherKeyIsDistinct) {
    ASSERT_EQ(0, syscfg_set(nullptr, "wan_proto_ext", "long"));
    ASSERT_EQ(0, syscfg_set(nullptr, "wan_proto", "dhcp"));
    EXPECT_EQ("dhcp", get("wan_proto"));
    EXPECT_EQ("long", get("wan_proto_ext"));
}

// A namespace argument and an inline "ns::key" address the same entry, and the bare key stays
// unset.
TEST_F(SyscfgStore, NamespaceArgumentAndInlineNamespaceAreTheSameKey) {
    ASSERT_EQ(0, syscfg_set("userInfo1", "name", "admin"));
    EXPECT_EQ("admin", get("userInfo1::name"));
    ASSERT_EQ(0, syscfg_set(nullptr, "userInfo2::name", "guest"));
    char buf[32];
    ASSERT_EQ(0, syscfg_get("userInfo2", "name", buf, sizeof buf));
    EXPECT_STREQ("guest", buf);
    EXPECT_EQ("<missing>", get("name"));
}

// match starts at 7 to prove every call writes it: 1 on an exact match, 0 on a prefix-only match,
// and 0 together with an error for an absent key.
TEST_F(SyscfgStore, IsMatch) {
    ASSERT_EQ(0, syscfg_set(nullptr, "time_zone_state", "ManualConfigured"));
    unsigned int match = 7;
    EXPECT_EQ(0, syscfg_is_match(nullptr, "time_zone_state", "ManualConfigured", &match));
    EXPECT_EQ(1u, match);
    EXPECT_EQ(0, syscfg_is_match(nullptr, "time_zone_state", "Manual", &match));
    EXPECT_EQ(0u, match);
    match = 7;
    EXPECT_NE(0, syscfg_is_match(nullptr, "absent", "x", &match));
    EXPECT_EQ(0u, match);
}

// Changes made after the commit live only in the live copy, so the reboot drops "lost" and brings
// "kept" back at its committed value of 1.
TEST_F(SyscfgStore, OnlyCommittedValuesSurviveReboot) {
    ASSERT_EQ(0, syscfg_set(nullptr, "kept", "1"));
    ASSERT_EQ(0, syscfg_commit());
    ASSERT_EQ(0, syscfg_set(nullptr, "lost", "1"));
    ASSERT_EQ(0, syscfg_set(nullptr, "kept", "2"));
    reboot();
    EXPECT_EQ("1", get("kept"));
    EXPECT_EQ("<missing>", get("lost"));
}

TEST_F(SyscfgStore, EncryptedValuesAreClearToCallersAndSealedAtRest) {
    const char* secret = "S3cret-Passw0rd!";
    ASSERT_EQ(0, syscfg_set_encrypt("userInfo1", "password", secret));
    ASSERT_EQ(0, syscfg_commit());
    char buf[128];
    ASSERT_EQ(0, syscfg_get_encrypt("userInfo1", "password", buf, sizeof buf));
    EXPECT_STREQ(secret, buf);
    // The clear text must not appear in either the live or the committed file.
    EXPECT_EQ(std::string::npos, vt::read_file(dir.file("live/syscfg.db")).find(secret));
    EXPECT_EQ(std::string::npos, vt::read_file(dir.file("nvram/syscfg.db")).find(secret));
    // The plain reader sees only the sealed form.
    EXPECT_EQ(std::string::npos, get("userInfo1::password").find(secret));
    // Two seals of one text differ (fresh IV), both open to the same text.
    ASSERT_EQ(0, syscfg_set_encrypt(nullptr, "other", secret));
    EXPECT_NE(get("other"), get("userInfo1::password"));
    // After the reboot the sealed value comes back from the committed copy and still opens to the
    // same text.
    reboot();
    ASSERT_EQ(0, syscfg_get_encrypt("userInfo1", "password", buf, sizeof buf));
    EXPECT_STREQ(secret, buf);
}

// The encrypted getter also hands back a value stored in the clear, unchanged.
TEST_F(SyscfgStore, ClearValueReadThroughEncryptedGetter) {
    ASSERT_EQ(0, syscfg_set(nullptr, "plain", "visible"));
    char buf[32];
    ASSERT_EQ(0, syscfg_get_encrypt(nullptr, "plain", buf, sizeof buf));
    EXPECT_STREQ("visible", buf);
}

// 16 forked processes each write 40 keys of their own, 640 in all, with values of w*1000+k (writer
// 3, key 7 gives 3007).
TEST_F(SyscfgStore, ConcurrentWritersFromManyProcessesLoseNothing) {
    constexpr int kWriters = 16;
    constexpr int kKeysEach = 40;
    pid_t pids[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        pids[w] = fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            for (int k = 0; k < kKeysEach; ++k) {
                std::string key = "w" + std::to_string(w) + "_k" + std::to_string(k);
                // _exit leaves the child without running the parent's exit handlers or static
                // destructors; status 1 reports a failed set.
                if (syscfg_set(nullptr, key.c_str(), std::to_string(w * 1000 + k).c_str()) != 0) _exit(1);
            }
            _exit(0);
        }
    }
    // Reaps every child; any non-zero exit means a set failed inside that writer.
    for (pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(pid, waitpid(pid, &st, 0));
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    // All keys are read back only after all writers have finished, so an update lost to
    // interleaved writes shows as "<missing>" or a wrong value.
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeysEach; ++k) {
            std::string key = "w" + std::to_string(w) + "_k" + std::to_string(k);
            EXPECT_EQ(std::to_string(w * 1000 + k), get(key.c_str())) << key;
        }
}

// The command-line tool reads and writes the same store. get prints the value and a newline, and a
// missing key prints nothing.
TEST_F(SyscfgStore, CommandLineSharesTheStore) {
    ASSERT_EQ(0, syscfg_set(nullptr, "time_offset", "-08:00"));
    EXPECT_EQ("-08:00\n", cmd("get time_offset"));
    // The shell quoting passes "two words" to the tool as one argument.
    cmd("set from_shell 'two words'");
    EXPECT_EQ("two words", get("from_shell"));
    cmd("unset from_shell");
    EXPECT_EQ("<missing>", get("from_shell"));
    EXPECT_EQ("", cmd("get from_shell"));
    cmd("set persisted yes");
    cmd("commit");
    reboot();
    EXPECT_EQ("yes", get("persisted"));
    // An unknown command exits with status 2; its message is thrown away.
    EXPECT_EQ(2, vt::run_command(std::string(VANTOR_BINARY_DIR) + "/platform/syscfg/syscfg bogus 2>/dev/null").status);
}

}  // namespace
