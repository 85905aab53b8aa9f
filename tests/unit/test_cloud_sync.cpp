// SPDX-License-Identifier: MIT
// Cloud time and WAN location: the document readers, the cloud agent's
// settings, the command lines of the two downloads (with a recording curl in
// a private view) and the time zone taken from a location document.
// The exchange with a real curl and the service's stand-in is in
// tests/platform/test_cloud_sync_service.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "named_process.h"
#include "private_mounts.h"
#include "recorded_commands.h"
#include "store_fixture.h"
#include "syscfg.h"
#include "test_support.h"
#include "vantorshared/cloud_sync.h"

namespace {

// ---- Documents ----

// A record between two guard areas, everything preset to 0xFF, so that a
// write outside the record or a field left unterminated shows.
template <typename Record>
struct Guarded {
    unsigned char before[64];
    Record record;
    unsigned char after[64];
    // Fills the whole object, both guards and the record, with 0xFF. Every field therefore starts
    // non-zero and unterminated, and a field the reader leaves alone still holds 0xFF, which later
    // checks rely on.
    Guarded() { std::memset(this, 0xFF, sizeof *this); }
    // Only the guards are checked here. The record's own bytes are judged by the callers, through
    // terminated() or by expecting 0xFF to survive.
    bool guards_intact() const {
        for (unsigned char c : before)
            if (c != 0xFF) return false;
        for (unsigned char c : after)
            if (c != 0xFF) return false;
        return true;
    }
};

// True when a NUL lies within the array: strnlen stops at the array size, so a field with no NUL
// gives exactly that size and fails. Taking the array by reference keeps sizeof at the field's
// size, not a pointer's.
bool terminated(const char (&text)[SKYRELAY_TEXT_SIZE]) { return strnlen(text, sizeof text) < sizeof text; }

// One time-document case: the text written to the file and the three fields expected after
// parsing. An empty type means the field must end up as an empty string.
struct TimeCase {
    const char* what;
    std::string document;
    const char* type;
    int timestamp;
    int zone_offset;
};

// The cases fix the reader's rules. A member is a quoted key followed, after optional blanks, tabs
// or line breaks, by a colon. Order and trailing commas do not matter. Absent or unparsable
// members stay zero, numbers are clamped to int, and text inside a quoted value never counts as a
// key.
TEST(TimeDocument, MembersByQuotedKeyAndColon) {
    const std::string doc =
        "{\n  \"_type\": \"syncTime\",\n  \"timestamp\": 1784118896,\n  \"zoneOffset\": -18000\n}\n";
    // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit an int, so negating
    // that literal would not yield an int. A quoted number counts as text, so timestamp stays 0.
    const TimeCase cases[] = {
        {"as the service prints it", doc, "syncTime", 1784118896, -18000},
        {"on one line", "{\"_type\":\"syncTime\",\"timestamp\":1784118896,\"zoneOffset\":-18000}", "syncTime",
         1784118896, -18000},
        {"members in another order",
         "{\n  \"zoneOffset\": 3600\n  \"timestamp\": 1784118896,\n  \"_type\": \"t\",\n}\n", "t", 1784118896, 3600},
        {"last line without a line break", "  \"zoneOffset\": -18000", "", 0, -18000},
        {"blanks around the colon", "{ \"timestamp\" :\t1784118896 , \"zoneOffset\"\n:\n60 }", "", 1784118896, 60},
        {"missing members stay zero", "{\n  \"_type\": \"syncTime\",\n}\n", "syncTime", 0, 0},
        {"a type of 40 characters keeps 31", "  \"_type\": \"" + std::string(40, 'A') + "\",\n",
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 0, 0},
        {"a key without its colon is no member", "  \"timestamp\"\n  \"_type\"\n", "", 0, 0},
        {"a member without a value is skipped", "{\"timestamp\": , \"zoneOffset\":}", "", 0, 0},
        {"a number too large for the record is clamped", "  \"timestamp\": 99999999999,\n", "", 2147483647, 0},
        {"a number too small for the record is clamped", "  \"zoneOffset\": -99999999999\n", "", 0, -2147483647 - 1},
        {"no number at all leaves zero", "  \"timestamp\": abc,\n", "", 0, 0},
        {"a quoted number is no number", "{\"timestamp\": \"1784118896\"}", "", 0, 0},
        {"keys inside a value are text", "{\"_type\": \"\\\"timestamp\\\": 7, zoneOffset: 8\", \"zoneOffset\": 9}",
         "\"timestamp\": 7, zoneOffset: 8", 0, 9},
    };
    // One temporary file is rewritten for every case, so each parse sees only that case's text.
    vt::TempDir dir;
    const std::string path = dir.file("time");
    for (const TimeCase& c : cases) {
        vt::write_file(path, c.document);
        // A fresh guarded record per case. Fields the document does not set start as 0xFF, so the
        // expected "" or 0 proves the reader clears them itself.
        Guarded<skyrelay_sync_info_t> g;
        // The reader returns 1 for any readable file, whatever it holds. ASSERT stops at the first
        // case where it does not, because the checks after it would read a record that was never
        // filled.
        ASSERT_EQ(1, skyrelay_parsesyncTimeInformation(&g.record, path.c_str())) << c.what;
        EXPECT_STREQ(c.type, g.record.type) << c.what;
        EXPECT_EQ(c.timestamp, g.record.timestamp) << c.what;
        EXPECT_EQ(c.zone_offset, g.record.zoneOffset) << c.what;
        // Catches writes past a field, such as the 40-character type, which must be cut to 31
        // characters plus a terminator inside the record.
        EXPECT_TRUE(g.guards_intact()) << c.what;
    }
}

struct LocationCase {
    const char* what;
    std::string document;
    // The complete record expected for the case; expect_location compares it field by field.
    skyrelay_wan_info_t want;
};

// Builds an expected record from plain strings. The record is zeroed first, and snprintf cuts each
// string to its field and always terminates it, so a too-long argument gives a cut expectation
// rather than an overflow.
skyrelay_wan_info_t location(const char* type, const char* country, const char* zone, int offset, const char* region,
                             const char* city, const char* zip, const char* ip, const char* isp) {
    skyrelay_wan_info_t r{};
    std::snprintf(r.type, sizeof r.type, "%s", type);
    std::snprintf(r.country, sizeof r.country, "%s", country);
    std::snprintf(r.timeZone, sizeof r.timeZone, "%s", zone);
    r.zoneOffset = offset;
    std::snprintf(r.region, sizeof r.region, "%s", region);
    std::snprintf(r.city, sizeof r.city, "%s", city);
    std::snprintf(r.zip, sizeof r.zip, "%s", zip);
    std::snprintf(r.ip, sizeof r.ip, "%s", ip);
    std::snprintf(r.isp, sizeof r.isp, "%s", isp);
    return r;
}

// Compares every field separately so that a failure names the field, and adds the case description
// to each message.
void expect_location(const skyrelay_wan_info_t& want, const skyrelay_wan_info_t& got, const char* what) {
    EXPECT_STREQ(want.type, got.type) << what;
    EXPECT_STREQ(want.country, got.country) << what;
    EXPECT_STREQ(want.timeZone, got.timeZone) << what;
    EXPECT_EQ(want.zoneOffset, got.zoneOffset) << what;
    EXPECT_STREQ(want.region, got.region) << what;
    EXPECT_STREQ(want.city, got.city) << what;
    EXPECT_STREQ(want.zip, got.zip) << what;
    EXPECT_STREQ(want.ip, got.ip) << what;
    EXPECT_STREQ(want.isp, got.isp) << what;
}

TEST(LocationDocument, MembersByQuotedKeyAndColon) {
    const std::string doc =
        "{\n  \"_type\": \"wanLocation\",\n  \"country\": \"US\",\n  \"timeZone\": \"America/Chicago\",\n"
        "  \"zoneOffset\": -300,\n  \"region\": \"Illinois\",\n  \"city\": \"Springfield\",\n  \"zip\": \"62701\",\n"
        "  \"ip\": \"203.0.113.45\",\n  \"isp\": \"Example Net\"\n}\n";
    const skyrelay_wan_info_t full = location("wanLocation", "US", "America/Chicago", -300, "Illinois", "Springfield",
                                              "62701", "203.0.113.45", "Example Net");
    const LocationCase cases[] = {
        {"as the service prints it", doc, full},
        {"on one line",
         "{\"_type\":\"wanLocation\",\"country\":\"US\",\"timeZone\":\"America/Chicago\",\"zoneOffset\":-300,"
         "\"region\":\"Illinois\",\"city\":\"Springfield\",\"zip\":\"62701\",\"ip\":\"203.0.113.45\","
         "\"isp\":\"Example Net\"}",
         full},
        {"isp before ip", "{\n  \"isp\": \"Zippy Net\",\n  \"ip\": \"198.51.100.7\"\n}\n",
         location("", "", "", 0, "", "", "", "198.51.100.7", "Zippy Net")},
        {"isp before ip on one line", "{\"isp\":\"Zippy Net\",\"ip\":\"198.51.100.7\"}",
         location("", "", "", 0, "", "", "", "198.51.100.7", "Zippy Net")},
        {"only some members", "  \"city\": \"Springfield\",\n  \"isp\": \"Example Net\"\n",
         location("", "", "", 0, "", "Springfield", "", "", "Example Net")},
        {"commas and escaped quotes in values",
         "{\"isp\": \"Zippy \\\"Fast\\\" Net, Inc.\", \"city\": \"a\\\\b\\/c\", \"zip\": \"62701\"}",
         location("", "", "", 0, "", "a\\b/c", "62701", "", "Zippy \"Fast\" Net, Inc.")},
        {"keys inside a value are text", "{\"isp\": \"zip 1234567, \\\"ip\\\": 1\"}",
         location("", "", "", 0, "", "", "", "", "zip 1234567, \"ip\": 1")},
        {"members of a nested object are not the document's",
         "{\"city\": \"Springfield\", \"via\": {\"city\": \"Elsewhere\", \"ip\": \"192.0.2.1\"}, \"zip\": \"62701\"}",
         location("", "", "", 0, "", "Springfield", "62701", "", "")},
        {"a city of 70 characters keeps 31", "  \"city\": \"" + std::string(70, 'C') + "\",\n",
         location("", "", "", 0, "", std::string(31, 'C').c_str(), "", "", "")},
        {"unicode escapes become UTF-8", "{\"city\": \"Z\\u00fcrich\", \"region\": \"\\ud83d\\ude00\"}",
         location("", "", "", 0, "\xF0\x9F\x98\x80", "Z\xC3\xBCrich", "", "", "")},
        {"a cut keeps whole characters", "{\"city\": \"" + std::string(30, 'a') + "\\u00fc\"}",
         location("", "", "", 0, "", std::string(30, 'a').c_str(), "", "", "")},
        {"a number where text is expected is kept as written", "{\"zip\": 62701, \"ip\": null}",
         location("", "", "", 0, "", "", "62701", "", "")},
        {"zone offset with its comma", "  \"zoneOffset\": 19800,\n", location("", "", "", 19800, "", "", "", "", "")},
    };
    // As in the time test, one file is rewritten per case.
    vt::TempDir dir;
    const std::string path = dir.file("location");
    for (const LocationCase& c : cases) {
        vt::write_file(path, c.document);
        Guarded<skyrelay_wan_info_t> g;
        // A readable file always gives 1, however few members it holds.
        ASSERT_EQ(1, skyrelay_parseWANInformation(&g.record, path.c_str())) << c.what;
        expect_location(c.want, g.record, c.what);
        EXPECT_TRUE(g.guards_intact()) << c.what;
    }
}

// Four paths with nothing readable: a missing file, an empty file, a directory, and a FIFO with no
// writer. Both readers must return 0 and not touch the record.
TEST(Documents, NothingToReadGivesZeroAndLeavesTheRecord) {
    vt::TempDir dir;
    vt::write_file(dir.file("empty"), "");
    ::mkdir(dir.file("directory").c_str(), 0755);
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0644));  // must not block the reader
    const std::string paths[] = {dir.file("missing"), dir.file("empty"), dir.file("directory"), dir.file("fifo")};
    for (const std::string& p : paths) {
        Guarded<skyrelay_sync_info_t> t;
        Guarded<skyrelay_wan_info_t> w;
        EXPECT_EQ(0, skyrelay_parsesyncTimeInformation(&t.record, p.c_str())) << p;
        EXPECT_EQ(0, skyrelay_parseWANInformation(&w.record, p.c_str())) << p;
        // The type's first byte stays 0xFF, so the reader wrote nothing, not even a terminator,
        // when it returned 0.
        EXPECT_EQ(0xFF, static_cast<unsigned char>(t.record.type[0])) << p;
        // The last byte of isp checks the far end of the location record as well.
        EXPECT_EQ(0xFF, static_cast<unsigned char>(w.record.isp[31])) << p;
    }
    // Left uninitialised on purpose: with a null path the readers must return 0 before writing to
    // them.
    skyrelay_sync_info_t t;
    skyrelay_wan_info_t w;
    EXPECT_EQ(0, skyrelay_parsesyncTimeInformation(&t, nullptr));
    EXPECT_EQ(0, skyrelay_parseWANInformation(&w, nullptr));
    // A readable document, so that the null record alone is what makes both readers return 0.
    vt::write_file(dir.file("doc"), "  \"city\": \"Springfield\",\n");
    EXPECT_EQ(0, skyrelay_parsesyncTimeInformation(nullptr, dir.file("doc").c_str()));
    EXPECT_EQ(0, skyrelay_parseWANInformation(nullptr, dir.file("doc").c_str()));
}

