// SPDX-License-Identifier: MIT
// User accounts and service permissions kept in the configuration store.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "syscfg.h"
#include "test_support.h"
#include "vantorshared/accounts.h"

namespace {

// Entry i is the store namespace of service index i, as ServiceIndexesMapToTheirNamespaces checks;
// printUserService is expected to list the services in this same order.
const char* const kServices[] = {"userserviceSsh",    "userserviceTelnet",   "userserviceHttp",
                                 "userserviceHttps",  "userserviceUsbHttp",  "userserviceUsbHttps",
                                 "userserviceUsbFtp", "userserviceUsbSamba", "userserviceUsbDlna"};

// Lowercase hex of the SHA-256 digest of text, two digits per byte, so 64 characters; it is the
// value setPassword is expected to keep under "hpassword".
std::string sha256_hex(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < len; ++i) {
        // The three-byte buffer holds two hex digits and the terminator; "%02x" keeps a leading
        // zero, so byte 0x0a becomes "0a".
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

// Store namespace of a user record, e.g. "userInfo3" for user 3.
std::string user_ns(int user) { return "userInfo" + std::to_string(user); }

class Accounts : public vt::StoreFixture {
protected:
    // ASSERT_EQ inside a helper ends only this helper on failure, not the calling test, though the
    // failure is still recorded.
    void put(const std::string& ns, const char* key, const std::string& value) {
        ASSERT_EQ(0, syscfg_set(ns.c_str(), key, value.c_str()));
    }
    std::string get(const std::string& ns, const char* key) {
        char buf[512];
        // Filling with 0xFF first means any text returned is what syscfg_get wrote, not zeros left
        // in the buffer; a failed read gives "<missing>", which no test value equals.
        std::memset(buf, 0xFF, sizeof buf);
        return syscfg_get(ns.c_str(), key, buf, sizeof buf) == 0 ? buf : "<missing>";
    }
    // Reads through the decrypting getter, so it yields the clear text of a value stored with
    // syscfg_set_encrypt, while get on the same key yields the stored form.
    std::string get_clear(const std::string& ns, const char* key) {
        char buf[512];
        return syscfg_get_encrypt(ns.c_str(), key, buf, sizeof buf) == 0 ? buf : "<missing>";
    }
    // An active account whose password is stored the way setPassword stores it.
    void add_user(int user, const std::string& name, const std::string& password, int enable = 1) {
        // No "hpassword" is written here; tests that need the hash put it themselves.
        put(user_ns(user), "enable", std::to_string(enable));
        put(user_ns(user), "username", name);
        ASSERT_EQ(0, syscfg_set_encrypt(user_ns(user).c_str(), "password", password.c_str()));
    }
    // Only committed values outlive a reboot.
    void reboot() {
        // Deleting the live copy leaves only the committed copy under nvram/, from which
        // syscfg_init has to rebuild the store, so a value set but not committed is gone
        // afterwards.
        std::remove(dir.file("live/syscfg.db").c_str());
        ASSERT_EQ(0, syscfg_init());
    }
};

// ---- service ports and IP stacks ----

TEST_F(Accounts, ServicePortsUseOneKeyPerKindAndAreCommitted) {
    // Indexed by port kind 0 to 3: the key each kind is expected to use.
    const char* keys[] = {"LanPort", "WanPort", "CmPort", "CMPriPort"};
    for (int kind = 0; kind < 4; ++kind) {
        // 8440 + kind gives each kind its own value, so two kinds sharing or swapping a key would
        // show after the reboot.
        ASSERT_EQ(0, setServicePort(kind, ACCOUNT_SERVICE_HTTPS, 8440 + kind));
    }
    reboot();
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(keys[kind]);
        EXPECT_EQ(std::to_string(8440 + kind), get("userserviceHttps", keys[kind]));
        EXPECT_EQ(8440 + kind, getServicePort(kind, ACCOUNT_SERVICE_HTTPS));
        EXPECT_EQ(0, getServicePort(kind, ACCOUNT_SERVICE_HTTP));  // absent
    }
}

TEST_F(Accounts, ServiceIndexesMapToTheirNamespaces) {
    for (int service = 0; service < ACCOUNT_SERVICE_COUNT; ++service) {
        // 1000 + service makes each value unique, so a service writing into another's namespace is
        // caught.
        ASSERT_EQ(0, setServicePort(ACCOUNT_PORT_LAN, service, 1000 + service));
        EXPECT_EQ(std::to_string(1000 + service), get(kServices[service], "LanPort")) << service;
    }
}

TEST_F(Accounts, OutOfRangeIndexesAreRefusedAndWriteNothing) {
    // Port kinds run 0 to 3 and services 0 to 8; indexes just outside either range are refused,
    // and the getters answer 0 for them.
    EXPECT_NE(0, setServicePort(4, 0, 22));
    EXPECT_NE(0, setServicePort(-1, 0, 22));
    EXPECT_NE(0, setServicePort(0, 9, 22));
    EXPECT_NE(0, setServicePort(0, -1, 22));
    EXPECT_EQ(0, getServicePort(4, 0));
    EXPECT_EQ(0, getServicePort(0, 9));

    put("userserviceSsh", "ipstack", "1");
    // Bits run 0 to 31; the ipstack mask "1" put above must be left as it was after both refusals.
    EXPECT_NE(0, setServiceEnable(32, 0, 1));
    EXPECT_NE(0, setServiceEnable(-1, 0, 1));
    EXPECT_EQ("1", get("userserviceSsh", "ipstack"));
    EXPECT_EQ(0, getServiceEnable(32, 0));
    EXPECT_EQ(0, getServiceEnable(0, 9));

    put("userserviceSsh", "userPerm", "0");
    // setServicePerm reports failure with exactly 1, not merely nonzero; user 9 and service 9 are
    // both out of range.
    EXPECT_EQ(1, setServicePerm(9, 0, 1));
    EXPECT_EQ(1, setServicePerm(1, 9, 1));
    EXPECT_EQ("0", get("userserviceSsh", "userPerm"));
    EXPECT_EQ(0, getServicePerm2(9));
}

TEST_F(Accounts, ServiceEnableSetsAndClearsOneBit) {
    struct Case {
        const char* before;
        int bit;
        int enable;
        const char* after;
    } cases[] = {
        {"0", 0, 1, "1"}, {"0", 3, 1, "8"}, {"2", 1, 0, "0"},           {"7", 1, 0, "5"},
        {"5", 0, 7, "5"}, {"4", 1, 0, "4"}, {"0", 31, 1, "2147483648"}, {"4294967295", 31, 0, "2147483647"},
    };
    // Trace of {"7", 1, 0, "5"}: 7 is binary 111, clearing bit 1 leaves 101, i.e. 5. {"5", 0, 7,
    // "5"}: a nonzero enable sets the bit, already set here. Bit 31 shows the mask is printed
    // unsigned: 2147483648, not a negative number.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " bit " + std::to_string(c.bit));
        put("userserviceTelnet", "ipstack", c.before);
        EXPECT_EQ(0, setServiceEnable(c.bit, ACCOUNT_SERVICE_TELNET, c.enable));
        EXPECT_EQ(c.after, get("userserviceTelnet", "ipstack"));
        // getServiceEnable answers only 0 or 1, whatever nonzero enable was passed.
        EXPECT_EQ(c.enable != 0 ? 1 : 0, getServiceEnable(c.bit, ACCOUNT_SERVICE_TELNET));
    }
    reboot();
    // The last case left 2147483647 (4294967295 with bit 31 cleared); seeing it after the reboot
    // shows setServiceEnable commits.
    EXPECT_EQ("2147483647", get("userserviceTelnet", "ipstack"));
}

