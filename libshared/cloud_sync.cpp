// SPDX-License-Identifier: MIT
// Cloud time and WAN location: the cloud agent's settings, the two downloads
// from the device-location service with curl, the documents they leave in
// /tmp, and the clock and time zone set from them. Programs start from an
// argument vector; no setting passes through a shell.
#include "vantorshared/cloud_sync.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "json_members.h"
#include "outside_files.h"
#include "process_names.h"
#include "raii.h"
#include "run_program.h"
#include "syscfg.h"
#include "vantorshared/calendar.h"
#include "vantorshared/time_text.h"

static_assert(sizeof(skyrelay_sync_info_t) == 40, "type, timestamp and zone offset");
static_assert(offsetof(skyrelay_sync_info_t, timestamp) == 32, "timestamp after the 32-byte type");
static_assert(offsetof(skyrelay_sync_info_t, zoneOffset) == 36, "zone offset last");
static_assert(sizeof(skyrelay_wan_info_t) == 260, "eight texts and the zone offset");
static_assert(offsetof(skyrelay_wan_info_t, timeZone) == 64, "type, country, time zone");
static_assert(offsetof(skyrelay_wan_info_t, zoneOffset) == 96, "zone offset after the time zone");
static_assert(offsetof(skyrelay_wan_info_t, region) == 100, "then region");
static_assert(offsetof(skyrelay_wan_info_t, isp) == 228, "isp last");