// Whatever the service sends stays inside the buffers: binary junk with the
// keys scattered through it, NUL bytes, no line breaks, endless values.
TEST(Documents, AnyContentStaysInsideTheRecord) {
    // Each key as it would open a member, with the opening quote of the value where the value is
    // text, so that values run on into the junk after them.
    const char* const keys[] = {"\"_type\": \"",   "\"timestamp\": ", "\"zoneOffset\": ", "\"timeZone\": \"",
                                "\"country\": \"", "\"region\": \"",  "\"city\": \"",     "\"zip\": \"",
                                "\"ip\": \"",      "\"isp\": \""};
    // A fixed seed makes every round reproducible, so a failure's round number identifies its
    // document.
    std::mt19937 rng(20260302);
    vt::TempDir dir;
    const std::string path = dir.file("junk");
    for (int round = 0; round < 200; ++round) {
        std::string doc;
        // Between 1 and 3000 bytes. The last piece may overrun the target by up to a key or 199
        // letters.
        std::size_t size = rng() % 3000 + 1;
        while (doc.size() < size) {
            // Six branches: a key, a line break, a run of one letter up to 199 bytes long, a NUL
            // byte, and two branches of a random byte. About a third of the pieces are therefore
            // raw bytes.
            switch (rng() % 6) {
                case 0:
                    doc += keys[rng() % (sizeof keys / sizeof keys[0])];
                    break;
                case 1:
                    doc += '\n';
                    break;
                case 2:
                    doc += std::string(rng() % 200, static_cast<char>('a' + rng() % 26));
                    break;
                case 3:
                    doc += '\0';
                    break;
                default:
                    doc += static_cast<char>(rng() % 256);
                    break;
            }
        }
        vt::write_file(path, doc);
        Guarded<skyrelay_sync_info_t> t;
        Guarded<skyrelay_wan_info_t> w;
        // Junk still counts as a readable document, so both readers must return 1.
        ASSERT_EQ(1, skyrelay_parsesyncTimeInformation(&t.record, path.c_str()));
        ASSERT_EQ(1, skyrelay_parseWANInformation(&w.record, path.c_str()));
        EXPECT_TRUE(t.guards_intact() && w.guards_intact()) << "round " << round;
        EXPECT_TRUE(terminated(t.record.type)) << "round " << round;
        // Iterates over pointers to the eight fixed-size text arrays. Dereferencing each gives the
        // array reference that terminated() needs.
        for (const char(*text)[SKYRELAY_TEXT_SIZE] :
             {&w.record.type, &w.record.country, &w.record.timeZone, &w.record.region, &w.record.city, &w.record.zip,
              &w.record.ip, &w.record.isp})
            EXPECT_TRUE(terminated(*text)) << "round " << round;
    }
}