TEST_F(Accounts, ServiceEnableReadsBitsOfTheMask) {
    put("userserviceHttp", "ipstack", "2");
    EXPECT_EQ(1, getServiceEnable(1, ACCOUNT_SERVICE_HTTP));
    EXPECT_EQ(0, getServiceEnable(0, ACCOUNT_SERVICE_HTTP));
    EXPECT_EQ(0, getServiceEnable(2, ACCOUNT_SERVICE_HTTP));
    EXPECT_EQ(0, getServiceEnable(1, ACCOUNT_SERVICE_HTTPS));  // absent
}

TEST_F(Accounts, MissingOrUnreadableMasksAreNeverCreated) {
    // With no ipstack or userPerm key at all, the setters fail instead of starting a new mask from
    // 0.
    EXPECT_NE(0, setServiceEnable(1, ACCOUNT_SERVICE_SSH, 1));
    EXPECT_EQ("<missing>", get("userserviceSsh", "ipstack"));
    EXPECT_EQ(1, setServicePerm(2, ACCOUNT_SERVICE_SSH, 1));
    EXPECT_EQ("<missing>", get("userserviceSsh", "userPerm"));

    // A value that is not a mask is left for someone to repair, not overwritten.
    for (const char* bad : {"", "abc", "3x", "-1", "4294967296"}) {
        SCOPED_TRACE(bad);
        put("userserviceUsbFtp", "ipstack", bad);
        put("userserviceUsbFtp", "userPerm", bad);
        EXPECT_NE(0, setServiceEnable(0, ACCOUNT_SERVICE_USB_FTP, 1));
        EXPECT_EQ(1, setServicePerm(1, ACCOUNT_SERVICE_USB_FTP, 1));
        EXPECT_EQ(bad, get("userserviceUsbFtp", "ipstack"));
        EXPECT_EQ(bad, get("userserviceUsbFtp", "userPerm"));
        EXPECT_EQ(0, getServicePerm2(ACCOUNT_SERVICE_USB_FTP));
    }
}