namespace {

constexpr const char* kRavxPath = "/usr/bin/ravx";
constexpr const char* kTimeDocument = "/tmp/skyrelay_syncTime";
constexpr const char* kLocationDocument = "/tmp/skyrelay_MAXmind";
constexpr const char* kModel = "KTR50";
constexpr const char* kFirmwareCheckRequest = "/tmp/upgrade_check_fw";

// The largest answer taken: the documents are a few hundred bytes.
constexpr std::size_t kAnswerMax = 64 * 1024;
constexpr const char* kAnswerMaxText = "65536";
// curl's own --max-time is 10 s; this ends it (and all it started) should
// that not work, e.g. a name lookup that never returns.
constexpr int kCurlTimeLimitMs = 20000;

// A document time before this moment is no time (get_timesync_result counts
// the clock as unset up to 2007-11-06 09:01:02 UTC).
constexpr long long kEarliestCloudTime = 1194339662;

constexpr std::size_t kCommandSize = 512;
// A setting is the first line of the database's answer, up to 127 characters.
constexpr std::size_t kSettingLineMax = 127;
constexpr unsigned kLocationAttempts = 6;

// ---- Cloud-agent settings ----

struct AgentSetting {
    unsigned type;
    const char* database_key;  // "ravx -s KEY"
    const char* syscfg_key;    // firmware without the database; null: not kept there
};

const AgentSetting kAgentSettings[] = {
    {SKYRELAY_AGENT_ID, "relagentcfg[0].rel_agent_id", "rel_agent_id"},
    {SKYRELAY_CLAIM_CODE, "relagentcfg[0].rel_agent_claim_code", "rel_agent_claim_code"},
    {SKYRELAY_ADVISOR_URL, "relagentcfg[0].rel_advisor_url", "rel_advisor_url"},
    {SKYRELAY_REGISTERED, "relagentcfg[0].rel_agent_registered", "rel_agent_registered"},
    {SKYRELAY_CLAIMED, "relagentcfg[0].rel_agent_claimed", "rel_agent_claimed"},
    {SKYRELAY_HARDWARE_ID, "general.FSN", nullptr},
};
static_assert(sizeof kAgentSettings / sizeof kAgentSettings[0] == 6, "six setting types");

const AgentSetting* agent_setting(unsigned type) {
    for (const AgentSetting& s : kAgentSettings)
        if (s.type == type) return &s;
    return nullptr;
}

bool path_exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// Reads one setting into dst, never more than len bytes (len > 0); the
// result is the value's length, 0 when there is none.
int readRelagentSetting(unsigned type, void* dst, int len) {
    char* out = static_cast<char*>(dst);
    const AgentSetting* setting = agent_setting(type);
    if (!path_exists(kRavxPath)) {
        std::printf("##### nonCFU version, use relagent nvram  to get skyrelay info #####\n");
        if (setting == nullptr || setting->syscfg_key == nullptr) return 0;
        if (syscfg_init() != 0 || syscfg_get(nullptr, setting->syscfg_key, out, len) != 0) {
            out[0] = '\0';
            return 0;
        }
        return static_cast<int>(strnlen(out, static_cast<std::size_t>(len)));
    }

    std::printf("##### CFU version, use ravx table to get skyrelay info #####\n");
    char command[64] = "";
    std::string value;
    if (setting != nullptr) {
        vs::format_text(command, sizeof command, "ravx -s %s", setting->database_key);
        const char* const argv[] = {"ravx", "-s", setting->database_key, nullptr};
        vs::SpawnIo io;
        io.capture = &value;
        io.capture_max = kSettingLineMax;
        if (vs::run_program(argv, io) < 0) {
            std::perror("error read");
            return 0;
        }
        // The first line, without one line break.
        std::size_t end = value.find('\n');
        if (end != std::string::npos) value.resize(end);
        value.resize(strnlen(value.c_str(), value.size()));
    }
    std::size_t vlen = value.size();

    // A value of len characters or more is cut to len without a terminator:
    // the terminator would be byte len + 1.
    std::size_t room = static_cast<std::size_t>(len);
    std::memcpy(out, value.c_str(), vlen < room ? vlen + 1 : room);
    std::printf("[skyrelay] [%s,%d] command=%s, value=%s, len=%d\n", "getRelagentInformation", __LINE__, command,
                value.c_str(), static_cast<int>(vlen));
    return static_cast<int>(vlen);
}

// A setting read into a buffer one byte larger than what is asked, so that it
// is always terminated. Values of `size` characters or more may have been cut.
template <std::size_t N>
void read_setting(unsigned type, char (&buf)[N]) {
    std::memset(buf, 0, N);
    readRelagentSetting(type, buf, static_cast<int>(N - 1));
}

// ---- Forms of what goes into the command line ----

// URL-safe characters only: no blank, quote, colon, line break or control
// character can reach the request, break its JSON body or split the
// Authorization value.
bool is_token_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool is_token(const char* s, std::size_t min_len, std::size_t max_len) {
    std::size_t n = 0;
    for (; s[n] != '\0'; ++n)
        if (n >= max_len || !is_token_char(static_cast<unsigned char>(s[n]))) return false;
    return n >= min_len;
}

// Agent ids and claim codes: 1 to 63 token characters (64 could be a cut value).
bool is_credential(const char* s) { return is_token(s, 1, 63); }
// The hardware id may be empty (firmware without the configuration database has none).
bool is_hardware_id(const char* s) { return is_token(s, 0, 63); }

// A document path: letters, digits and "/._+-", not starting with "-"
// (curl would take it for an option).
bool is_document_path(const char* p) {
    if (p[0] == '\0' || p[0] == '-') return false;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(p); *c != '\0'; ++c) {
        bool ok = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '/' ||
                  *c == '.' || *c == '_' || *c == '+' || *c == '-';
        if (!ok) return false;
    }
    return true;
}

void refuse(const char* caller, int line, const char* what) {
    std::printf("[%s,%d]%s not fit for the command line, nothing run\n", caller, line, what);
}

// curl's options after the request, as logged: --fail keeps an error page
// from being taken for the document, --max-time bounds a service that accepts
// the request and never answers, --max-filesize a service that never stops.
// The server is verified against the system's CA store (or the bundle that
// CURL_CA_BUNDLE names): the answer sets the clock and the time zone.
constexpr const char* kCurlLimitsText = "--max-filesize 65536 --connect-timeout 3 --max-time 10 --fail";

// ---- Deployments of the device-location service ----

struct Deployment {
    const char* marker;    // in the advisor URL; null: the rest
    const char* endpoint;  // host and path prefix
    bool production;
};

// The first row whose marker the advisor URL contains wins.
const Deployment kDeployments[] = {
    {".dev.", "cloud.dev.vantor-router.example/device-location", false},
    {".qa.", "cloud.qa.vantor-router.example/device-location", false},
    {nullptr, "cloud.vantor-router.example/device-location", true},
};