// ---- In private mounts: the cloud agent's settings and the downloads ----

constexpr const char* kTimeDoc = "/tmp/skyrelay_syncTime";
// Both documents lie under /tmp, which is private inside the views, so tests can create, plant and
// remove them freely.
constexpr const char* kLocationDoc = "/tmp/skyrelay_MAXmind";

// curl that records its arguments (one per line, "---" after each call),
// writes /tmp/curl.answer (to its -o file when given one, else to standard
// output) and exits with /tmp/curl.status.
constexpr const char* kRecordingCurl = R"sh(
{ for a in "$@"; do printf '%s\n' "$a"; done; echo ---; } >> /tmp/curl.calls
out=""; prev=""
for a in "$@"; do [ "$prev" = "-o" ] && out=$a; prev=$a; done
if [ -f /tmp/curl.answer ]; then
  if [ -n "$out" ]; then cat /tmp/curl.answer > "$out"; else cat /tmp/curl.answer; fi
fi
exit "$(cat /tmp/curl.status 2>/dev/null || echo 0)"
)sh";

// The configuration database: "ravx -s KEY" prints /tmp/ravx/KEY as it is.
constexpr const char* kRecordingRavx = R"sh(
printf '%s\n' "$*" >> /tmp/ravx.calls
[ "$1" = "-s" ] && cat "/tmp/ravx/$2" 2>/dev/null
exit 0
)sh";

