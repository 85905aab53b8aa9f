// SPDX-License-Identifier: MIT
#include "reports/pseudonym.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "crypto_library.h"
#include "outside_files.h"
#include "reports/connected_device_lookups.h"

namespace telvar {

// Each row names the category key, the array of objects under it and the member replaced in every
// object. Only host names carry a width: kDeviceNameSize - 1 leaves room for the terminator of a
// device name buffer.
const PseudonymMember kPseudonymMembers[] = {
    {"connectedDeviceDetails", "connDevices", "macAddress", PseudonymKind::kMac, 0},
    {"connectedDeviceDetails", "connDevices", "deviceName", PseudonymKind::kHostName, kDeviceNameSize - 1},
    {"wifiAnalytics", "wifiAssociatedStationInfo", "stationMacAddress", PseudonymKind::kMac, 0},
};
const std::size_t kPseudonymMemberCount = sizeof kPseudonymMembers / sizeof kPseudonymMembers[0];

namespace {

// 16 digits come from the first 8 hash bytes; with the "h-" prefix a host pseudonym is 18
// characters before any cut to width.
constexpr std::size_t kHostHexDigits = 16;

// Empty means no key and no transform; pseudonymizing() tests exactly this.
std::string g_key;

// The twelve hex digits of a MAC text in lower case ("aa:bb:..", "AA-BB-..",
// "aabbcc.."); empty when the text is none.
std::string mac_digits(const char* text) {
    std::string digits;
    std::size_t n = std::strlen(text);
    // Only two shapes are taken: 17 characters with a separator at every third position, or 12
    // bare digits. For example, "AA-BB-CC-DD-EE-FF" gives "aabbccddeeff", and a mix of ':' and '-'
    // is accepted too.
    bool separated = n == 17;
    if (!separated && n != 12) return std::string();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Positions 2, 5, 8, 11 and 14 are the separators. They are checked but not kept, so every
        // accepted form reduces to the same twelve digits.
        if (separated && i % 3 == 2) {
            if (c != ':' && c != '-') return std::string();
            continue;
        }
        if (!std::isxdigit(c)) return std::string();
        digits += static_cast<char>(std::tolower(c));
    }
    return digits;
}

// The message is hashed under the loaded key. Callers prefix it with "mac:" or "host:" so that a
// MAC and a host name with the same text get different hashes.
bool keyed_hash(const std::string& text, unsigned char out[32]) {
    return hmac_sha256(reinterpret_cast<const unsigned char*>(g_key.data()), g_key.size(),
                       reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
}

void replace_member(cJSON* obj, const PseudonymMember& m) {
    cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, m.member);
    // Members that are missing or not strings are left alone.
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return;
    std::string value =
        m.kind == PseudonymKind::kMac ? pseudonym_mac(item->valuestring) : pseudonym_host(item->valuestring, m.width);
    // A value that cannot be replaced must not go out as it is.
    cJSON* text = cJSON_CreateString(value.c_str());
    // When the new string cannot be made or put in place, the original is blanked in place, so the
    // clear value is never sent.
    if (text == nullptr || !cJSON_ReplaceItemInObjectCaseSensitive(obj, m.member, text)) {
        cJSON_Delete(text);
        item->valuestring[0] = '\0';
    }
}

}  // namespace

bool hmac_sha256(const unsigned char* key, std::size_t key_len, const unsigned char* data, std::size_t len,
                 unsigned char out[32]) {
    const vs::CryptoLibrary* lib = vs::crypto_library();
    if (lib == nullptr) return false;
    // This is the standard HMAC construction over SHA-256 with its 64-byte block. A key longer
    // than the block is first hashed to 32 bytes, a shorter key is zero-padded to the block, and
    // an empty key stays all zero.
    constexpr std::size_t kBlock = 64;
    unsigned char k[kBlock] = {};
    unsigned int n = 0;
    if (key_len > kBlock) {
        if (lib->Digest(key, key_len, k, &n, lib->sha256(), nullptr) != 1) return false;
    } else if (key_len > 0) {
        std::memcpy(k, key, key_len);
    }
    // Inner message: the padded key XOR 0x36, then the data. With len 0 the data pointer is never
    // read, which is why the key probe can pass nullptr.
    std::string inner(kBlock + len, '\0');
    for (std::size_t i = 0; i < kBlock; ++i) inner[i] = static_cast<char>(k[i] ^ 0x36);
    if (len > 0) std::memcpy(&inner[kBlock], data, len);
    unsigned char inner_hash[32];
    if (lib->Digest(inner.data(), inner.size(), inner_hash, &n, lib->sha256(), nullptr) != 1) return false;
    unsigned char outer[kBlock + 32];
    // Outer message: the padded key XOR 0x5c, then the 32-byte inner hash; its digest is the
    // result.
    for (std::size_t i = 0; i < kBlock; ++i) outer[i] = static_cast<unsigned char>(k[i] ^ 0x5c);
    std::memcpy(outer + kBlock, inner_hash, 32);
    return lib->Digest(outer, sizeof outer, out, &n, lib->sha256(), nullptr) == 1;
}