const Deployment& deployment_for(const char* advisor_url) {
    for (const Deployment& d : kDeployments)
        if (d.marker == nullptr || std::strstr(advisor_url, d.marker) != nullptr) return d;
    return kDeployments[sizeof kDeployments / sizeof kDeployments[0] - 1];
}

// ---- Downloads ----

// What is at a document's path before a fetch.
enum class Existing { kNone, kUsable, kEmpty, kRefused };

// A document counts only when this process's user or root wrote it: /tmp is
// open to every local program, and a file planted there first would set the
// clock and the zone. Anything else (another owner, writable by others, a
// link, a FIFO) is removed so that it is fetched anew; kRefused when it
// cannot be removed.
Existing existing_document(const char* caller, const char* path) {
    struct stat st;
    if (::lstat(path, &st) != 0) return errno == ENOENT ? Existing::kNone : Existing::kRefused;
    vs::UniqueFd fd = vs::open_input_fd(path, vs::kTrusted);
    if (fd && ::fstat(fd.get(), &st) == 0) return st.st_size > 0 ? Existing::kUsable : Existing::kEmpty;
    if (!vs::remove_file_at(path)) {
        std::printf("[%s,%d]%s is not ours and cannot be removed, nothing run\n", caller, __LINE__, path);
        return Existing::kRefused;
    }
    std::printf("[%s,%d]%s was not ours, removed\n", caller, __LINE__, path);
    return Existing::kNone;
}

// curl prints the answer to a capture of ours, capped; the document appears at
// path only whole (written beside it and renamed over it, never through a
// link planted there) once curl succeeded with a non-empty answer that fitted.
// The result is curl's exit status as a shell reports it, -1 when it did not
// run.
int run_download(const char* const argv[], const char* path) {
    std::string answer;
    bool capped = false;
    vs::SpawnIo io;
    io.capture = &answer;
    io.capture_max = kAnswerMax;
    io.output_max = kAnswerMax;
    io.output_capped = &capped;
    io.time_limit_ms = kCurlTimeLimitMs;
    int status = vs::run_program(argv, io);
    if (status == 0 && !capped && !answer.empty() && !vs::replace_file(path, answer.data(), answer.size(), 0644))
        std::printf("[run_download,%d]%s could not be written\n", __LINE__, path);
    return status;
}

// ---- Documents ----

// A document to read: a regular file of ours (see existing_document) with
// something in it, never through a link and never blocking on a FIFO.
vs::UniqueFile open_document(const char* path) {
    if (path == nullptr) return nullptr;
    vs::UniqueFile f = vs::open_input_file(path, vs::kTrusted);
    struct stat st;
    if (!f || ::fstat(::fileno(f.get()), &st) != 0 || st.st_size == 0) return nullptr;
    return f;
}

enum class Kind { kText, kNumber };

// One member of a document: its key and where its value goes.
struct MemberRule {
    const char* key;
    Kind kind;
    std::size_t offset;
};

// Applies the member's value to the rule's field. Text fields take a string,
// or a bare number as it is written; numbers must be bare. A null or anything
// else leaves the field as it is.
bool apply_member(vs::JsonMembers& doc, const MemberRule& rule, char* record, long long* number) {
    if (rule.kind == Kind::kText) return doc.text_value(record + rule.offset, SKYRELAY_TEXT_SIZE);
    long long v = 0;
    if (!doc.number_value(v)) return false;
    *number = v;
    int clamped = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    std::memcpy(record + rule.offset, &clamped, sizeof clamped);
    return true;
}

// Reads the document's members through the rules (a later member of the same
// key wins); false when there is no document. `seen` gets one bit per rule
// applied, `numbers` the full values.
bool read_document(const char* path, const MemberRule* rules, std::size_t count, char* record, std::size_t record_size,
                   unsigned& seen, long long* numbers) {
    vs::UniqueFile f = open_document(path);
    if (!f) return false;
    std::string text(kAnswerMax, '\0');
    text.resize(std::fread(&text[0], 1, text.size(), f.get()));
    std::memset(record, 0, record_size);
    seen = 0;
    // The service's answers are one JSON object, pretty-printed or on one line.
    vs::JsonMembers doc(text);
    std::string_view key;
    while (!doc.at_end()) {
        if (!doc.next_key(key)) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (key != rules[i].key) continue;
            long long number = 0;
            if (apply_member(doc, rules[i], record, &number)) {
                seen |= 1u << i;
                numbers[i] = number;
            }
            break;
        }
    }
    return true;
}