// The recording curl, first on PATH.
struct CurlOnPath {
    // /tmp/bin is made in the view's private /tmp. mkdir's result is ignored because an existing
    // directory does just as well.
    CurlOnPath() {
        ::mkdir("/tmp/bin", 0755);
        vt::write_script("/tmp/bin/curl", kRecordingCurl);
        const char* path = std::getenv("PATH");
        // Prepends /tmp/bin so a library that runs plain "curl" finds the recorder first. With
        // PATH unset, /usr/bin and /bin keep other programs findable. The final 1 overwrites any
        // current value.
        setenv("PATH", (std::string("/tmp/bin:") + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    }
};

// The router inside the private mounts: the recording curl, the programs told
// about a new time zone (recorded), a scratch store, and the configuration
// database unless the firmware has none.
class Router {
public:
    // The members are built before this body runs, in declaration order: the curl recorder, the
    // command recorder, then the scratch directory. use_scratch_store puts that directory in place
    // before syscfg_init reads the store.
    explicit Router(bool with_database = true) {
        vt::use_scratch_store(store_);
        EXPECT_EQ(0, syscfg_init());
        if (with_database) {
            // Installing the ravx stub in /usr/bin needs kWritableUsrBin among the mounts;
            // /tmp/ravx holds one file per key.
            vt::write_script("/usr/bin/ravx", kRecordingRavx);
            ::mkdir("/tmp/ravx", 0755);
        }
    }
    std::vector<std::string> commands() const { return commands_.lines(); }
    // The store as committed to disk, used to check that a setting was written out and not only
    // held in memory.
    std::string committed_store() const { return vt::read_file(store_.file("nvram/syscfg.db")); }
    // Clears every record of earlier calls, so later checks see only what the next call does.
    // Without this, curl_calls() and commands() would also count calls from earlier cases.
    void forget_calls() {
        std::remove("/tmp/curl.calls");
        std::remove("/tmp/ravx.calls");
        commands_.clear();
    }

private:
    CurlOnPath curl_;
    // Calls to these three programs are recorded in place of being run.
    vt::RecordedCommands commands_{"systemctl", "sysevent", "killall"};
    vt::TempDir store_;
};

// The value is written verbatim and ravx prints it as it is, so a trailing line break here is what
// the library reads.
void set_agent(const char* key, const std::string& value) { vt::write_file(std::string("/tmp/ravx/") + key, value); }

// Sets the four keys the downloads read, each ending in the line break a database tool's output
// ends with.
void set_agent_settings(const char* agent, const char* claim, const char* url, const char* hardware) {
    set_agent("relagentcfg[0].rel_agent_id", std::string(agent) + "\n");
    set_agent("relagentcfg[0].rel_agent_claim_code", std::string(claim) + "\n");
    set_agent("relagentcfg[0].rel_advisor_url", std::string(url) + "\n");
    set_agent("general.FSN", std::string(hardware) + "\n");
}

// Every "---" ends a call and opens a new empty one, so an empty vector trails after the last call
// and is dropped. With nothing recorded, the single starting vector is dropped and the result is
// empty. For example, "a\nb\n---\nc\n---\n" gives {{a,b},{c}}.
std::vector<std::vector<std::string>> curl_calls() {
    std::vector<std::vector<std::string>> calls(1);
    std::string text = vt::read_file("/tmp/curl.calls");
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = text.substr(start, nl - start);
        if (line == "---") calls.emplace_back();
        else calls.back().push_back(line);
    }
    calls.pop_back();
    return calls;
}

// What the library prints while fn runs.
std::string printed(const std::function<void()>& fn) {
    // Flushes first so that output buffered before the capture does not land in it.
    std::fflush(stdout);
    int saved = ::dup(1);
    // O_CLOEXEC keeps this extra descriptor out of programs the library starts. They still inherit
    // descriptor 1, a plain copy made by dup2, so their output is captured too.
    int fd = ::open("/tmp/.printed", O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    ::dup2(fd, 1);
    ::close(fd);
    fn();
    // Pushes the library's buffered stdio output into the file before standard output is restored.
    // Otherwise it would show up later on the terminal.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    return vt::read_file("/tmp/.printed");
}

// The recorders live in the private /tmp, and the ravx stub needs the writable /usr/bin.
constexpr unsigned kRouterMounts = vt::kPrivateTmp | vt::kWritableUsrBin;

// Declared here because a download test uses it before its definition further down.
std::string stored(const char* key);

TEST(AgentSettings, NoDestinationReadsNothing) {
    // run_checks_in_private_mounts returns false when no such view can be made, and the test is
    // then skipped rather than failed.
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router;
        set_agent("relagentcfg[0].rel_agent_id", "agent-1\n");
        char buf[8] = "keep";
        // With no destination (a null buffer, or a zero or negative length) the call returns the
        // type it was given and runs no database command. The absent ravx log shows this.
        EXPECT_EQ(1, getRelagentInformation(1, nullptr, 8));
        EXPECT_EQ(1, getRelagentInformation(1, buf, 0));
        EXPECT_EQ(5, getRelagentInformation(5, buf, -1));
        EXPECT_STREQ("keep", buf);
        EXPECT_FALSE(vt::file_exists("/tmp/ravx.calls"));
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// Each known type reads one key through "ravx -s". Types outside 1 to 6 run nothing but still
// leave an empty string in the buffer.
TEST(AgentSettings, DatabaseCommandPerType) {
    const struct {
        int type;
        const char* key;  // null: no command runs
    } cases[] = {
        {1, "relagentcfg[0].rel_agent_id"},
        {2, "relagentcfg[0].rel_agent_claim_code"},
        {3, "relagentcfg[0].rel_advisor_url"},
        {4, "relagentcfg[0].rel_agent_registered"},
        {5, "relagentcfg[0].rel_agent_claimed"},
        {6, "general.FSN"},
        {0, nullptr},
        {7, nullptr},
        {-1, nullptr},
    };
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        Router router;
        for (const auto& c : cases) {
            if (c.key != nullptr) set_agent(c.key, std::string("value of ") + c.key + "\n");
            router.forget_calls();
            char buf[128];
            // The 0xFF fill means an unknown type must actively write the terminator for the
            // empty-string check to pass.
            std::memset(buf, 0xFF, sizeof buf);
            std::string out = printed([&] { getRelagentInformation(c.type, buf, 100); });
            // The version banner is printed for every type, known or not.
            EXPECT_NE(std::string::npos, out.find("##### CFU version, use ravx table to get skyrelay info #####\n"))
                << out;
            if (c.key == nullptr) {
                EXPECT_FALSE(vt::file_exists("/tmp/ravx.calls")) << "type " << c.type;
                EXPECT_STREQ("", buf) << "type " << c.type;
                continue;
            }
            std::string value = std::string("value of ") + c.key;
            // The stub logs "$*", so exactly this one line shows a single call with the two
            // arguments "-s" and the key.
            EXPECT_EQ(std::string("-s ") + c.key + "\n", vt::read_file("/tmp/ravx.calls")) << "type " << c.type;
            EXPECT_EQ(value, buf) << "type " << c.type;
            // The log line shows the value without its line break and its length after removal.
            // For example, "value of general.FSN" gives len=20.
            const std::string line = std::string("] command=ravx -s ") + c.key + ", value=" + value +
                                     ", len=" + std::to_string(value.size()) + "\n";
            EXPECT_NE(std::string::npos, out.find("[skyrelay] [getRelagentInformation,")) << out;
            EXPECT_NE(std::string::npos, out.find(line)) << out;
        }
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// One line of up to 127 characters without its line break, and never more
// than len bytes into the destination: a value of len characters or more
// comes without terminator.
TEST(AgentSettings, ValueIsOneLineAndNeverPassesLen) {
    const struct {
        const char* what;
        std::string answer;
        int len;
        // Counting stops at a NUL too, so want never includes the terminator.
        std::string want;  // the bytes before the first 0xFF
        bool terminated;
    } cases[] = {
        {"shorter than len", "abc\n", 8, "abc", true},
        {"without a line break", "abc", 8, "abc", true},
        {"as long as len", "abcdefgh\n", 8, "abcdefgh", false},
        {"longer than len", "abcdefghijk\n", 8, "abcdefgh", false},
        {"only the first line", "first\nsecond\n", 20, "first", true},
        {"one line break removed", "v\n\n", 20, "v", true},
        {"a line of 200 gives 127", std::string(200, 'x') + "\n", 150, std::string(127, 'x'), true},
        {"nothing printed", "", 8, "", true},
    };
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        Router router;
        for (const auto& c : cases) {
            set_agent("relagentcfg[0].rel_agent_id", c.answer);
            unsigned char buf[256];
            std::memset(buf, 0xFF, sizeof buf);
            // The buffer is larger than any len, so the bytes from len onwards show whether the
            // call wrote past it.
            getRelagentInformation(1, reinterpret_cast<char*>(buf), c.len);
            std::size_t n = 0;
            while (n < sizeof buf && buf[n] != 0xFF && buf[n] != 0) ++n;
            EXPECT_EQ(c.want, std::string(reinterpret_cast<char*>(buf), n)) << c.what;
            if (c.terminated) {
                // A terminated value has exactly one NUL after it and nothing beyond. For example,
                // "abc" with len 8 leaves buf[3] at 0 and buf[4] at 0xFF.
                EXPECT_EQ(0, buf[n]) << c.what;
                EXPECT_EQ(0xFF, buf[n + 1]) << c.what;
            } else {
                // With len or more characters, such as "abcdefghijk" with len 8, eight bytes are
                // copied without a terminator and buf[8] is left as it was.
                EXPECT_EQ(0xFF, buf[c.len]) << c.what << ": byte len must stay untouched";
            }
        }
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

TEST(AgentSettings, StoreWithoutDatabase) {
    // Without kWritableUsrBin the view shows the machine's own /usr/bin. The no-database path can
    // therefore be tested only where no ravx exists.
    if (vt::file_exists("/usr/bin/ravx")) GTEST_SKIP() << "this machine has a configuration database tool";
    bool ran = vt::run_checks_in_private_mounts(vt::kPrivateTmp, [] {
        Router router(false);
        syscfg_set(nullptr, "rel_agent_id", "agent-1");
        syscfg_set(nullptr, "rel_agent_claim_code", "claim-2");
        syscfg_set(nullptr, "rel_advisor_url", "https://advisor.qa.example");
        syscfg_set(nullptr, "rel_agent_registered", "1");
        syscfg_set(nullptr, "FSN", "not a setting of this store");
        // Indexed by type; index 0 is unused. Type 5 is never set. Type 6 stays empty even though
        // FSN was set, because this store does not give it.
        const char* want[] = {"", "agent-1", "claim-2", "https://advisor.qa.example", "1", "", ""};
        for (int type = 1; type <= 6; ++type) {
            char buf[64] = "";
            std::string out = printed([&] { getRelagentInformation(type, buf, sizeof buf); });
            EXPECT_STREQ(want[type], buf) << "type " << type;
            // Here the banner is the whole output; no per-value log line is printed.
            EXPECT_EQ("##### nonCFU version, use relagent nvram  to get skyrelay info #####\n", out);
        }
        char cut[8];
        std::memset(cut, 0xFF, sizeof cut);
        // The database path copies len bytes without a terminator, but the store gives len - 1
        // characters plus a terminator: 6 bytes hold "https" and a NUL.
        getRelagentInformation(3, cut, 6);
        EXPECT_STREQ("https", cut) << "cut to len - 1 and terminated by the store";
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// ---- The downloads' command lines ----

std::vector<std::string> time_request(const char* host, const char* hardware_id) {
    // The expected arguments of the time request: a POST with a JSON body naming the hardware id
    // and a fixed model, a size limit of 65536 bytes, connect and total time-outs of 3 and 10
    // seconds, and --fail.
    return {"-s",
            "-X",
            "POST",
            std::string("https://") + host + "/device-location/syncTime",
            "-H",
            "content-type: application/json",
            "-d",
            std::string("{ \"hardwareId\": \"") + hardware_id + "\", \"model\": \"KTR50\"}",
            "--max-filesize",
            "65536",
            "--connect-timeout",
            "3",
            "--max-time",
            "10",
            "--fail"};
}

// The location request is a GET with no -s and no body. The agent id and claim code go into one
// header, joined by a colon.
std::vector<std::string> location_request(const char* host, const char* agent, const char* claim) {
    return {"-X",
            "GET",
            std::string("https://") + host + "/device-location/resolve",
            "-H",
            "content-type: application/json",
            "-H",
            std::string("Authorization:") + agent + ":" + claim,
            "--max-filesize",
            "65536",
            "--connect-timeout",
            "3",
            "--max-time",
            "10",
            "--fail"};
}

constexpr const char* kDevHost = "cloud.dev.vantor-router.example";
constexpr const char* kQaHost = "cloud.qa.vantor-router.example";
constexpr const char* kProdHost = "cloud.vantor-router.example";

// The cases show the rule. A URL containing ".dev." selects dev, even when ".qa." also appears.
// ".qa." without ".dev." selects qa. Anything else selects production, including an empty URL and
// a "dev." or "qa" not preceded by a dot.
TEST(Downloads, DeploymentFromTheAdvisorUrl) {
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://advisor.dev.vantor.example/api", kDevHost},
        {"https://advisor.qa.vantor.example/api", kQaHost},
        {"https://advisor.qa.dev.vantor.example", kDevHost},
        {"https://advisor.dev.qa.vantor.example", kDevHost},
        {"https://advisor.vantor.example", kProdHost},
        {"https://dev.vantor.example/qa", kProdHost},
        {"", kProdHost},
    };
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        Router router;
        for (const auto& c : cases) {
            set_agent_settings("agent-1", "claim-2", c.url, "FSN-0042");
            router.forget_calls();
            // Removed first because an existing document would be reused, and curl would then not
            // be called.
            std::remove(kTimeDoc);
            std::remove(kLocationDoc);
            std::string out = printed([] {
                EXPECT_EQ(0, skyrelay_get_time_info(kTimeDoc));
                EXPECT_EQ(0, skyrelay_get_wan_info(kLocationDoc));
            });
            auto calls = curl_calls();
            // Two calls, time then location, in the order the two functions run.
            ASSERT_EQ(2u, calls.size()) << c.url;
            EXPECT_EQ(time_request(c.host, "FSN-0042"), calls[0]) << c.url;
            EXPECT_EQ(location_request(c.host, "agent-1", "claim-2"), calls[1]) << c.url;
            // The production command keeps its two blanks after the body.
            bool production = std::strcmp(c.host, kProdHost) == 0;
            // Checks the printed command rather than the argument list: the shell collapses the
            // extra blank, so only the printout shows the difference.
            EXPECT_NE(std::string::npos, out.find(production ? "}\"  --max-filesize 65536 --connect-timeout 3"
                                                             : "}\" --max-filesize 65536 --connect-timeout 3"))
                << out;
            EXPECT_NE(std::string::npos, out.find("--fail > /tmp/skyrelay_syncTime\n")) << out;
            // No -k option appears in any printed command.
            EXPECT_EQ(std::string::npos, out.find(" -k ")) << out;
            EXPECT_NE(std::string::npos, out.find("[skyrelay_get_time_info,")) << out;
            EXPECT_NE(std::string::npos, out.find("[skyrelay_get_wan_info,")) << out;
        }
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

TEST(Downloads, ExistingDocumentsAreReused) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router;
        set_agent_settings("agent-1", "claim-2", "", "FSN-0042");
        // Any download in this test would replace a document with this answer, which shows whether
        // curl ran.
        vt::write_file("/tmp/curl.answer", "fetched\n");

        // A time document counts as soon as it exists, even empty. Reading it back empty shows it
        // was not replaced.
        vt::write_file(kTimeDoc, "");  // any time document, even an empty one
        EXPECT_EQ(0, skyrelay_get_time_info(kTimeDoc));
        EXPECT_EQ("", vt::read_file(kTimeDoc));
        vt::write_file(kLocationDoc, "kept\n");
        EXPECT_EQ(0, skyrelay_get_wan_info(kLocationDoc));
        EXPECT_EQ("kept\n", vt::read_file(kLocationDoc));
        EXPECT_TRUE(curl_calls().empty());

        // For the location document, existing is not enough: an empty one is fetched again and
        // replaced by the recorder's answer.
        vt::write_file(kLocationDoc, "");  // an empty location document is fetched again
        EXPECT_EQ(0, skyrelay_get_wan_info(kLocationDoc));
        EXPECT_EQ(1u, curl_calls().size());
        EXPECT_EQ("fetched\n", vt::read_file(kLocationDoc));

        // A null or empty path fails with -1 and runs nothing, as the unchanged count of one call
        // shows.
        EXPECT_EQ(-1, skyrelay_get_time_info(nullptr));
        EXPECT_EQ(-1, skyrelay_get_time_info(""));
        EXPECT_EQ(-1, skyrelay_get_wan_info(nullptr));
        EXPECT_EQ(-1, skyrelay_get_wan_info(""));
        EXPECT_EQ(1u, curl_calls().size());
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// The document appears whole or not at all: curl writes beside it.
TEST(Downloads, DocumentAppearsOnlyWhole) {
    const struct {
        const char* what;
        int status;          // curl's exit status
        const char* answer;  // what it wrote, null: nothing
        bool document;
    } cases[] = {
        {"answered", 0, "  \"city\": \"Springfield\",\n", true},
        {"answered empty", 0, "", false},
        {"error page refused (--fail)", 22, nullptr, false},
        {"cut off by the time-out", 28, "  \"city\": \"Spri", false},
    };
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        Router router;
        set_agent_settings("agent-1", "claim-2", "", "FSN-0042");
        for (const auto& c : cases) {
            for (const char* doc : {kTimeDoc, kLocationDoc}) {
                std::remove(doc);
                std::remove("/tmp/curl.answer");
                if (c.answer != nullptr) vt::write_file("/tmp/curl.answer", c.answer);
                vt::write_file("/tmp/curl.status", std::to_string(c.status));
                // Comparing pointers is enough because doc always comes from the two constants.
                int rc = doc == kTimeDoc ? skyrelay_get_time_info(doc) : skyrelay_get_wan_info(doc);
                // The functions pass curl's exit status through, so 22 and 28 come back unchanged.
                EXPECT_EQ(c.status, rc) << c.what << " " << doc;
                // An empty answer with status 0 leaves no document, and neither does a cut answer
                // with status 28.
                EXPECT_EQ(c.document, vt::file_exists(doc)) << c.what << " " << doc;
                if (c.document) {
                    EXPECT_EQ(c.answer, vt::read_file(doc)) << c.what;
                }
                // After any outcome, no file named after the document plus ".part" remains.
                EXPECT_FALSE(vt::file_exists(std::string(doc) + ".part")) << c.what << " " << doc;
            }
        }
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// A local user who writes the document first must not choose the router's
// clock or zone: only a file of ours (or root's) counts; anything else goes
// and the document is fetched anew.
TEST(Downloads, PlantedDocumentsAreFetchedAnew) {
    const struct {
        const char* what;
        std::function<void(const char*)> plant;
    } cases[] = {
        {"another user's file",
         [](const char* doc) {
             vt::write_file(doc, "planted\n");
             // Hands the file to a different owner. The ASSERT fails if the view does not allow
             // chown.
             ASSERT_EQ(0, ::chown(doc, 65534, 65534));
         }},
        {"writable by others",
         [](const char* doc) {
             vt::write_file(doc, "planted\n");
             ASSERT_EQ(0, ::chmod(doc, 0666));
         }},
        {"a link to a file of ours",
         [](const char* doc) {
             vt::write_file("/tmp/victim", "planted\n");
             // The document is a link to a file the test owns, so writing through the link would
             // change /tmp/victim.
             ASSERT_EQ(0, ::symlink("/tmp/victim", doc));
         }},
        {"a dangling link", [](const char* doc) { ASSERT_EQ(0, ::symlink("/tmp/victim-new", doc)); }},
        {"a FIFO", [](const char* doc) { ASSERT_EQ(0, ::mkfifo(doc, 0644)); }},
    };
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        Router router;
        set_agent_settings("agent-1", "claim-2", "", "FSN-0042");
        vt::write_file("/tmp/curl.answer", "fetched\n");
        for (const auto& c : cases) {
            for (const char* doc : {kTimeDoc, kLocationDoc}) {
                std::remove(doc);
                std::remove("/tmp/victim");
                router.forget_calls();
                c.plant(doc);
                int rc = doc == kTimeDoc ? skyrelay_get_time_info(doc) : skyrelay_get_wan_info(doc);
                EXPECT_EQ(0, rc) << c.what << " " << doc;
                EXPECT_EQ(1u, curl_calls().size()) << c.what << " " << doc;
                struct stat st;
                // lstat rather than stat, so a link left at the path shows as a link and not as
                // its target.
                ASSERT_EQ(0, ::lstat(doc, &st)) << c.what;
                // Whatever was planted, the path must now be a regular file owned by the running
                // user.
                EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) << c.what << " " << doc;
                EXPECT_EQ("fetched\n", vt::read_file(doc)) << c.what << " " << doc;
                // If the link's target survives, its content must be unchanged.
                if (vt::file_exists("/tmp/victim")) {
                    EXPECT_EQ("planted\n", vt::read_file("/tmp/victim")) << c.what;
                }
                // The dangling link's target must not have been created by writing through the
                // link.
                EXPECT_FALSE(vt::file_exists("/tmp/victim-new")) << c.what << ": written through the link";
            }
        }

        // What cannot be removed is refused, and nothing is fetched.
        router.forget_calls();
        // A directory at each path makes both functions return -1 without starting curl.
        for (const char* doc : {kTimeDoc, kLocationDoc}) {
            std::remove(doc);
            ASSERT_EQ(0, ::mkdir(doc, 0777));
        }
        EXPECT_EQ(-1, skyrelay_get_time_info(kTimeDoc));
        EXPECT_EQ(-1, skyrelay_get_wan_info(kLocationDoc));
        EXPECT_TRUE(curl_calls().empty());
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// Neither the clock nor the zone follow a planted document, also when the
// service cannot be reached.
TEST(Downloads, PlantedDocumentsSetNeitherClockNorZone) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router;
        set_agent_settings("agent-1", "claim-2", "", "FSN-0042");
        // A time document owned by another user, holding a timestamp that must never appear in the
        // output.
        vt::write_file(kTimeDoc,
                       "{\n  \"_type\": \"syncTime\",\n  \"timestamp\": 4102444800,\n  \"zoneOffset\": 0\n}\n");
        ASSERT_EQ(0, ::chown(kTimeDoc, 65534, 65534));
        // Status 7 makes every download fail, so no fresh document can replace the planted one.
        vt::write_file("/tmp/curl.status", "7");  // could not connect
        std::string out = printed([] { EXPECT_EQ(-1, sync_time_from_cloud()); });
        EXPECT_EQ(std::string::npos, out.find("4102444800")) << out;
        EXPECT_NE(std::string::npos, out.find("sync_time_from_cloud get time info failed")) << out;
        // The planted document is removed rather than kept for a later try.
        EXPECT_FALSE(vt::file_exists(kTimeDoc));

        // The reader alone refuses it too.
        vt::write_file(kLocationDoc, "  \"zoneOffset\": 46800,\n");
        ASSERT_EQ(0, ::chown(kLocationDoc, 65534, 65534));
        skyrelay_wan_info_t w;
        // For a file it does not own, the reader returns 0, as it does for an unreadable one.
        EXPECT_EQ(0, skyrelay_parseWANInformation(&w, kLocationDoc));

        // The zone comes from the service's answer, not from the planted +13.
        vt::write_file("/tmp/curl.status", "0");
        vt::write_file("/tmp/curl.answer", "{\n  \"_type\": \"wanLocation\",\n  \"zoneOffset\": -18000,\n}\n");
        // 3 is the result the tests expect when the zone is set automatically. The answer's -18000
        // seconds is -5 hours, stored as index "-5"; the planted 46800 would have been 13 hours.
        EXPECT_EQ(3, start_active_autoTimeZone_detect());
        EXPECT_EQ("-5", stored("timeZoneIndex"));
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// An answer larger than any document is no document: it is neither kept in
// memory nor written whole.
TEST(Downloads, OversizedAnswerIsNoDocument) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router;
        set_agent_settings("agent-1", "claim-2", "", "FSN-0042");
        // The answer exceeds 70,000 bytes, beyond --max-filesize 65536. The recorder ignores that
        // option, writes everything and exits 0, so the missing documents come from the library's
        // own limit.
        vt::write_file("/tmp/curl.answer", "  \"city\": \"Springfield\",\n" + std::string(70000, 'x') + "\n");
        skyrelay_get_time_info(kTimeDoc);
        skyrelay_get_wan_info(kLocationDoc);
        // Both downloads still run; only their results are dropped.
        EXPECT_EQ(2u, curl_calls().size());
        EXPECT_FALSE(vt::file_exists(kTimeDoc));
        EXPECT_FALSE(vt::file_exists(kLocationDoc));
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// Settings and file names go into a shell command: anything but their plain
// form fails the call and runs nothing.
TEST(Downloads, SettingsUnfitForTheCommandLineRunNothing) {
    // 64 characters is one more than the longest value accepted.
    const std::string long_token(64, 'a');
    const struct {
        const char* what;
        // As the cases show, time_refused depends only on the hardware id, and location_refused
        // only on the agent id and claim code.
        std::string agent, claim, hardware;
        bool time_refused, location_refused;
    } cases[] = {
        {"plain values", "agent-1", "C0de.x_y~z", "FSN-0042", false, false},
        {"63 characters", std::string(63, 'a'), std::string(63, 'b'), std::string(63, 'c'), false, false},
        {"no hardware id", "agent-1", "claim-2", "", false, false},
        {"command in the agent id", "a;touch /tmp/pwned", "claim-2", "FSN-0042", false, true},
        {"substitution in the claim code", "agent-1", "$(touch /tmp/pwned)", "FSN-0042", false, true},
        {"back quotes", "agent-1", "`touch /tmp/pwned`", "FSN-0042", false, true},
        {"quote in the agent id", "agent\"-H\"X:1", "claim-2", "FSN-0042", false, true},
        {"colon splits the credentials", "agent:1", "claim-2", "FSN-0042", false, true},
        {"blank", "agent 1", "claim-2", "FSN-0042", false, true},
        {"64 characters may be cut", long_token, "claim-2", "FSN-0042", false, true},
        {"no agent id", "", "claim-2", "FSN-0042", false, true},
        {"no claim code", "agent-1", "", "FSN-0042", false, true},
        {"non-ASCII", "agent-\xc3\xa9", "claim-2", "FSN-0042", false, true},
        {"carriage return", "agent-1\r", "claim-2", "FSN-0042", false, true},
        {"hardware id closing the body", "agent-1", "claim-2", "x\\\"}\";touch /tmp/pwned;\"", true, false},
        {"hardware id with a dollar", "agent-1", "claim-2", "$HOME", true, false},
        {"hardware id of 64", "agent-1", "claim-2", long_token, true, false},
    };
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        Router router;
        for (const auto& c : cases) {
            // With an empty URL, every case uses the production host.
            set_agent_settings(c.agent.c_str(), c.claim.c_str(), "", c.hardware.c_str());
            router.forget_calls();
            std::remove(kTimeDoc);
            std::remove(kLocationDoc);
            int time_rc = 0;
            int location_rc = 0;
            std::string out = printed([&] {
                time_rc = skyrelay_get_time_info(kTimeDoc);
                location_rc = skyrelay_get_wan_info(kLocationDoc);
            });
            EXPECT_EQ(c.time_refused ? -1 : 0, time_rc) << c.what;
            EXPECT_EQ(c.location_refused ? -1 : 0, location_rc) << c.what;
            // Each function that is not refused calls curl exactly once.
            std::size_t want_calls = (c.time_refused ? 0 : 1) + (c.location_refused ? 0 : 1);
            EXPECT_EQ(want_calls, curl_calls().size()) << c.what;
            if (c.time_refused || c.location_refused) {
                EXPECT_NE(std::string::npos, out.find("not fit for the command line, nothing run")) << out;
            }
            // None of the shell fragments in the cases may have run.
            EXPECT_FALSE(vt::file_exists("/tmp/pwned")) << c.what;
        }
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

TEST(Downloads, FileNamesUnfitForTheCommandLineRunNothing) {
    // Each path holds a character the shell treats specially or a line break, or begins with a
    // dash that curl could read as an option.
    const char* const paths[] = {
        "/tmp/a b", "/tmp/$(touch /tmp/pwned)", "/tmp/x;touch /tmp/pwned", "-o/tmp/x", "/tmp/x'y", "/tmp/x\ny",
        "/tmp/x>y"};
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        Router router;
        set_agent_settings("agent-1", "claim-2", "", "FSN-0042");
        for (const char* p : paths) {
            EXPECT_EQ(-1, skyrelay_get_time_info(p)) << p;
            EXPECT_EQ(-1, skyrelay_get_wan_info(p)) << p;
        }
        // 495 characters in all; the expected failure stands for a command that would not fit.
        std::string long_path = "/tmp/" + std::string(490, 'p');
        EXPECT_EQ(-1, skyrelay_get_time_info(long_path.c_str())) << "command would not fit";
        EXPECT_EQ(-1, skyrelay_get_wan_info(long_path.c_str())) << "command would not fit";
        EXPECT_TRUE(curl_calls().empty());
        EXPECT_FALSE(vt::file_exists("/tmp/pwned"));
        // A relative path made of letters, slashes, dots, plus and underscore is accepted and
        // downloaded once.
        EXPECT_EQ(0, skyrelay_get_wan_info("relative/dir.d/loc+1_x"));
        EXPECT_EQ(1u, curl_calls().size());
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// ---- Time zone from a location document already in place ----

std::string stored(const char* key) {
    char buf[64];
    // Gives "<unset>" when syscfg_get fails, so an absent key can be told apart from an empty
    // value.
    return syscfg_get(nullptr, key, buf, sizeof buf) == 0 ? buf : "<unset>";
}

// The document is owned by the test process, so the detection reuses it instead of fetching.
void place_location(int zone_offset) {
    vt::write_file(kLocationDoc, "{\n  \"_type\": \"wanLocation\",\n  \"country\": \"US\",\n  \"zoneOffset\": " +
                                     std::to_string(zone_offset) + ",\n  \"city\": \"Springfield\"\n}\n");
}

// Whole hours give the hour count: 28800/3600 = 8. The half-hour zones +5:30, +9:30 and -3:30 get
// the half hour appended: 19800 gives "55". Other offsets keep whole hours: 20700 (+5:45) gives
// "5" and ±1800 gives "0". Past the ends, 50400 (+14) gives 13 and -45000 (-12:30) gives -12.
TEST(AutoTimeZone, ZoneOffsetsToZoneIndexes) {
    const struct {
        int offset;
        const char* index;
        const char* hours;
        const char* minutes;
    } cases[] = {
        {-18000, "-5", "-5", "0"},   {3600, "1", "1", "0"},       {28800, "8", "8", "0"},      {1800, "0", "0", "0"},
        {-1800, "0", "0", "0"},      {0, "0", "0", "0"},          {-43200, "-12", "-12", "0"}, {50400, "13", "13", "0"},
        {-45000, "-12", "-12", "0"}, {20700, "5", "5", "0"},  // +5:45 has no zone of its own: whole hours
        {19800, "55", "5", "30"},                             // the half-hour zones keep their half hour
        {34200, "95", "9", "30"},    {-12600, "-35", "-3", "30"},
    };
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        Router router;
        // The programs told by a signal; the zone change reaches them by name.
        vt::NamedProcess wifi_scheduler("wifiScheduler"), check_fw("check_fw");
        ASSERT_TRUE(wifi_scheduler.running() && check_fw.running());
        for (const auto& c : cases) {
            // Both settings are cleared, so every case is a change from unset, which is when the
            // notifications are expected.
            syscfg_unset(nullptr, "timeZoneIndex");
            syscfg_unset(nullptr, "time_zone_state");
            place_location(c.offset);
            router.forget_calls();
            int rc = 0;
            std::string out = printed([&] { rc = start_active_autoTimeZone_detect(); });
            EXPECT_EQ(3, rc) << c.offset;
            EXPECT_EQ(c.index, stored("timeZoneIndex")) << c.offset;
            EXPECT_EQ(c.hours, stored("timeZoneOffsetHrs")) << c.offset;
            EXPECT_EQ(c.minutes, stored("timeZoneOffsetMins")) << c.offset;
            EXPECT_EQ("AutoConfigured", stored("time_zone_state")) << c.offset;
            EXPECT_NE(std::string::npos, out.find("wan_info.zoneOffset=" + std::to_string(c.offset) + "!\n")) << out;
            EXPECT_NE(std::string::npos,
                      out.find(std::string("active auto timezone take effect!! new timezone=") + c.index + "!\n"))
                << out;
            // A changed zone restarts the time synchroniser, then the firewall, through the
            // recorded commands.
            EXPECT_EQ(
                (std::vector<std::string>{"systemctl restart systemd-timesyncd", "sysevent set firewall-restart"}),
                router.commands())
                << c.offset;
            EXPECT_GE(wifi_scheduler.usr1_received(), 1) << c.offset;
            EXPECT_GE(check_fw.usr1_received(), 1) << c.offset;
            // The marker file appears alongside the signal to check_fw.
            EXPECT_TRUE(vt::file_exists("/tmp/upgrade_check_fw"));
            // The document in place is used, so curl must not run.
            EXPECT_TRUE(curl_calls().empty()) << "the document in place is used";
        }
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

TEST(AutoTimeZone, UnchangedZoneTellsNobody) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router;
        place_location(-18000);
        // The first call stores the zone. The second, with the same offset, must find nothing to
        // change.
        EXPECT_EQ(3, start_active_autoTimeZone_detect());
        router.forget_calls();
        std::string out = printed([] { EXPECT_EQ(3, start_active_autoTimeZone_detect()); });
        EXPECT_TRUE(router.commands().empty());
        EXPECT_EQ(std::string::npos, out.find("take effect")) << out;
        EXPECT_EQ("-5", stored("timeZoneIndex"));
        // The stored setting survives a reboot.
        EXPECT_NE(std::string::npos, router.committed_store().find("AutoConfigured"));
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

TEST(AutoTimeZone, ZoneChosenByHandIsLeftAlone) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router;
        set_agent_settings("agent-1", "claim-2", "", "FSN-0042");
        syscfg_set(nullptr, "time_zone_state", "ManualConfigured");
        syscfg_set(nullptr, "timeZoneIndex", "8");
        // With the zone chosen by hand, detection returns 1, downloads nothing, and leaves both
        // settings as they were.
        EXPECT_EQ(1, start_active_autoTimeZone_detect());
        EXPECT_TRUE(curl_calls().empty());
        EXPECT_FALSE(vt::file_exists(kLocationDoc));
        EXPECT_EQ("8", stored("timeZoneIndex"));
        EXPECT_EQ("ManualConfigured", stored("time_zone_state"));
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

// In the view the clock cannot be set: the document that said it was goes.
TEST(CloudTime, ClockThatCannotBeSetIsNoSuccess) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router;
        vt::write_file(kTimeDoc,
                       "{\n  \"_type\": \"syncTime\",\n  \"timestamp\": 1784118896,\n  \"zoneOffset\": 0\n}\n");
        // The view must forbid setting the clock; otherwise this test would change the machine's
        // time.
        ASSERT_FALSE(vt::may_set_clock());
        // The document in place is read and its timestamp printed, but setting the clock fails, so
        // the result is -1.
        std::string out = printed([] { EXPECT_EQ(-1, sync_time_from_cloud()); });
        EXPECT_NE(std::string::npos, out.find("sync_info.timestamp=1784118896\n")) << out;
        EXPECT_NE(std::string::npos, out.find("sync_time_from_cloud set time failed\n")) << out;
        // The document behind the failed attempt is removed, and nothing is fetched to replace it.
        EXPECT_FALSE(vt::file_exists(kTimeDoc));
        EXPECT_TRUE(curl_calls().empty());
    });
    if (!ran) GTEST_SKIP() << "no private mount namespace here";
}

}  // namespace
