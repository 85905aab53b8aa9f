// SPDX-License-Identifier: MIT
// Client MACs and host names as keyed hashes: the HMAC, the formats kept, the
// members replaced, and the key file.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_doc.h"
#include "reports/pseudonym.h"
#include "test_support.h"

namespace {

// The two keys differ only in their last byte. Writing them as string literals adds a terminating
// NUL, which sizeof - 1 leaves out of the key.
const unsigned char kKeyA[] = "0123456789abcdef-router-a";
const unsigned char kKeyB[] = "0123456789abcdef-router-b";

class Pseudonym : public ::testing::Test {
protected:
    // Every Pseudonym test runs under key A. TearDown clears the key so that later tests start
    // with pseudonymizing off.
    void SetUp() override { telvar::pseudonym_set_key(kKeyA, sizeof kKeyA - 1); }
    void TearDown() override { telvar::pseudonym_set_key(nullptr, 0); }
};

std::string hex(const unsigned char* p, std::size_t n) {
    std::string out;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        // Each byte becomes two lowercase hex digits; b holds the two digits and the NUL.
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

TEST(Hmac, MatchesTheReferenceVectors) {
    struct Case {
        std::string key, data, mac;
    } cases[] = {
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than the block is hashed first.
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) {
        // 32 bytes is the size of a SHA-256 digest. The second case's key is 131 bytes, longer
        // than the 64-byte block.
        unsigned char out[32];
        ASSERT_TRUE(telvar::hmac_sha256(reinterpret_cast<const unsigned char*>(c.key.data()), c.key.size(),
                                        reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size(), out));
        EXPECT_EQ(c.mac, hex(out, sizeof out)) << c.data;
    }
}

// "xx:xx:xx:xx:xx:xx" in hex digits of one case (std::regex draws a false
// warning from GCC 12 in the sanitized build).
bool is_mac_text(const std::string& s, bool upper) {
    // 17 characters are six two-digit groups and five colons. Positions 2, 5, 8, 11 and 14 (i % 3
    // == 2) must be ':', and the rest must be hex digits in the requested case only, so mixed case
    // fails.
    if (s.size() != 17) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool digit = (c >= '0' && c <= '9') || (upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'));
        if (i % 3 == 2 ? c != ':' : !digit) return false;
    }
    return true;
}

bool is_host_pseudonym(const std::string& s) {
    // The pseudonym is "h-" followed by 16 lowercase hex digits, 18 characters in all.
    if (s.size() != 18 || s.compare(0, 2, "h-") != 0) return false;
    for (std::size_t i = 2; i < s.size(); ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    return true;
}

TEST_F(Pseudonym, MacKeepsItsFormatAndCaseAndIsAUnicastLocalAddress) {
    struct Case {
        const char* mac;
        bool upper;
    } cases[] = {{"3c:22:fb:10:20:30", false},
                 {"3C:22:FB:10:20:30", true},
                 {"00:1b:a9:aa:bb:cc", false},
                 {"01:00:5E:00:00:01", true},
                 {"not a mac", false}};
    // The output follows the input's case. A multicast input (01:...) or text that is not a MAC
    // still yields a MAC-shaped pseudonym.
    for (const auto& c : cases) {
        std::string p = telvar::pseudonym_mac(c.mac);
        EXPECT_TRUE(is_mac_text(p, c.upper)) << c.mac << " -> " << p;
        EXPECT_NE(c.mac, p);
        // The first octet is read as hex. Bit 0 (multicast) must be clear and bit 1 (locally
        // administered) set, so first & 3 is 2, as in 0x02 or 0x0a.
        unsigned first = std::stoul(p.substr(0, 2), nullptr, 16);
        EXPECT_EQ(0x02u, first & 0x03u) << p;  // locally administered, not multicast
    }
    EXPECT_EQ("", telvar::pseudonym_mac(""));
}

TEST_F(Pseudonym, OneClientOnePseudonymUnderOneKeyOnly) {
    std::string a = telvar::pseudonym_mac("3c:22:fb:10:20:30");
    EXPECT_EQ(a, telvar::pseudonym_mac("3c:22:fb:10:20:30"));
    // The same address as another member writes it.
    std::string upper = telvar::pseudonym_mac("3C:22:FB:10:20:30");
    // Lowercasing the upper-case result gives the same pseudonym, so case is ignored before
    // hashing, while a change of one digit gives a different one.
    for (char& c : upper) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(a, upper);
    EXPECT_NE(a, telvar::pseudonym_mac("3c:22:fb:10:20:31"));
    std::string host = telvar::pseudonym_host("Alice's Laptop", 255);

    // Switching to key B changes both the MAC and the host pseudonym of the same client.
    telvar::pseudonym_set_key(kKeyB, sizeof kKeyB - 1);
    EXPECT_NE(a, telvar::pseudonym_mac("3c:22:fb:10:20:30"));
    EXPECT_NE(host, telvar::pseudonym_host("Alice's Laptop", 255));
}

TEST_F(Pseudonym, HostNameIsHexCutToTheWidth) {
    std::string full = telvar::pseudonym_host("kids-watch", 255);
    EXPECT_TRUE(is_host_pseudonym(full)) << full;
    EXPECT_EQ(full, telvar::pseudonym_host("kids-watch", 255));
    EXPECT_NE(full, telvar::pseudonym_host("kids-watch2", 255));
    // A narrower width cuts the same string: width 6 keeps "h-" and four hex digits. An empty name
    // stays empty.
    EXPECT_EQ(full.substr(0, 6), telvar::pseudonym_host("kids-watch", 6));
    EXPECT_EQ("", telvar::pseudonym_host("", 255));
}

// A connectedDeviceDetails entry and a station list as the builders make them.
const char* kDetails =
    R"({"numberOfDevices":1,"connDevices":[{"connType":"2.4G","deviceName":"kids-watch",)"
    R"("macAddress":"d0:c5:f3:77:88:99","ipAddress":"192.168.0.14","deviceMacVendorAutoDetect":"Apple"}]})";
// The station MAC is the detail entry's address in capitals. ifaceMac belongs to the router's own
// interface and must not change.
const char* kStations =
    R"({"wifiAssociatedStationInfo":[{"stationwifiBand":"2.4G main","stationMacAddress":"D0:C5:F3:77:88:99",)"
    R"("stationRSSI":"-60"}],"wifiIface":[{"ifaceInfo":{"ifaceMac":"00:11:22:33:44:55"}}]})";

// The text is parsed, rewritten in place for the category and printed compactly; every text passed
// here parses.
std::string rewritten(const char* category, const char* text) {
    telvar::JsonPtr doc(cJSON_Parse(text));
    telvar::pseudonymize_category(category, doc.get());
    telvar::JsonText out(cJSON_PrintUnformatted(doc.get()));
    return out.get();
}

TEST_F(Pseudonym, OnlyTheMarkedMembersChange) {
    std::string mac = telvar::pseudonym_mac("d0:c5:f3:77:88:99");
    std::string details = rewritten("connectedDeviceDetails", kDetails);
    // Only deviceName and macAddress are replaced; connType, ipAddress and the vendor stay as
    // built.
    EXPECT_EQ(std::string(R"({"numberOfDevices":1,"connDevices":[{"connType":"2.4G","deviceName":")") +
                  telvar::pseudonym_host("kids-watch", 255) + R"(","macAddress":")" + mac +
                  R"(","ipAddress":"192.168.0.14","deviceMacVendorAutoDetect":"Apple"}]})",
              details);
    std::string upper = mac;
    // The station's MAC is written in capitals, so its pseudonym is the same one as the entry's,
    // kept in upper case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string stations = rewritten("wifiAnalytics", kStations);
    EXPECT_NE(std::string::npos, stations.find(R"("stationMacAddress":")" + upper + "\"")) << stations;
    EXPECT_NE(std::string::npos, stations.find("00:11:22:33:44:55")) << "the router's own interface stays";
    // The same members under another category are not a client's.
    telvar::JsonPtr doc(cJSON_Parse(kDetails));
    // The expected text is reprinted from the parsed document, so the comparison is not affected
    // by how the source literal is spaced.
    telvar::JsonText as_built(cJSON_PrintUnformatted(doc.get()));
    EXPECT_EQ(as_built.get(), rewritten("routerConfig", kDetails));
}