const MemberRule kTimeRules[] = {
    {"_type", Kind::kText, offsetof(skyrelay_sync_info_t, type)},
    {"timestamp", Kind::kNumber, offsetof(skyrelay_sync_info_t, timestamp)},
    {"zoneOffset", Kind::kNumber, offsetof(skyrelay_sync_info_t, zoneOffset)},
};
constexpr std::size_t kTimeRuleCount = sizeof kTimeRules / sizeof kTimeRules[0];
constexpr std::size_t kTimestampRule = 1;

const MemberRule kLocationRules[] = {
    {"_type", Kind::kText, offsetof(skyrelay_wan_info_t, type)},
    {"zoneOffset", Kind::kNumber, offsetof(skyrelay_wan_info_t, zoneOffset)},
    {"timeZone", Kind::kText, offsetof(skyrelay_wan_info_t, timeZone)},
    {"country", Kind::kText, offsetof(skyrelay_wan_info_t, country)},
    {"region", Kind::kText, offsetof(skyrelay_wan_info_t, region)},
    {"city", Kind::kText, offsetof(skyrelay_wan_info_t, city)},
    {"zip", Kind::kText, offsetof(skyrelay_wan_info_t, zip)},
    {"ip", Kind::kText, offsetof(skyrelay_wan_info_t, ip)},
    {"isp", Kind::kText, offsetof(skyrelay_wan_info_t, isp)},
};
constexpr std::size_t kLocationRuleCount = sizeof kLocationRules / sizeof kLocationRules[0];
constexpr std::size_t kZoneOffsetRule = 1;

struct TimeDocument {
    skyrelay_sync_info_t record;
    unsigned seen;
    long long numbers[kTimeRuleCount];
};

struct LocationDocument {
    skyrelay_wan_info_t record;
    unsigned seen;
    long long numbers[kLocationRuleCount];
};

bool read_time_document(const char* path, TimeDocument& doc) {
    return read_document(path, kTimeRules, kTimeRuleCount, reinterpret_cast<char*>(&doc.record), sizeof doc.record,
                         doc.seen, doc.numbers);
}

bool read_location_document(const char* path, LocationDocument& doc) {
    return read_document(path, kLocationRules, kLocationRuleCount, reinterpret_cast<char*>(&doc.record),
                         sizeof doc.record, doc.seen, doc.numbers);
}

// ---- Time zone ----

// Hours east of UTC as the zone index wants them: whole hours toward zero,
// except the three half-hour zones of the router's zone menu, which keep
// their half hour ("+5" would put them in the neighbouring zone).
void zone_text(int offset, char (&text)[16]) {
    switch (offset) {
        case -12600:
            vs::copy_text(text, "-3.5");
            return;
        case 19800:
            vs::copy_text(text, "+5.5");
            return;
        case 34200:
            vs::copy_text(text, "+9.5");
            return;
        default:
            break;
    }
    int hours = offset / 3600;
    if (hours >= 1) vs::format_text(text, sizeof text, "+%d", hours);
    else vs::format_text(text, sizeof text, "%d", hours);
}

// What follows a changed time zone: the NTP client, the firewall, and the
// programs that schedule by local time (the firmware check is asked to look
// again through its request file). Each copes with the change on its own.
void tell_about_new_zone() {
    const char* const timesyncd[] = {"systemctl", "restart", "systemd-timesyncd", nullptr};
    const char* const firewall[] = {"sysevent", "set", "firewall-restart", nullptr};
    vs::run_program(timesyncd);
    vs::run_program(firewall);
    vs::killall("wifiScheduler", SIGUSR1);
    vs::UniqueFd request(vs::open_output_file(kFirmwareCheckRequest, true));
    if (request) ::futimens(request.get(), nullptr);
    vs::killall("check_fw", SIGUSR1);
}

}  // namespace

