// SPDX-License-Identifier: MIT
// Time-zone index and storage, NTP client configuration, days per month and
// the two-part counters.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "private_mounts.h"
#include "store_fixture.h"
#include "syscfg.h"
#include "test_support.h"
#include "vantorshared/calendar.h"

namespace {

// One unit of the high part of a counter equals kUnit in the low part. Normalising moves low /
// kUnit into high and keeps the remainder. For example, (1, 0xFFFFFFFF) gives 1 + 3 = 4 in high
// and 2^30 - 1 in low.
constexpr std::uint32_t kUnit = 1u << 30;

// The fixture starts from vt::StoreFixture's store. Its helpers read one key, unset every key a
// zone write touches, and call set_timezone_to_nvram on a small copied buffer.
class ZoneStore : public vt::StoreFixture {
protected:
    static std::string get(const char* key) {
        char buf[64];
        // A failed lookup returns "<missing>", so an absent key can be told apart from any stored
        // text.
        return syscfg_get(nullptr, key, buf, sizeof buf) == 0 ? buf : "<missing>";
    }
    static void clear() {
        // These are the five keys the zone write sets. Unsetting them lets a loop case report a
        // change again, because a write of the index already stored returns 0.
        for (const char* key :
             {"timeZoneIndex", "timeZoneOffsetHrs", "timeZoneOffsetMins", "time_offset", "time_zone_state"})
            syscfg_unset(nullptr, key);
    }
    // Calls with a buffer that holds the text and 8 bytes in all.
    static int apply(const char* text, std::string* index = nullptr) {
        // The buffer is zero-filled and strncpy copies at most 7 bytes, so the text always ends in
        // a terminator within the 8 bytes.
        char buf[8] = {};
        std::strncpy(buf, text, sizeof buf - 1);
        // The function overwrites the buffer with the index it chose, which is read back below.
        int r = set_timezone_to_nvram(buf);
        if (index) *index = buf;
        return r;
    }
};

// Each case gives the offset text, then the stored index, hours and minutes, and time_offset,
// whose sign is the reverse of the zone's. For example, "+5.5" gives index "55", 5 hours and 30
// minutes, and "-5:30". Values outside the list move to another index as shown: "+14" and "100"
// give 13, "5.75" gives 6, "-3.25" gives -2.
TEST_F(ZoneStore, OffsetsMapToIndexesAndStoredTexts) {
    const struct {
        const char* offset;
        const char* index;
        const char* hours;
        const char* minutes;
        const char* time_offset;
    } cases[] = {
        {"+14", "13", "13", "0", "-13:0"},   {"-13", "-12", "-12", "0", "+12:0"},   {"+5.5", "55", "5", "30", "-5:30"},
        {"5.5", "55", "5", "30", "-5:30"},   {"-3.5", "-35", "-3", "30", "+3:30"},  {"+9.5", "95", "9", "30", "-9:30"},
        {"8", "8", "8", "0", "-8:0"},        {"+8", "8", "8", "0", "-8:0"},         {"-5", "-5", "-5", "0", "+5:0"},
        {"0", "0", "0", "0", "+0:0"},        {"-0", "0", "0", "0", "+0:0"},         {"13", "13", "13", "0", "-13:0"},
        {"-12", "-12", "-12", "0", "+12:0"}, {"5.75", "6", "6", "0", "-6:0"},       {"-3.25", "-2", "-2", "0", "+2:0"},
        {"12.5", "13", "13", "0", "-13:0"},  {"-11.5", "-10", "-10", "0", "+10:0"}, {"0.5", "1", "1", "0", "-1:0"},
        {"13.5", "13", "13", "0", "-13:0"},  {"55", "55", "5", "30", "-5:30"},  // an index stays itself
        {"-35", "-35", "-3", "30", "+3:30"}, {"100", "13", "13", "0", "-13:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        clear();
        std::string index;
        // This always returns 1, because clear() removed the index from the case before.
        EXPECT_EQ(1, apply(c.offset, &index));
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.index, get("timeZoneIndex"));
        EXPECT_EQ(c.hours, get("timeZoneOffsetHrs"));
        EXPECT_EQ(c.minutes, get("timeZoneOffsetMins"));
        EXPECT_EQ(c.time_offset, get("time_offset"));
        // Every successful write here marks the zone as set automatically.
        EXPECT_EQ("AutoConfigured", get("time_zone_state"));
    }
}

// The return value is 1 only when the stored index changes. "55" names the same index as "+5.5",
// so it counts as no change.
TEST_F(ZoneStore, SameZoneTwiceReportsAChangeOnlyOnce) {
    EXPECT_EQ(1, apply("+5.5"));
    EXPECT_EQ(0, apply("+5.5"));
    EXPECT_EQ(0, apply("55"));  // the same zone written another way
    EXPECT_EQ(1, apply("-8"));
    EXPECT_EQ("-8", get("timeZoneIndex"));

    // An unchanged index leaves the state alone but still rewrites the offset.
    ASSERT_EQ(0, syscfg_set(nullptr, "time_zone_state", "ManualConfigured"));
    // Setting a manual state and a bogus offset shows what a repeat write rewrites and what it
    // keeps.
    ASSERT_EQ(0, syscfg_set(nullptr, "time_offset", "stale"));
    EXPECT_EQ(0, apply("-8"));
    EXPECT_EQ("ManualConfigured", get("time_zone_state"));
    EXPECT_EQ("+8:0", get("time_offset"));
}

// The values still read back after the live store file is deleted and syscfg_init runs again. So
// the write reached storage beyond that file.
TEST_F(ZoneStore, StoredZoneIsCommitted) {
    EXPECT_EQ(1, apply("+9.5"));
    std::remove(dir.file("live/syscfg.db").c_str());  // what a reboot does
    ASSERT_EQ(0, syscfg_init());
    EXPECT_EQ("95", get("timeZoneIndex"));
    EXPECT_EQ("-9:30", get("time_offset"));
}

TEST_F(ZoneStore, TextsThatAreNoOffsetChangeNothing) {
    // None of these is a plain signed decimal offset. Each must return 0, leave the buffer as it
    // was, and store nothing.
    for (const char* text : {"", "abc", "+5:30", "5.", ".5", "nan", "inf", "0x10", "1e1", "5 5", "+-5", "--5"}) {
        SCOPED_TRACE(text);
        // The buffer is larger than any of the texts, so snprintf copies each one whole.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", text);
        EXPECT_EQ(0, set_timezone_to_nvram(buf));
        EXPECT_STREQ(text, buf);
        EXPECT_EQ("<missing>", get("timeZoneIndex"));
        EXPECT_EQ("<missing>", get("time_offset"));
    }
    // A null text is accepted and reports no change.
    EXPECT_EQ(0, set_timezone_to_nvram(nullptr));
}

// The index written back must fit within the caller's text and its terminator. For example, "14"
// (3 bytes) becomes "13", and "-13" becomes "-12".
TEST_F(ZoneStore, IndexIsWrittenWithinTheGivenText) {
    const char* texts[] = {"14", "-13", "5.5", "9.5", "-3.5", "9.1", "-10.5", "0.5", " +7 "};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::size_t len = std::strlen(text);
        // The text is followed by 8 bytes of 0x7F. Any write past the original terminator would
        // change one of them.
        std::vector<char> buf(len + 1 + 8, '\x7F');
        std::memcpy(buf.data(), text, len + 1);
        EXPECT_EQ(1, set_timezone_to_nvram(buf.data()));
        // " +7 " shows that surrounding blanks are accepted. Whatever index was stored is also
        // what the buffer now holds.
        EXPECT_EQ(get("timeZoneIndex"), std::string(buf.data()));
        for (std::size_t i = len + 1; i < buf.size(); ++i) ASSERT_EQ('\x7F', buf[i]) << i;
        // Clearing the keys makes the next text's write a change, so it returns 1.
        clear();
    }
}