TEST(PseudonymOff, DocumentsStayAsBuilt) {
    // With no key loaded, pseudonymizing reports off and neither category changes.
    telvar::pseudonym_set_key(nullptr, 0);
    EXPECT_FALSE(telvar::pseudonymizing());
    for (auto [category, text] : {std::pair{"connectedDeviceDetails", kDetails}, {"wifiAnalytics", kStations}}) {
        telvar::JsonPtr doc(cJSON_Parse(text));
        telvar::JsonText before(cJSON_PrintUnformatted(doc.get()));
        EXPECT_EQ(before.get(), rewritten(category, text));
    }
}

TEST(PseudonymKey, OnlyAPrivateTrustedFileOfEnoughBytes) {
    vt::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        const char* error;  // part of the reason; null: accepted
    } cases[] = {
        {"good", std::string(16, 'k'), 0600, nullptr},
        {"long", std::string(1024, 'k'), 0400, nullptr},
        {"short", std::string(15, 'k'), 0600, "shorter than 16 bytes"},
        {"too-long", std::string(1025, 'k'), 0600, "longer than 1024 bytes"},
        {"readable", std::string(32, 'k'), 0644, "readable by others"},
        {"group", std::string(32, 'k'), 0640, "readable by others"},
        {"writable", std::string(32, 'k'), 0620, "writable by others"},
    };
    for (const auto& c : cases) {
        std::string path = dir.file(c.name);
        vt::write_file(path, c.content);
        // chmod runs after writing so that the mode is exact whatever the umask.
        ASSERT_EQ(0, chmod(path.c_str(), c.mode));
        std::string why;
        bool ok = telvar::pseudonym_load_key(path.c_str(), why);
        EXPECT_EQ(c.error == nullptr, ok) << c.name << ": " << why;
        EXPECT_EQ(ok, telvar::pseudonymizing()) << c.name;
        if (c.error != nullptr) {
            EXPECT_NE(std::string::npos, why.find(c.error)) << c.name << ": " << why;
        }
    }
    std::string why;
    EXPECT_FALSE(telvar::pseudonym_load_key(dir.file("missing").c_str(), why));
    // The reason includes the system's error text for the missing file.
    EXPECT_NE(std::string::npos, why.find("No such file")) << why;
    ASSERT_EQ(0, symlink(dir.file("good").c_str(), dir.file("link").c_str()));
    // The link points to the accepted "good" file, yet it is refused; the refusal leaves
    // pseudonymizing off.
    EXPECT_FALSE(telvar::pseudonym_load_key(dir.file("link").c_str(), why)) << "a link is not followed";
    EXPECT_FALSE(telvar::pseudonymizing());
}

}  // namespace
