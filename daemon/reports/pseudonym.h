// SPDX-License-Identifier: MIT
// Client MAC addresses and host names leave the router only as keyed hashes
// when a per-router key is given (--pseudonymize-key): HMAC-SHA256 under the
// key, cut to the member's width and kept in its format, so that the schemas
// still hold and a client stays the same client from one document to the
// next. Without a key every document is left as built.
#ifndef TELVAR_PSEUDONYM_H
#define TELVAR_PSEUDONYM_H

#include <cstddef>
#include <string>

#include <cjson/cJSON.h>

namespace telvar {

// Shortest key accepted, and the most read of a key file.
constexpr std::size_t kMinPseudonymKey = 16;
constexpr std::size_t kMaxPseudonymKey = 1024;

// Reads the key from path: a regular file of root or of ours, writable and
// readable by nobody else, of kMinPseudonymKey to kMaxPseudonymKey bytes
// (every byte counts, a line end too). On failure error says why and the
// transform stays off.
bool pseudonym_load_key(const char* path, std::string& error);
// Sets the key directly (len 0 switches the transform off).
void pseudonym_set_key(const unsigned char* key, std::size_t len);
bool pseudonymizing();

// HMAC-SHA256 of data under the key; false when libcrypto cannot be used.
bool hmac_sha256(const unsigned char* key, std::size_t key_len, const unsigned char* data, std::size_t len,
                 unsigned char out[32]);

// The pseudonym of a MAC address text: "xx:xx:xx:xx:xx:xx", upper case when
// the text has an upper-case letter, a locally administered unicast address.
// A MAC is hashed whatever its case or separators, so that one client has
// one pseudonym in every member. An empty text stays empty.
std::string pseudonym_mac(const char* mac);
// The pseudonym of a host name: "h-" and hex digits, at most width
// characters. An empty name stays empty.
std::string pseudonym_host(const char* name, std::size_t width);

// Replaces the members of a built category object that the table names
// (the members whose schema says "x-pseudonymized"); nothing when off.
void pseudonymize_category(const char* key, cJSON* object);

// One pseudonymized member: the category, the array of objects under it
// (null: the category's own members) and the member of each.
enum class PseudonymKind { kMac, kHostName };
struct PseudonymMember {
    const char* category;
    const char* array;
    const char* member;
    PseudonymKind kind;
    std::size_t width;  // host names: the most characters the member holds
};
extern const PseudonymMember kPseudonymMembers[];
extern const std::size_t kPseudonymMemberCount;

}  // namespace telvar

#endif