// The table holds 45 floats, and some values repeat. Half-hour zones are written as 55, -35 and
// 95, not as 5.5, -3.5 and 9.5. So membership is true for 55 but false for 5.5.
TEST(ZoneList, TableAndMembership) {
    const float expected[45] = {-12, -11, -10, -9, -8, -7, -7, -6, -6, -5, -5, -5, -4, -35, -3,
                                -2,  -1,  0,   0,  1,  1,  1,  1,  2,  2,  2,  3,  4,  4,   5,
                                55,  6,   7,   8,  8,  9,  95, 10, 10, 10, 11, 11, 12, 12,  13};
    ASSERT_EQ(sizeof expected, sizeof index_mapping_zone);
    for (int i = 0; i < 45; ++i) EXPECT_EQ(expected[i], index_mapping_zone[i]) << i;

    const struct {
        float offset;
        int expected;
    } cases[] = {{-12, 1},  {13, 1},    {0, 1},  {55, 1},  {-35, 1},  {95, 1},
                 {5.5f, 0}, {-3.5f, 0}, {14, 0}, {-13, 0}, {0.5f, 0}, {100, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, is_in_timezone_list(c.offset)) << c.offset;
}

TEST(DaysOfMonth, TableAndLeapRules) {
    const unsigned char expected[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Comparing sizes first makes sure memcmp reads no more than the 12 bytes of daysofmon.
    ASSERT_EQ(sizeof expected, sizeof daysofmon);
    EXPECT_EQ(0, std::memcmp(expected, daysofmon, sizeof expected));

    struct tm t = {};
    // tm_year is used as the year itself, not as years since 1900. So 2024 is a leap year here.
    t.tm_year = 2024;
    for (int m = 0; m < 12; ++m) {
        t.tm_mon = m;
        EXPECT_EQ(m == 1 ? 29 : expected[m], get_days_of_month(&t)) << m;
    }
    const struct {
        int year;
        int days;
    } february[] = {{2024, 29}, {1900, 28}, {2000, 29}, {2023, 28}, {2100, 28},
                    {2400, 29}, {124, 29},  {100, 28},  {0, 29}};  // the year is taken as stored
    t.tm_mon = 1;
    for (const auto& f : february) {
        t.tm_year = f.year;
        EXPECT_EQ(f.days, get_days_of_month(&t)) << f.year;
    }
    // A month outside 0 to 11 gives 0 instead of indexing past the table.
    for (int bad : {-1, 12, INT_MAX}) {
        t.tm_mon = bad;
        EXPECT_EQ(0, get_days_of_month(&t)) << bad;
    }
    EXPECT_EQ(0, get_days_of_month(nullptr));
}

// Builds a counter with the parts set directly, so the tests can pass unnormalised values such as
// a low part of kUnit or more.
tvc_t tvc(std::uint16_t high, std::uint32_t low) {
    tvc_t c;
    tvc_init(&c);
    c.high = high;
    c.low = low;
    return c;
}

::testing::AssertionResult same(const tvc_t& c, std::uint16_t high, std::uint32_t low) {
    // On failure, the message prints both pairs as (high, low).
    if (c.high == high && c.low == low) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << c.high << ", " << c.low << ") != (" << high << ", " << low << ")";
}

TEST(Counter, LayoutAndInit) {
    // The bytes assume a little-endian layout of 8 bytes: high in bytes 0-1, two bytes of padding,
    // then low in bytes 4-7.
    const unsigned char raw[8] = {0x34, 0x12, 0xAA, 0xBB, 0x78, 0x56, 0x34, 0x12};
    tvc_t c;
    std::memcpy(&c, raw, sizeof c);
    EXPECT_EQ(0x1234, c.high);
    EXPECT_EQ(0x12345678u, c.low);
    tvc_init(&c);
    unsigned char after[8];
    std::memcpy(after, &c, sizeof after);
    // tvc_init zeroes the padding bytes too, not only the two fields.
    for (unsigned char b : after) EXPECT_EQ(0, b);
}

TEST(Counter, NormaliseAndCopy) {
    tvc_t c = tvc(1, 0xFFFFFFFFu);
    EXPECT_EQ(&c, tvc_normalize(&c));
    EXPECT_TRUE(same(c, 4, kUnit - 1));
    c = tvc(0xFFFF, kUnit);
    // 0xFFFF plus the one carried unit wraps the 16-bit high part to 0.
    EXPECT_TRUE(same(*tvc_normalize(&c), 0, 0));  // the high part wraps
    c = tvc(7, kUnit - 1);
    EXPECT_TRUE(same(*tvc_normalize(&c), 7, kUnit - 1));

    tvc_t src = tvc(0, 2 * kUnit + 5);
    tvc_t dst = tvc(9, 9);
    // The copy is normalised: 2*kUnit + 5 becomes (2, 5). The source keeps its unnormalised form.
    EXPECT_EQ(&dst, tvc_copy(&dst, &src));
    EXPECT_TRUE(same(dst, 2, 5));
    EXPECT_TRUE(same(src, 0, 2 * kUnit + 5));
}

// The sums are traced in units. "Largest lows" is 2*kUnit - 2, which is (1, kUnit - 2). "Borrow
// across units" is 4*kUnit + 5 - (2*kUnit - 1) = 2*kUnit + 6, which is (2, 6). Results below zero
// wrap modulo 2^16 units.
TEST(Counter, AddAndSubtractWithCarriesAndBorrows) {
    const struct {
        const char* name;
        bool add;
        tvc_t a, b;
        std::uint16_t high;
        std::uint32_t low;
    } cases[] = {
        {"carry into high", true, tvc(0, kUnit - 1), tvc(0, 1), 1, 0},
        {"plain add", true, tvc(2, 10), tvc(3, 20), 5, 30},
        {"largest lows", true, tvc(0, kUnit - 1), tvc(0, kUnit - 1), 1, kUnit - 2},
        {"unnormalised operands", true, tvc(0, 0xFFFFFFFFu), tvc(0, 1), 4, 0},
        {"high wraps", true, tvc(0xFFFF, 5), tvc(1, 6), 0, 11},
        {"borrow from high", false, tvc(1, 0), tvc(0, 1), 0, kUnit - 1},
        {"plain subtract", false, tvc(5, 100), tvc(2, 40), 3, 60},
        {"equal", false, tvc(3, 7), tvc(3, 7), 0, 0},
        {"borrow across units", false, tvc(4, 5), tvc(1, kUnit - 1), 2, 6},
        {"unnormalised minuend", false, tvc(0, kUnit), tvc(0, 1), 0, kUnit - 1},
        {"larger subtrahend wraps", false, tvc(0, 0), tvc(0, 1), 0xFFFF, kUnit - 1},
        {"larger high wraps", false, tvc(1, 0), tvc(3, 0), 0xFFFE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // r starts with filler values, so the test shows that the result fully overwrites it.
        tvc_t a = c.a, b = c.b, r = tvc(0xAAAA, 0x5555);
        tvc_t* ret = c.add ? tvc_add(&r, &a, &b) : tvc_sub(&r, &a, &b);
        EXPECT_EQ(&r, ret);
        EXPECT_TRUE(same(r, c.high, c.low));
        // The operands are left normalised.
        EXPECT_LT(a.low, kUnit);
        EXPECT_LT(b.low, kUnit);
        // The result may be one of the operands.
        a = c.a;
        b = c.b;
        // The result pointer equals the first operand, which checks that writing the result does
        // not spoil the inputs it reads.
        c.add ? tvc_add(&a, &a, &b) : tvc_sub(&a, &a, &b);
        EXPECT_TRUE(same(a, c.high, c.low));
    }
}

// The counters are compared by value after normalising. (0, kUnit) equals (1, 0), and (0, 3*kUnit)
// is 3 units, which is more than (2, kUnit - 1).
TEST(Counter, Compare) {
    const struct {
        tvc_t a, b;
        int expected;
    } cases[] = {
        {tvc(1, 0), tvc(0, kUnit - 1), 1},
        {tvc(0, kUnit - 1), tvc(1, 0), -1},
        {tvc(2, 5), tvc(2, 6), -1},
        {tvc(2, 6), tvc(2, 5), 1},
        {tvc(2, 5), tvc(2, 5), 0},
        {tvc(0, kUnit), tvc(1, 0), 0},  // two writings of one value
        {tvc(0, 3 * kUnit), tvc(2, kUnit - 1), 1},
    };
    for (const auto& c : cases) {
        tvc_t a = c.a, b = c.b;
        EXPECT_EQ(c.expected, tvc_compare(&a, &b)) << a.high << "," << a.low << " vs " << b.high << "," << b.low;
        EXPECT_LT(a.low, kUnit);
        EXPECT_LT(b.low, kUnit);
    }
}

// The fixed paths of the library meet a private, empty /tmp.
bool run_with_private_tmp(const std::function<std::string()>& body, std::string& output) {
    // The body's returned text comes back in output. A false result is taken by the callers as no
    // private mount namespace, and they skip the test.
    return vt::run_in_private_mounts(vt::kPrivateTmp, body, output);
}

// Inside the private /tmp: a fresh store there, then the configuration text.
std::string conf_with(const std::vector<std::pair<const char*, const char*>>& keys) {
    // These variables point both store files into the private /tmp. Only the live file is removed,
    // so each call starts from a fresh live store.
    setenv("SYSCFG_STORE", "/tmp/store/live.db", 1);
    setenv("SYSCFG_NVRAM", "/tmp/store/nvram.db", 1);
    std::remove("/tmp/store/live.db");
    // The marker text cannot match any expected output, so a store failure fails the test.
    if (syscfg_init() != 0) return "store unavailable";
    for (const auto& kv : keys) syscfg_set(nullptr, kv.first, kv.second);
    int rc = create_timesyncd_conf();
    // The return code line comes first, then the whole file, so a single string comparison checks
    // both.
    return "rc=" + std::to_string(rc) + "\n" + vt::read_file("/tmp/timesyncd.conf");
}

// This returns the first line that starts with "NTP=", or an empty string if there is none.
std::string ntp_line(const std::string& conf) {
    std::istringstream in(conf);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("NTP=", 0) == 0) return line;
    return "";
}

class TimesyncdConf : public ::testing::Test {
protected:
    // "|" is appended only when the file exists, so a missing file and an empty one give different
    // snapshots. TearDown then shows that the private /tmp left the host's file untouched.
    void SetUp() override { host_before = vt::read_file(kHostPath) + (vt::file_exists(kHostPath) ? "|" : ""); }
    void TearDown() override {
        EXPECT_EQ(host_before, vt::read_file(kHostPath) + (vt::file_exists(kHostPath) ? "|" : ""))
            << "the host's file was touched";
    }
    static constexpr const char* kHostPath = "/tmp/timesyncd.conf";
    std::string host_before;
};

TEST_F(TimesyncdConf, UserServersOverrideTheZoneTable) {
    std::string out;
    if (!run_with_private_tmp(
            [] {
                // The old text is longer than the new file, so any leftover bytes would show if
                // the file were not truncated.
                vt::write_file("/tmp/timesyncd.conf", "old content\nthat is longer than the new one\n");
                return conf_with({{"ntpServer", "time.example.net ntp2.example.net"}, {"timeZoneIndex", "55"}});
            },
            out))
        GTEST_SKIP() << "no private mount namespace here";
    // The stored server list is used as given, and the zone index is ignored.
    EXPECT_EQ("rc=0\n[Time]\nNTP=time.example.net ntp2.example.net\nFallbackNTP=\n", out);
}

TEST_F(TimesyncdConf, StoredServersCannotAddLines) {
    std::string out;
    if (!run_with_private_tmp([] { return conf_with({{"ntpServer", "a.example\nFallbackNTP=evil.example\r"}}); }, out))
        GTEST_SKIP() << "no private mount namespace here";
    // The line break becomes a space and the carriage return is gone. So the stored text stays on
    // the NTP= line and the file keeps one empty FallbackNTP=.
    EXPECT_EQ("rc=0\n[Time]\nNTP=a.example FallbackNTP=evil.example\nFallbackNTP=\n", out);
}

TEST_F(TimesyncdConf, ZoneIndexPicksServersAndUnknownZonesGetTheDefault) {
    // These are the 30 indexes that each pick their own servers. 100 and 101 are accepted here
    // although they are not in index_mapping_zone.
    const int table[] = {-12, -11, -10, -9, -8, -7, -6, -5, -4, -35, -3, -2,  -1, 0,  1,
                         100, 2,   3,   4,  5,  55, 6,  7,  8,  9,   10, 101, 11, 12, 13};
    const char* outside[] = {"95", "777", "-13", "abc", ""};
    std::string out;
    if (!run_with_private_tmp(
            [&] {
                // All 37 configurations are built in one private run. Each ends with an "@\n"
                // marker so they can be split apart afterwards.
                std::string lines = conf_with({}) + "@\n";  // no index stored at all
                for (int index : table) lines += conf_with({{"timeZoneIndex", std::to_string(index).c_str()}}) + "@\n";
                for (const char* index : outside) lines += conf_with({{"timeZoneIndex", index}}) + "@\n";
                // Index 8 is table[23], so this blank list is compared with confs[24] below.
                lines += conf_with({{"timeZoneIndex", "8"}, {"ntpServer", " \t "}}) + "@\n";
                return lines;
            },
            out))
        GTEST_SKIP() << "no private mount namespace here";

    std::vector<std::string> confs;
    for (std::size_t start = 0, at; (at = out.find("@\n", start)) != std::string::npos; start = at + 2)
        confs.push_back(out.substr(start, at - start));
    // The count is one with no index, 30 table indexes, 5 outside indexes and the blank list.
    ASSERT_EQ(1 + 30 + 5 + 1u, confs.size());

    // The configuration with no stored index gives the default servers.
    const std::string fallback = ntp_line(confs[0]);
    for (const std::string& conf : confs) {
        EXPECT_EQ(0u, conf.rfind("rc=0\n[Time]\nNTP=", 0)) << conf;
        std::string line = ntp_line(conf);
        std::size_t blank = line.find(' ');
        ASSERT_NE(std::string::npos, blank) << line;
        EXPECT_EQ(std::string::npos, line.find(' ', blank + 1)) << line;
        // Each NTP line holds exactly two names, one blank apart, and each name has at most 31
        // characters. blank - 4 is the length of the first name after "NTP=".
        EXPECT_LE(blank - 4, 31u) << line;
        EXPECT_LE(line.size() - blank - 1, 31u) << line;
        // After the NTP line only "FallbackNTP=\n" (13 bytes) may follow, with 1 more byte for the
        // NTP line's own newline.
        EXPECT_EQ(line.size() + 1 + 13, conf.size() - conf.find("NTP=")) << "ends with FallbackNTP=: " << conf;
    }
    for (int i = 0; i < 30; ++i) EXPECT_NE(fallback, ntp_line(confs[1 + i])) << "index " << table[i];
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fallback, ntp_line(confs[31 + i])) << "index " << outside[i];
    // A blank server list counts as none.
    EXPECT_EQ(ntp_line(confs[1 + 23]), ntp_line(confs.back()));
}

// /tmp is open to every local program: a link planted at the file's name
// must not make this write land on the file it points to.
TEST_F(TimesyncdConf, LinkAtTheNameIsReplacedNotFollowed) {
    std::string out;
    if (!run_with_private_tmp(
            [] {
                vt::write_file("/tmp/victim", "precious\n");
                // If the link cannot be made, the returned text fails the comparison instead of
                // testing nothing.
                if (::symlink("/tmp/victim", "/tmp/timesyncd.conf") != 0) return std::string("no link");
                std::string conf = conf_with({{"ntpServer", "time.example.net"}});
                struct stat st;
                // lstat does not follow links, so this reports whether the name itself is now a
                // regular file.
                bool regular = ::lstat("/tmp/timesyncd.conf", &st) == 0 && S_ISREG(st.st_mode);
                return conf + "|" + vt::read_file("/tmp/victim") + (regular ? "regular" : "not regular");
            },
            out))
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("rc=0\n[Time]\nNTP=time.example.net\nFallbackNTP=\n|precious\nregular", out);
}

TEST_F(TimesyncdConf, UnusableStoreIsReportedAndWritesNothing) {
    std::string out;
    if (!run_with_private_tmp(
            [] {
                vt::write_file("/tmp/plain", "not a directory");
                // The store path lies under a regular file, so the store cannot be created there.
                setenv("SYSCFG_STORE", "/tmp/plain/live.db", 1);
                int rc = create_timesyncd_conf();
                return std::string(rc != 0 ? "failed" : "rc=0") +
                       (vt::file_exists("/tmp/timesyncd.conf") ? " written" : "");
            },
            out))
        GTEST_SKIP() << "no private mount namespace here";
    // An unusable store gives a nonzero return code and no configuration file.
    EXPECT_EQ("failed", out);
}

}  // namespace