// ---- user masks ----

TEST_F(Accounts, ServicePermSetsAndClearsTheUsersBit) {
    // User n owns bit n-1: {"0", 3, 1, "4"} sets bit 2; {"255", 8, 0, "127"} clears bit 7; {"0",
    // 8, -1, "128"} shows a negative allow counts as allow. Setting a bit already set, or clearing
    // one already clear, leaves the mask as it was.
    struct Case {
        const char* before;
        int user;
        int allow;
        const char* after;
    } cases[] = {
        {"0", 3, 1, "4"}, {"7", 3, 0, "3"}, {"0", 1, 1, "1"},    {"255", 8, 0, "127"},
        {"4", 3, 1, "4"}, {"3", 3, 0, "3"}, {"0", 8, -1, "128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " user " + std::to_string(c.user));
        put("userserviceUsbSamba", "userPerm", c.before);
        EXPECT_EQ(0, setServicePerm(c.user, ACCOUNT_SERVICE_USB_SAMBA, c.allow));
        EXPECT_EQ(c.after, get("userserviceUsbSamba", "userPerm"));
        // getServicePerm2 returns the whole mask as a number.
        EXPECT_EQ(std::atoi(c.after), getServicePerm2(ACCOUNT_SERVICE_USB_SAMBA));
    }
    reboot();
    // "128" is what the last case left, so this checks that setServicePerm commits.
    EXPECT_EQ("128", get("userserviceUsbSamba", "userPerm"));
}

TEST_F(Accounts, ServicePermRefusesUsersBelowOne) {
    put("userserviceSsh", "userPerm", "0");
    // Users start at 1: user 0 and negatives are refused and the mask keeps "0".
    EXPECT_EQ(1, setServicePerm(0, ACCOUNT_SERVICE_SSH, 1));
    EXPECT_EQ(1, setServicePerm(-3, ACCOUNT_SERVICE_SSH, 1));
    EXPECT_EQ("0", get("userserviceSsh", "userPerm"));
}

// ---- permission check ----

class PermissionCheck : public Accounts {
protected:
    void SetUp() override {
        Accounts::SetUp();
        // Mask "2" is bit 1, i.e. user 2 only; with user 2 enabled at level 0 this is the baseline
        // every case starts from.
        put("userserviceHttp", "userPerm", "2");  // user 2 only
        put(user_ns(2), "enable", "1");
        put(user_ns(2), "level", "0");
    }
    int check(int mode, int access) { return getServicePerm(2, ACCOUNT_SERVICE_HTTP, mode, access); }
};

TEST_F(PermissionCheck, LevelTableByModeAndAccessType) {
    // Levels allowed per row; mode 1 with access 0 or 3 allows the admin set, and modes -7 and 2
    // do the same in their rows. Mode 0 picks type2 for access 2 and type1 for access 1; the other
    // rows allow nothing.
    const std::set<int> admin = {0, 1, 2, 3, 10, 11, 12, 13};
    const std::set<int> type2 = {0, 1, 4, 5, 6, 7, 10, 11};
    const std::set<int> type1 = {0, 1, 4, 5, 8, 9, 12, 13};
    struct Row {
        int mode;
        int access;
        std::set<int> levels;  // every other level is refused
    } rows[] = {
        {1, 0, admin}, {1, 3, admin}, {-7, 0, admin}, {2, 3, admin}, {1, 1, {}}, {1, 2, {}},
        {1, 4, {}},    {0, 2, type2}, {0, 1, type1},  {0, 0, {}},    {0, 3, {}}, {0, -1, {}},
    };
    // Levels of 256 and above are refused even where their low 8 bits would be allowed: 256 (low
    // byte 0, in every set), 260 (low byte 4, in type1 and type2), 266 (low byte 10, in admin).
    // The check does not cut the level as getUserLevel does.
    std::vector<int> levels = {-16, -4, -1, 256, 257, 260, 266};
    // Levels 14 to 20 fall in no set, so every row expects refusal for them.
    for (int l = 0; l <= 20; ++l) levels.push_back(l);
    for (int level : levels) {
        put(user_ns(2), "level", std::to_string(level));
        for (const Row& r : rows) {
            int want = r.levels.count(level) ? 1 : 0;
            EXPECT_EQ(want, check(r.mode, r.access))
                << "mode " << r.mode << " access " << r.access << " level " << level;
        }
    }
}

TEST_F(PermissionCheck, NeedsTheUsersBitAnActiveAccountAndReadableValues) {
    // Level 0 is in type1, so mode 0 with access 1 is allowed: the baseline works before anything
    // is taken away.
    ASSERT_EQ(1, check(0, 1));
    EXPECT_EQ(0, getServicePerm(1, ACCOUNT_SERVICE_HTTP, 0, 1));   // bit 0 clear
    EXPECT_EQ(0, getServicePerm(2, ACCOUNT_SERVICE_HTTPS, 0, 1));  // no mask for that service

    struct Case {
        const char* key;
        const char* value;  // nullptr: absent
    } cases[] = {
        {"enable", "0"},    {"enable", nullptr}, {"enable", "yes"}, {"level", nullptr},
        {"level", "admin"}, {"level", ""},       {"level", "0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "<absent>"));
        // Calling SetUp again restores enable "1" and level "0" in the same store, so each case
        // changes exactly one key of a working record.
        SetUp();
        // Mask 255 sets the bits of users 1 to 8, so a refusal can only come from the changed key.
        put("userserviceHttp", "userPerm", "255");
        // Values must be whole numbers: "0x" is refused though it starts with a digit, and "" is
        // refused like an absent key.
        if (c.value == nullptr) syscfg_unset(user_ns(2).c_str(), c.key);
        else put(user_ns(2), c.key, c.value);
        for (int mode : {0, 1})
            for (int access = 0; access < 4; ++access) EXPECT_EQ(0, check(mode, access));
    }
}

TEST_F(PermissionCheck, UsersOutsideOneToEightAreRefused) {
    // All 32 bits set, so only the user number can cause the refusals below, even for users 0 and
    // 9 with enabled level-0 records.
    put("userserviceHttp", "userPerm", "4294967295");
    put(user_ns(0), "enable", "1");
    put(user_ns(0), "level", "0");
    put(user_ns(9), "enable", "1");
    put(user_ns(9), "level", "0");
    EXPECT_EQ(0, getServicePerm(0, ACCOUNT_SERVICE_HTTP, 0, 1));
    EXPECT_EQ(0, getServicePerm(-1, ACCOUNT_SERVICE_HTTP, 0, 1));
    EXPECT_EQ(0, getServicePerm(9, ACCOUNT_SERVICE_HTTP, 0, 1));
    EXPECT_EQ(0, getServicePerm(40, ACCOUNT_SERVICE_HTTP, 0, 1));
    EXPECT_EQ(1, check(0, 1));
}

// ---- user records ----

TEST_F(Accounts, EnableAndLevelAreStoredAndCommitted) {
    // enableUser returns 1 on success and 0 when refused, the reverse of setUserLevel's 0 on
    // success.
    EXPECT_EQ(1, enableUser(4, 1));
    EXPECT_EQ(1, enableUser(5, 0));
    EXPECT_EQ(0, setUserLevel(4, 12));
    EXPECT_EQ(0, setUserLevel(5, 260));
    reboot();
    EXPECT_EQ("1", get(user_ns(4), "enable"));
    EXPECT_EQ("0", get(user_ns(5), "enable"));
    EXPECT_EQ(12, getUserLevel(4));
    EXPECT_EQ("260", get(user_ns(5), "level"));
    // 260 is stored whole, and getUserLevel keeps the low 8 bits: 260 - 256 = 4.
    EXPECT_EQ(4, getUserLevel(5));  // low 8 bits
    EXPECT_EQ(0, getUserLevel(6));  // absent
    put(user_ns(6), "level", "x");
    EXPECT_EQ(0, getUserLevel(6));

    // Users 0 and 9 lie outside 1 to 8; none of these calls leaves a key for user 9.
    EXPECT_EQ(0, enableUser(0, 1));
    EXPECT_EQ(0, enableUser(9, 1));
    EXPECT_NE(0, setUserLevel(9, 1));
    EXPECT_EQ("<missing>", get(user_ns(9), "enable"));
    EXPECT_EQ("<missing>", get(user_ns(9), "level"));
}

TEST_F(Accounts, SetPasswordStoresItEncryptedWithItsSha256Text) {
    // Cases: plain, empty, UTF-8 text with spaces, and 100 characters, longer than the 63
    // getPassword returns.
    const std::vector<std::string> passwords = {"s3cret!", "",
                                                "pass word with spaces and \xc3\xbc"
                                                "n\xc3\xaf"
                                                "code",
                                                std::string(100, 'p')};
    for (const std::string& pw : passwords) {
        SCOPED_TRACE(pw);
        ASSERT_EQ(0, setPassword(3, pw.c_str()));
        EXPECT_EQ(pw, get_clear(user_ns(3), "password"));
        EXPECT_NE(pw, get(user_ns(3), "password"));  // not kept in the clear
        EXPECT_EQ(sha256_hex(pw), get(user_ns(3), "hpassword"));
    }
    // The well-known SHA-256 of the empty string, checking sha256_hex itself.
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", sha256_hex(""));

    ASSERT_EQ(0, setPassword(3, "after reboot"));
    reboot();
    EXPECT_EQ("after reboot", get_clear(user_ns(3), "password"));
    ASSERT_NE(nullptr, getHPassword(3));
    // EXPECT_EQ with a std::string on one side compares text, not pointers.
    EXPECT_EQ(sha256_hex("after reboot"), getHPassword(3));
    ASSERT_NE(nullptr, getPassword(3));
    EXPECT_STREQ("after reboot", getPassword(3));

    // A null password and users 0 and 9 are refused with 1, and the password stored for user 3
    // stays.
    EXPECT_EQ(1, setPassword(3, nullptr));
    EXPECT_EQ(1, setPassword(0, "x"));
    EXPECT_EQ(1, setPassword(9, "x"));
    EXPECT_EQ("after reboot", get_clear(user_ns(3), "password"));
}

TEST_F(Accounts, UsernameIsStoredAndCommitted) {
    ASSERT_EQ(0, setUsername(2, "operator"));
    reboot();
    EXPECT_EQ("operator", get(user_ns(2), "username"));
    ASSERT_NE(nullptr, getUsername(2));
    EXPECT_STREQ("operator", getUsername(2));
    EXPECT_NE(0, setUsername(2, nullptr));
    EXPECT_NE(0, setUsername(9, "x"));
    EXPECT_EQ("operator", get(user_ns(2), "username"));
}

TEST_F(Accounts, TextGettersCutToTheirRegions) {
    // 70, 70 and 140 characters are stored; the getters return at most 63, 63 and 127 of them,
    // dropping the rest.
    put(user_ns(1), "username", std::string(70, 'n'));
    ASSERT_EQ(0, syscfg_set_encrypt(user_ns(1).c_str(), "password", std::string(70, 'p').c_str()));
    put(user_ns(1), "hpassword", std::string(140, 'h'));
    const char* name = getUsername(1);
    const char* pw = getPassword(1);
    const char* hash = getHPassword(1);
    ASSERT_TRUE(name && pw && hash);
    // All three stay valid together: the regions do not overlap.
    EXPECT_EQ(std::string(63, 'n'), name);
    EXPECT_EQ(std::string(63, 'p'), pw);
    EXPECT_EQ(std::string(127, 'h'), hash);
}

TEST_F(Accounts, FailedGetterLeavesNothingOfThePreviousUser) {
    add_user(1, "alice", "alice-pw");
    // Put by hand, since add_user writes no hash.
    put(user_ns(1), "hpassword", sha256_hex("alice-pw"));
    const char* name = getUsername(1);
    const char* pw = getPassword(1);
    const char* hash = getHPassword(1);
    ASSERT_TRUE(name && pw && hash);
    ASSERT_STREQ("alice", name);

    // User 2 has no record: null, and the shared text of user 1 is gone.
    EXPECT_EQ(nullptr, getUsername(2));
    EXPECT_EQ(nullptr, getPassword(2));
    EXPECT_EQ(nullptr, getHPassword(2));
    // The getters share their text regions across users: a failed call for user 2 empties them, so
    // pointers kept from user 1 now read "".
    EXPECT_STREQ("", name);
    EXPECT_STREQ("", pw);
    EXPECT_STREQ("", hash);

    ASSERT_NE(nullptr, getUsername(1));
    // Users 0 and 9 are refused and empty the name region again, although user 1's name was just
    // read back into it.
    EXPECT_EQ(nullptr, getUsername(0));
    EXPECT_EQ(nullptr, getUsername(9));
    EXPECT_STREQ("", name);
}

// ---- authentication ----

TEST_F(Accounts, MatchAccountFindsTheFirstActiveUserWithNameAndPassword) {
    // All eight slots are filled; names and passwords repeat so that search order and the enable
    // flag decide.
    add_user(1, "admin", "Adm1n!pass");
    add_user(2, "guest", "guestpw", 0);  // disabled
    add_user(3, "guest", "guestpw");
    add_user(4, "admin", "other");
    add_user(5, "", "emptyname");
    add_user(6, "nopass", "");
    // 64 characters are more than an account holds: neither the full name nor its first 63
    // characters match in the cases below.
    add_user(7, std::string(64, 'u'), "longname");
    add_user(8, "longpw", std::string(64, 'w'));

    struct Case {
        std::string name;
        std::string password;
        int user;
    } cases[] = {
        {"admin", "Adm1n!pass", 1},
        {"admin", "other", 4},
        {"guest", "guestpw", 3},       // user 2 is disabled
        {"admin", "Adm1n!pas", -1},    // prefix of the stored password
        {"admin", "Adm1n!pass!", -1},  // stored password is a prefix of it
        {"admin", "adm1n!pass", -1},
        {"Admin", "Adm1n!pass", -1},
        {"adm", "Adm1n!pass", -1},
        {"admin", "", -1},
        {"", "emptyname", -1},                   // an empty name never matches
        {"nopass", "", -1},                      // nor an empty password
        {std::string(63, 'u'), "longname", -1},  // stored name longer than an account may hold
        {std::string(64, 'u'), "longname", -1},
        {"longpw", std::string(63, 'w'), -1},
        {"longpw", std::string(64, 'w'), -1},
        {"nobody", "x", -1},
    };
    // Expected user is the lowest-numbered enabled one whose name and password both equal the
    // query exactly; -1 otherwise.
    for (const Case& c : cases) {
        EXPECT_EQ(c.user, matchAccount(c.name.c_str(), c.password.c_str()))
            << "'" << c.name << "' / '" << c.password << "'";
    }
    EXPECT_EQ(-1, matchAccount(nullptr, "x"));
    EXPECT_EQ(-1, matchAccount("admin", nullptr));

    // Disabling user 1 leaves user 4 with the name admin but another password, so this pair
    // matches no one.
    ASSERT_EQ(1, enableUser(1, 0));
    EXPECT_EQ(-1, matchAccount("admin", "Adm1n!pass"));
    ASSERT_EQ(1, enableUser(2, 1));
    // Enabled again, user 2 comes before user 3 and wins.
    EXPECT_EQ(2, matchAccount("guest", "guestpw"));
}

TEST_F(Accounts, MatchAccountAcceptsWhatSetPasswordAndSetUsernameStore) {
    ASSERT_EQ(1, enableUser(6, 1));
    ASSERT_EQ(0, setUsername(6, "tech"));
    ASSERT_EQ(0, setPassword(6, std::string(63, 'k').c_str()));
    // 63 characters is the longest password that matches; 62 is a different text and fails.
    EXPECT_EQ(6, matchAccount("tech", std::string(63, 'k').c_str()));
    EXPECT_EQ(-1, matchAccount("tech", std::string(62, 'k').c_str()));
}

TEST_F(Accounts, FindUserIndexComparesTheStoredValueWhole) {
    // Values as an older firmware left them, in the clear.
    put(user_ns(1), "enable", "1");
    put(user_ns(1), "username", "first");
    put(user_ns(1), "password", "token-one");
    put(user_ns(2), "enable", "0");
    put(user_ns(2), "username", "sleeper");
    put(user_ns(2), "password", "token-two");
    put(user_ns(3), "enable", "1");
    put(user_ns(3), "username", "third");
    put(user_ns(3), "password", "token-two");
    put(user_ns(4), "enable", "1");
    // User 4 has no username and a 64-character password, which no query of 63 or 64 characters
    // matches.
    put(user_ns(4), "password", std::string(64, 'z'));
    put(user_ns(5), "enable", "1");
    put(user_ns(5), "username", "fifth");
    put(user_ns(5), "password", "token-one");  // same as user 1: the first wins

    struct Case {
        std::string text;
        int user;
    } cases[] = {
        {"token-one", 1}, {"token-two", 3},           {"token-on", -1},           {"token-one ", -1},
        {"", -1},         {std::string(63, 'z'), -1}, {std::string(64, 'z'), -1}, {"TOKEN-ONE", -1},
    };
    for (const Case& c : cases) {
        // findUserIndex prints a line per enabled user it looks at; capturing keeps that out of
        // the test log.
        testing::internal::CaptureStdout();
        int got = findUserIndex(c.text.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.user, got) << "'" << c.text << "'";
    }
    EXPECT_EQ(-1, findUserIndex(nullptr));

    // Each active user looked at is named on standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(3, findUserIndex("token-two"));
    // Only enabled users are printed, up to the match: user 2 is skipped and the search stops at
    // 3.
    EXPECT_EQ("username = first\r\nusername = third\r\n", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, findUserIndex("none"));
    // With no match each enabled user is printed: 1, 3, 4 (no username, so empty) and 5; users 6
    // to 8 have no records.
    EXPECT_EQ("username = first\r\nusername = third\r\nusername = \r\nusername = fifth\r\n",
              testing::internal::GetCapturedStdout());
}

// ---- listing ----

TEST_F(Accounts, PrintUserServiceListsEveryServiceAndUser) {
    put("userserviceSsh", "ipstack", "3");
    put("userserviceSsh", "userPerm", "5");
    put("userserviceSsh", "LanPort", "22");
    put("userserviceSsh", "CMPriPort", "2222");
    add_user(1, "admin", "secret");
    put(user_ns(1), "level", "0");
    put(user_ns(3), "level", "7");

    std::string want;
    for (const char* ns : kServices) {
        // Only the ssh namespace holds values; every other service prints each of its six keys
        // empty.
        bool ssh = std::strcmp(ns, "userserviceSsh") == 0;
        want += std::string("=====") + ns + "=======\r\n";
        want += std::string("ipstack = ") + (ssh ? "3" : "") + "\r\n";
        want += std::string("userPerm = ") + (ssh ? "5" : "") + "\r\n";
        want += std::string("LanPort = ") + (ssh ? "22" : "") + "\r\n";
        want += "WanPort = \r\nCmPort = \r\n";
        want += std::string("CMPriPort = ") + (ssh ? "2222" : "") + "\r\n";
    }
    for (int user = 1; user <= 8; ++user) {
        want += "=====user " + std::to_string(user) + "=======\r\n";
        if (user == 1) {
            // The password prints in clear text, though add_user stored it through
            // syscfg_set_encrypt.
            want += "enable = 1\r\nusername = admin\r\npassword = secret\r\nlevel = 0\r\n";
        } else {
            // A missing key prints empty, never the value printed before it.
            want +=
                std::string("enable = \r\nusername = \r\npassword = \r\nlevel = ") + (user == 3 ? "7" : "") + "\r\n";
        }
    }
    testing::internal::CaptureStdout();
    printUserService(0);
    EXPECT_EQ(want, testing::internal::GetCapturedStdout());
}

// ---- an unusable store ----

TEST_F(Accounts, UnusableStoreFailsEveryCall) {
    // A plain file as the store's base directory means the live/ and nvram/ files under it cannot
    // be made, so syscfg_init fails.
    vt::write_file(dir.file("blocker"), "a file where a directory should be");
    vt::use_scratch_store(dir, "blocker");
    ASSERT_NE(0, syscfg_init());

    // Each call is expected to fail in its own convention: nonzero, 0, 1, null or -1, as in the
    // tests above.
    EXPECT_NE(0, setServicePort(0, 0, 22));
    EXPECT_EQ(0, getServicePort(0, 0));
    EXPECT_NE(0, setServiceEnable(0, 0, 1));
    EXPECT_EQ(0, getServiceEnable(0, 0));
    EXPECT_EQ(1, setServicePerm(1, 0, 1));
    EXPECT_EQ(0, getServicePerm2(0));
    EXPECT_EQ(0, getServicePerm(1, 0, 0, 1));
    EXPECT_EQ(0, enableUser(1, 1));
    EXPECT_EQ(0, getUserLevel(1));
    EXPECT_NE(0, setUserLevel(1, 1));
    EXPECT_EQ(nullptr, getPassword(1));
    EXPECT_EQ(nullptr, getHPassword(1));
    EXPECT_EQ(nullptr, getUsername(1));
    EXPECT_EQ(1, setPassword(1, "x"));
    EXPECT_NE(0, setUsername(1, "x"));
    EXPECT_EQ(-1, matchAccount("a", "b"));
    testing::internal::CaptureStdout();
    // Here findUserIndex answers 0, not the -1 of a miss on a working store, and nothing is
    // printed, printUserService included.
    EXPECT_EQ(0, findUserIndex("x"));
    printUserService(0);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

}  // namespace