bool pseudonym_load_key(const char* path, std::string& error) {
    // The key is cleared before anything else, so every failure below leaves the transform off.
    g_key.clear();
    vs::UniqueFd fd = vs::open_input_fd(path, vs::kTrusted);
    if (!fd) {
        error =
            errno == EPERM ? "not a regular file of root or of this user, or writable by others" : std::strerror(errno);
        return false;
    }
    struct stat st;
    // The open already demands the right owner and no write access for others. This check also
    // rejects any group or other read bit.
    if (fstat(fd.get(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        error = "readable by others (chmod 600 it)";
        return false;
    }
    // The buffer holds one byte more than the limit, so a read that fills it (1025 bytes) is
    // caught as too long instead of being silently cut.
    char buf[kMaxPseudonymKey + 1];
    std::size_t n = vs::read_fd_fully(fd.get(), buf, sizeof buf);
    if (n < kMinPseudonymKey || n > kMaxPseudonymKey) {
        error = n < kMinPseudonymKey ? "shorter than 16 bytes" : "longer than 1024 bytes";
        return false;
    }
    unsigned char probe[32];
    // A trial HMAC with no data proves that libcrypto can be used before the key is accepted. The
    // key is then never refused later for that reason.
    if (!hmac_sha256(reinterpret_cast<const unsigned char*>(buf), n, nullptr, 0, probe)) {
        error = "libcrypto cannot be loaded";
        return false;
    }
    g_key.assign(buf, n);
    return true;
}

void pseudonym_set_key(const unsigned char* key, std::size_t len) {
    g_key.assign(reinterpret_cast<const char*>(key), len);
}

bool pseudonymizing() { return !g_key.empty(); }

std::string pseudonym_mac(const char* mac) {
    if (mac == nullptr || *mac == '\0') return std::string();
    std::string digits = mac_digits(mac);
    unsigned char h[32];
    // A text that is not a recognised MAC is hashed as it stands, without the "mac:" prefix. On a
    // hash failure the result is empty.
    if (!keyed_hash(digits.empty() ? std::string(mac) : "mac:" + digits, h)) return std::string();
    // Clearing bit 0 and setting bit 1 of the first byte makes the address unicast and locally
    // administered. For example, 0xff becomes 0xfe.
    h[0] = static_cast<unsigned char>((h[0] & 0xfc) | 0x02);  // locally administered, unicast
    bool upper = false;
    // Only the letters A to F are checked, so "AA:BB:..." keeps upper case and a lower-case or
    // all-digit MAC comes out in lower case.
    for (const char* p = mac; *p != '\0'; ++p) upper = upper || (*p >= 'A' && *p <= 'F');
    char out[18];
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int i = 0; i < 6; ++i) {
        out[i * 3] = hex[h[i] >> 4];
        out[i * 3 + 1] = hex[h[i] & 0xf];
        out[i * 3 + 2] = i < 5 ? ':' : '\0';
    }
    return out;
}

std::string pseudonym_host(const char* name, std::size_t width) {
    if (name == nullptr || *name == '\0') return std::string();
    unsigned char h[32];
    if (!keyed_hash(std::string("host:") + name, h)) return std::string();
    std::string out = "h-";
    const char* hex = "0123456789abcdef";
    for (std::size_t i = 0; i < kHostHexDigits / 2; ++i) {
        out += hex[h[i] >> 4];
        out += hex[h[i] & 0xf];
    }
    // A width under 18 cuts the pseudonym. For example, width 10 keeps "h-" and the first 8 hex
    // digits.
    if (out.size() > width) out.resize(width);
    return out;
}

void pseudonymize_category(const char* key, cJSON* object) {
    if (!pseudonymizing() || key == nullptr || object == nullptr) return;
    // A category can match more than one row, and every matching row is applied. Rows without an
    // array act on the category object itself.
    for (const PseudonymMember& m : kPseudonymMembers) {
        if (std::strcmp(m.category, key) != 0) continue;
        if (m.array == nullptr) {
            replace_member(object, m);
            continue;
        }
        cJSON* list = cJSON_GetObjectItemCaseSensitive(object, m.array);
        cJSON* entry = nullptr;
        // Array entries that are not objects are skipped. A missing array yields no entries.
        cJSON_ArrayForEach(entry, list) {
            if (cJSON_IsObject(entry)) replace_member(entry, m);
        }
    }
}

}  // namespace telvar