extern "C" {

VANTOR_API int getRelagentInformation(int type, char* dst, int len) {
    if (dst == nullptr || len <= 0) return type;
    return readRelagentSetting(static_cast<unsigned>(type), dst, len);
}

VANTOR_API int skyrelay_get_time_info(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    Existing existing = existing_document("skyrelay_get_time_info", path);
    if (existing == Existing::kRefused) return -1;
    if (existing != Existing::kNone) return 0;

    char agent_id[65];
    char claim_code[65];
    char advisor_url[257];
    char hardware_id[65];
    read_setting(SKYRELAY_AGENT_ID, agent_id);
    read_setting(SKYRELAY_CLAIM_CODE, claim_code);
    read_setting(SKYRELAY_ADVISOR_URL, advisor_url);
    read_setting(SKYRELAY_HARDWARE_ID, hardware_id);

    if (!is_hardware_id(hardware_id)) {
        refuse("skyrelay_get_time_info", __LINE__, "hardware id");
        return -1;
    }
    if (!is_document_path(path)) {
        refuse("skyrelay_get_time_info", __LINE__, "file name");
        return -1;
    }
    const Deployment& d = deployment_for(advisor_url);
    char url[kCommandSize];
    char body[kCommandSize];
    vs::format_text(url, sizeof url, "https://%s/syncTime", d.endpoint);
    vs::format_text(body, sizeof body, "{ \"hardwareId\": \"%s\", \"model\": \"%s\"}", hardware_id, kModel);
    // Logged as the shell would take it; production's line has two blanks after the body.
    char command[kCommandSize];
    if (!vs::format_text(command, sizeof command,
                         "curl -s -X POST %s -H \"content-type: application/json\" -d \"{ \\\"hardwareId\\\": "
                         "\\\"%s\\\", \\\"model\\\": \\\"%s\\\"}\"%s%s > %s",
                         url, hardware_id, kModel, d.production ? "  " : " ", kCurlLimitsText, path)) {
        refuse("skyrelay_get_time_info", __LINE__, "file name");
        return -1;
    }
    std::printf("[%s,%d]command:%s\n", "skyrelay_get_time_info", __LINE__, command);
    // -s: curl's messages go nowhere, as they always did for this request.
    const char* const argv[] = {"curl",
                                "-s",
                                "-X",
                                "POST",
                                url,
                                "-H",
                                "content-type: application/json",
                                "-d",
                                body,
                                "--max-filesize",
                                kAnswerMaxText,
                                "--connect-timeout",
                                "3",
                                "--max-time",
                                "10",
                                "--fail",
                                nullptr};
    return run_download(argv, path);
}

VANTOR_API int skyrelay_parsesyncTimeInformation(skyrelay_sync_info_t* out, const char* path) {
    if (out == nullptr) return 0;
    TimeDocument doc;
    if (!read_time_document(path, doc)) return 0;
    *out = doc.record;
    return 1;
}

VANTOR_API int sync_time_from_cloud(void) {
    skyrelay_get_time_info(kTimeDocument);
    TimeDocument doc;
    // A document without a plausible time (an error page, a cut answer) would
    // set the clock to 1970: it counts as no document.
    bool usable = read_time_document(kTimeDocument, doc) && (doc.seen & (1u << kTimestampRule)) != 0 &&
                  doc.numbers[kTimestampRule] > kEarliestCloudTime;
    if (!usable) {
        std::printf("sync_time_from_cloud get time info failed\n");
        ::unlink(kTimeDocument);
        return -1;
    }
    long long timestamp = doc.numbers[kTimestampRule];
    std::printf("sync_info.zoneOffset=%d!\n", doc.record.zoneOffset);
    std::printf("sync_info.timestamp=%lld\n", timestamp);
    struct timeval tv {};
    tv.tv_sec = static_cast<time_t>(timestamp);
    // The document marks the clock as set from the cloud: it goes when the
    // clock could not be set (a time_t too narrow for it, no permission).
    if (static_cast<long long>(tv.tv_sec) != timestamp || ::settimeofday(&tv, nullptr) != 0) {
        std::printf("sync_time_from_cloud set time failed\n");
        ::unlink(kTimeDocument);
        return -1;
    }
    return 1;
}

VANTOR_API int skyrelay_get_wan_info(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    Existing existing = existing_document("skyrelay_get_wan_info", path);
    if (existing == Existing::kRefused) return -1;
    if (existing == Existing::kUsable) return 0;

    char agent_id[65];
    char claim_code[65];
    char advisor_url[257];
    read_setting(SKYRELAY_AGENT_ID, agent_id);
    read_setting(SKYRELAY_CLAIM_CODE, claim_code);
    read_setting(SKYRELAY_ADVISOR_URL, advisor_url);

    if (!is_credential(agent_id)) {
        refuse("skyrelay_get_wan_info", __LINE__, "agent id");
        return -1;
    }
    if (!is_credential(claim_code)) {
        refuse("skyrelay_get_wan_info", __LINE__, "claim code");
        return -1;
    }
    if (!is_document_path(path)) {
        refuse("skyrelay_get_wan_info", __LINE__, "file name");
        return -1;
    }
    const Deployment& d = deployment_for(advisor_url);
    char url[kCommandSize];
    char authorization[160];
    vs::format_text(url, sizeof url, "https://%s/resolve", d.endpoint);
    vs::format_text(authorization, sizeof authorization, "Authorization:%s:%s", agent_id, claim_code);
    char command[kCommandSize];
    if (!vs::format_text(command, sizeof command,
                         "curl -X GET %s -H \"content-type: application/json\" -H \"%s\" %s > %s", url, authorization,
                         kCurlLimitsText, path)) {
        refuse("skyrelay_get_wan_info", __LINE__, "file name");
        return -1;
    }
    std::printf("[%s,%d]command:%s\n", "skyrelay_get_wan_info", __LINE__, command);
    const char* const argv[] = {"curl",
                                "-X",
                                "GET",
                                url,
                                "-H",
                                "content-type: application/json",
                                "-H",
                                authorization,
                                "--max-filesize",
                                kAnswerMaxText,
                                "--connect-timeout",
                                "3",
                                "--max-time",
                                "10",
                                "--fail",
                                nullptr};
    return run_download(argv, path);
}

VANTOR_API int skyrelay_parseWANInformation(skyrelay_wan_info_t* out, const char* path) {
    if (out == nullptr) return 0;
    LocationDocument doc;
    if (!read_location_document(path, doc)) return 0;
    *out = doc.record;
    return 1;
}

VANTOR_API int start_active_autoTimeZone_detect(void) {
    // An unusable store leaves the flag set: nothing is changed then.
    unsigned int manual = 1;
    if (syscfg_init() == 0) syscfg_is_match(nullptr, "time_zone_state", "ManualConfigured", &manual);
    if (manual == 1) return 1;

    skyrelay_get_wan_info(kLocationDocument);
    LocationDocument doc;
    bool found = false;
    for (unsigned n = 1; n <= kLocationAttempts; ++n) {
        if (read_location_document(kLocationDocument, doc)) {
            if ((doc.seen & (1u << kZoneOffsetRule)) != 0) {
                found = true;
                break;
            }
            // A document without the offset is no location; drop it so that
            // the next fetch replaces it.
            ::unlink(kLocationDocument);
        }
        ::sleep(n);
        std::printf("parse skyrelay Wan Info failed! filename=%s!give it a try.....\n", kLocationDocument);
        skyrelay_get_wan_info(kLocationDocument);
    }
    if (!found) {
        std::printf("parse skyrelay Wan Info failed! filename=%s!\n", kLocationDocument);
        return 2;
    }

    std::printf("wan_info.zoneOffset=%d!\n", doc.record.zoneOffset);
    char zone[16];
    zone_text(doc.record.zoneOffset, zone);
    int changed = set_timezone_to_nvram(zone);
    syscfg_set(nullptr, "time_zone_state", "AutoConfigured");
    syscfg_commit();
    if (changed == 0) return 3;

    sys_set_timezone_offset();
    tell_about_new_zone();
    std::printf("active auto timezone take effect!! new timezone=%s!\n", zone);
    return 3;
}

}  // extern "C"
