// SPDX-License-Identifier: MIT
// User accounts and per-service access settings, kept in configuration-store
// namespaces: one per service, one per user.
#include "vantorshared/accounts.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "bounded_copy.h"
#include "syscfg.h"
#include "vantorshared/digest_crypt.h"
#include "vantorshared/string_utils.h"

namespace {

// Keeps per-service access settings and user accounts in the configuration store, one namespace
// per service (the names in this table) and one "userInfoN" namespace per user. A service
// namespace holds an "ipstack" bit mask, a "userPerm" mask with one bit per user, and one port per
// port kind. A user namespace holds enable, level, username, an encrypted password and
// "hpassword". Setters write a value and then commit. The text getters hand back pointers into one
// process-wide block, so each call overwrites what the same getter returned before.
constexpr const char* kServiceNamespaces[] = {
    "userserviceSsh",      "userserviceTelnet", "userserviceHttp",     "userserviceHttps",   "userserviceUsbHttp",
    "userserviceUsbHttps", "userserviceUsbFtp", "userserviceUsbSamba", "userserviceUsbDlna",
};
// Callers pass a service number that indexes this table directly; valid_service bounds it by
// ACCOUNT_SERVICE_COUNT, and this assert keeps that count and the table the same length.
static_assert(std::size(kServiceNamespaces) == ACCOUNT_SERVICE_COUNT, "one namespace per service");

// Indexed by the kind argument of setServicePort and getServicePort, so the order of the keys
// fixes what each kind means.
constexpr const char* kPortKeys[] = {"LanPort", "WanPort", "CmPort", "CMPriPort"};
static_assert(std::size(kPortKeys) == ACCOUNT_PORT_KINDS, "one key per port kind");

constexpr char kIpStackKey[] = "ipstack";
// In "userPerm", user N owns bit N - 1; for example, user 3 is bit 2 (value 4).
constexpr char kUserPermKey[] = "userPerm";

// Longest name or password the account checks accept as stored; a longer
// stored value would otherwise be compared by its prefix only.
constexpr std::size_t kAccountTextMax = 63;

// The text getters' results: one process-wide block, one region per getter.
struct ResultBuffer {
    // Each region keeps its content until the next call of the same getter, so a caller that needs
    // the text longer must copy it out.
    char password[64];
    char hpassword[128];
    char username[64];
};
// These asserts fix the block at 64 + 128 + 64 = 256 bytes, with its regions at offsets 0, 64 and
// 192.
static_assert(sizeof(ResultBuffer) == 256, "result buffer size");
static_assert(offsetof(ResultBuffer, hpassword) == 64, "hashed password offset");
static_assert(offsetof(ResultBuffer, username) == 192, "user name offset");
ResultBuffer g_result;

bool valid_service(int service) { return service >= 0 && service < ACCOUNT_SERVICE_COUNT; }
// Users are numbered from 1, not 0, which is why mask bits use user - 1.
bool valid_user(int user) { return user >= 1 && user <= ACCOUNT_MAX_USERS; }
// Masks are 32-bit, so a bit outside 0..31 would make the shift in update_mask undefined.
bool valid_bit(int bit) { return bit >= 0 && bit < 32; }

struct UserNamespace {
    // For example, user 4 gives "userInfo4"; 24 bytes hold this prefix plus any int.
    explicit UserNamespace(int user) { vs::format_text(text, sizeof text, "userInfo%d", user); }
    char text[24];
};

// A whole decimal number in [lo, hi]; anything else counts as unreadable.
bool parse_decimal(const char* text, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    // errno is cleared so that ERANGE can only come from this strtoll call. The end checks refuse
    // "" (end == text) and trailing text such as "12a". strtoll still takes leading blanks and a
    // sign, so the range check decides on " -5".
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool read_number(const char* ns, const char* key, long long lo, long long hi, long long& out) {
    char text[32];
    // An absent key or a failed read gives false, so the caller keeps its default.
    if (syscfg_get(ns, key, text, sizeof text) != 0) return false;
    return parse_decimal(text, lo, hi, out);
}

bool read_int(const char* ns, const char* key, int& out) {
    long long v = 0;
    if (!read_number(ns, key, INT_MIN, INT_MAX, v)) return false;
    out = static_cast<int>(v);
    return true;
}

bool read_mask(const char* ns, const char* key, uint32_t& out) {
    long long v = 0;
    // The range rejects "-1" instead of letting it wrap to a mask with all bits set.
    if (!read_number(ns, key, 0, UINT32_MAX, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

int write_number(const char* ns, const char* key, long long value) {
    char text[32];
    vs::format_text(text, sizeof text, "%lld", value);
    return syscfg_set(ns, key, text);
}

// A store write followed by a commit: the first error, or 0.
int commit_after(int set_result) { return set_result != 0 ? set_result : syscfg_commit(); }

// Sets or clears one bit of a stored mask; the mask must already exist.
bool update_mask(const char* ns, const char* key, int bit, bool on) {
    uint32_t mask = 0;
    if (!read_mask(ns, key, mask)) return false;
    // Example: stored mask 5 with bit 1 turned on becomes 7, and with bit 0 cleared becomes 4. An
    // absent or unreadable mask returns false before anything is written.
    uint32_t flag = UINT32_C(1) << bit;
    mask = on ? (mask | flag) : (mask & ~flag);
    return commit_after(write_number(ns, key, mask)) == 0;
}

bool user_active(const char* ns) {
    int enable = 0;
    // A missing or non-numeric "enable" counts as inactive, the same as 0.
    return read_int(ns, "enable", enable) && enable != 0;
}

// Reads a value of at most `max_len` characters into buf (of at least
// max_len + 2 bytes). A longer value is refused rather than cut short.
bool read_limited(const char* ns, const char* key, bool decrypt, char* buf, int size, std::size_t max_len) {
    buf[0] = '\0';
    // Callers size buf at max_len + 2, so a value one character too long still shows its extra
    // character. For example, with max_len 63 a 64-character value gives strlen 64 and is refused.
    int rc = decrypt ? syscfg_get_encrypt(ns, key, buf, size) : syscfg_get(ns, key, buf, size);
    if (rc != 0) {
        buf[0] = '\0';
        return false;
    }
    return std::strlen(buf) <= max_len;
}

// Same length and same bytes; an empty text never matches.
bool same_text(const char* stored, const char* given) {
    std::size_t len = std::strlen(stored);
    // The len > INT_MAX guard keeps the cast to int exact. A result of 1 is what this code takes
    // as equal.
    if (len != std::strlen(given) || len > INT_MAX) return false;
    return corvane_mem_compare(stored, given, static_cast<int>(len)) == 1;
}

// Fills one getter's region; cleared first so that a failed read leaves
// nothing of the previous user behind.
char* read_into(char* region, int size, int user, const char* key, bool decrypt) {
    std::memset(region, 0, static_cast<std::size_t>(size));
    // An invalid user or a store that fails to start still leaves the region zeroed.
    if (!valid_user(user) || syscfg_init() != 0) return nullptr;
    UserNamespace ns(user);
    int rc = decrypt ? syscfg_get_encrypt(ns.text, key, region, size) : syscfg_get(ns.text, key, region, size);
    if (rc != 0) {
        std::memset(region, 0, static_cast<std::size_t>(size));
        return nullptr;
    }
    return region;
}

void print_value(const char* label, const char* ns, const char* key, bool decrypt) {
    char text[256] = "";
    int rc = decrypt ? syscfg_get_encrypt(ns, key, text, sizeof text) : syscfg_get(ns, key, text, sizeof text);
    // A failed read prints the label with an empty value.
    if (rc != 0) text[0] = '\0';
    std::printf("%s = %s\r\n", label, text);
}

}  // namespace

extern "C" {

VANTOR_API int setServicePort(int kind, int service, int port) {
    int rc = syscfg_init();
    if (rc != 0) return rc;
    // A failing syscfg_init returns its own code before the arguments are checked; a bad kind or
    // service returns -1.
    if (kind < 0 || kind >= ACCOUNT_PORT_KINDS || !valid_service(service)) return -1;
    return commit_after(write_number(kServiceNamespaces[service], kPortKeys[kind], port));
}

VANTOR_API int getServicePort(int kind, int service) {
    // A return of 0 means both "stored as 0" and "unreadable".
    if (kind < 0 || kind >= ACCOUNT_PORT_KINDS || !valid_service(service) || syscfg_init() != 0) return 0;
    int port = 0;
    return read_int(kServiceNamespaces[service], kPortKeys[kind], port) ? port : 0;
}

VANTOR_API int setServiceEnable(int bit, int service, int enable) {
    int rc = syscfg_init();
    if (rc != 0) return rc;
    if (!valid_bit(bit) || !valid_service(service)) return -1;
    // A nonzero enable sets the bit and 0 clears it. The mask must already be stored, otherwise
    // -1.
    return update_mask(kServiceNamespaces[service], kIpStackKey, bit, enable != 0) ? 0 : -1;
}

VANTOR_API int getServiceEnable(int bit, int service) {
    if (!valid_bit(bit) || !valid_service(service) || syscfg_init() != 0) return 0;
    uint32_t mask = 0;
    if (!read_mask(kServiceNamespaces[service], kIpStackKey, mask)) return 0;
    return static_cast<int>((mask >> bit) & 1u);
}

VANTOR_API int setServicePerm(int user, int service, int allow) {
    // This setter returns 1 on failure and 0 on success, unlike the -1 codes of the port and
    // enable setters.
    if (!valid_user(user) || !valid_service(service) || syscfg_init() != 0) return 1;
    return update_mask(kServiceNamespaces[service], kUserPermKey, user - 1, allow != 0) ? 0 : 1;
}

VANTOR_API int getServicePerm2(int service) {
    if (!valid_service(service) || syscfg_init() != 0) return 0;
    uint32_t mask = 0;
    if (!read_mask(kServiceNamespaces[service], kUserPermKey, mask)) return 0;
    // The whole mask is returned, bit user - 1 for each user.
    return static_cast<int>(mask);
}

VANTOR_API int getServicePerm(int user, int service, int mode, int access_type) {
    if (!valid_user(user) || !valid_service(service) || syscfg_init() != 0) return 0;
    uint32_t mask = 0;
    if (!read_mask(kServiceNamespaces[service], kUserPermKey, mask)) return 0;
    UserNamespace ns(user);
    int enable = 0;
    int level = 0;
    // An unreadable level must not pass as level 0, the most trusted one.
    if (!read_int(ns.text, "enable", enable) || !read_int(ns.text, "level", level) || enable == 0) return 0;
    // The user's own bit in the service's userPerm mask must also be set.
    if (((mask >> (user - 1)) & 1u) == 0) return 0;

    bool pass = false;
    // With mode nonzero, only access types 0 and 3 can pass, and only for levels 0-3 and 10-13;
    // any other access type is refused.
    if (mode != 0) {
        if (access_type == 0 || access_type == 3) {
            pass = (level >= 0 && level <= 3) || (level >= 10 && level <= 13);
        }
    } else if (access_type == 2) {
        pass = (level >= 0 && level <= 1) || (level >= 4 && level <= 7) || (level >= 10 && level <= 11);
    } else if (access_type == 1) {
        // Bits 2 and 3 of level are ignored here. Level 13 gives 13 & ~12 = 1 and passes; level 6
        // gives 2 and fails. A negative level keeps its high bits and fails.
        int rest = level & ~0xC;
        pass = rest == 0 || rest == 1;
    }
    return pass ? 1 : 0;
}

VANTOR_API int enableUser(int user, int value) {
    if (!valid_user(user) || syscfg_init() != 0) return 0;
    // Returns 1 on success and 0 on any failure, the reverse of the store's codes.
    return commit_after(write_number(UserNamespace(user).text, "enable", value)) == 0 ? 1 : 0;
}

VANTOR_API int getUserLevel(int user) {
    if (!valid_user(user) || syscfg_init() != 0) return 0;
    int level = 0;
    if (!read_int(UserNamespace(user).text, "level", level)) return 0;
    // Only the low 8 bits are returned; a stored 260 reads as 4.
    return level & 0xFF;
}

VANTOR_API int setUserLevel(int user, int level) {
    int rc = syscfg_init();
    if (rc != 0) return rc;
    if (!valid_user(user)) return -1;
    return commit_after(write_number(UserNamespace(user).text, "level", level));
}

VANTOR_API char* getPassword(int user) {
    return read_into(g_result.password, sizeof g_result.password, user, "password", true);
}

VANTOR_API char* getHPassword(int user) {
    return read_into(g_result.hpassword, sizeof g_result.hpassword, user, "hpassword", false);
}

VANTOR_API char* getUsername(int user) {
    return read_into(g_result.username, sizeof g_result.username, user, "username", false);
}

VANTOR_API int setPassword(int user, const char* password) {
    if (password == nullptr || !valid_user(user) || syscfg_init() != 0) return 1;
    UserNamespace ns(user);
    int rc = syscfg_set_encrypt(ns.text, "password", password);
    if (rc != 0) return rc;
    // The encrypted password is set first, then its digest from getSha256Result. The commit runs
    // only after the hpassword write, so a missing digest returns 1 before any commit here.
    const char* hash = getSha256Result(password);
    if (hash == nullptr) return 1;
    return commit_after(syscfg_set(ns.text, "hpassword", hash));
}

VANTOR_API int setUsername(int user, const char* name) {
    int rc = syscfg_init();
    if (rc != 0) return rc;
    if (!valid_user(user) || name == nullptr) return -1;
    return commit_after(syscfg_set(UserNamespace(user).text, "username", name));
}

VANTOR_API int findUserIndex(const char* text) {
    if (syscfg_init() != 0) return 0;
    if (text == nullptr) return -1;
    // Users are tried from 1 up, inactive ones are skipped, and the first match wins.
    for (int user = 1; user <= ACCOUNT_MAX_USERS; ++user) {
        UserNamespace ns(user);
        if (!user_active(ns.text)) continue;
        char name[64] = "";
        if (syscfg_get(ns.text, "username", name, sizeof name) != 0) name[0] = '\0';
        std::printf("username = %s\r\n", name);
        std::fflush(stdout);
        // Here the stored password is read without decryption and compared byte for byte with
        // text.
        char stored[kAccountTextMax + 2];
        if (read_limited(ns.text, "password", false, stored, sizeof stored, kAccountTextMax) &&
            std::strcmp(stored, text) == 0)
            return user;
    }
    return -1;
}

VANTOR_API int matchAccount(const char* name, const char* password) {
    if (name == nullptr || password == nullptr || syscfg_init() != 0) return -1;
    for (int user = 1; user <= ACCOUNT_MAX_USERS; ++user) {
        UserNamespace ns(user);
        if (!user_active(ns.text)) continue;
        char stored_name[kAccountTextMax + 2];
        char stored_password[kAccountTextMax + 2];
        // A user whose name or password is unreadable or longer than kAccountTextMax is skipped,
        // not matched by a prefix.
        if (!read_limited(ns.text, "username", false, stored_name, sizeof stored_name, kAccountTextMax) ||
            !read_limited(ns.text, "password", true, stored_password, sizeof stored_password, kAccountTextMax))
            continue;
        bool name_ok = same_text(stored_name, name);
        bool password_ok = same_text(stored_password, password);
        if (name_ok && password_ok) return user;
    }
    return -1;
}

VANTOR_API void printUserService(int /*unused*/) {
    if (syscfg_init() != 0) return;
    // The dump prints every service namespace with its masks and ports, then every user slot,
    // active or not.
    for (const char* ns : kServiceNamespaces) {
        std::printf("=====%s=======\r\n", ns);
        print_value(kIpStackKey, ns, kIpStackKey, false);
        print_value(kUserPermKey, ns, kUserPermKey, false);
        for (const char* key : kPortKeys) print_value(key, ns, key, false);
    }
    for (int user = 1; user <= ACCOUNT_MAX_USERS; ++user) {
        UserNamespace ns(user);
        std::printf("=====user %d=======\r\n", user);
        print_value("enable", ns.text, "enable", false);
        print_value("username", ns.text, "username", false);
        print_value("password", ns.text, "password", true);
        print_value("level", ns.text, "level", false);
    }
    std::fflush(stdout);
}

}  // extern "C"
