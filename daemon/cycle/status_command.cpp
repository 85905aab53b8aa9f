// SPDX-License-Identifier: MIT
#include "cycle/status_command.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <cjson/cJSON.h>
#include <vantorshared.h>

#include "base/json_doc.h"
#include "base/paths.h"
#include "bounded_copy.h"
#include "cycle/self_status.h"
#include "outside_files.h"
#include "process_names.h"

namespace telvar {

namespace {

// Far above what the daemon writes; a bigger file is not its.
constexpr std::size_t kMaxStatusBytes = 256 * 1024;

const cJSON* member(const cJSON* obj, const char* key) { return cJSON_GetObjectItemCaseSensitive(obj, key); }

// Matches what add_time writes: null for "never", or a non-negative number.
bool is_time(const cJSON* v) { return cJSON_IsNull(v) || (cJSON_IsNumber(v) && v->valuedouble >= 0); }

// The members the command reads, with their types; the file is untrusted.
bool well_formed(const cJSON* d) {
    // Only members whose type the command depends on are required. Optional figures such as
    // duration parts, attempts or nextTry pass through number() and time_text, which fall back to
    // 0 and "-".
    if (!cJSON_IsObject(d) || !cJSON_IsString(member(d, "version")) || !cJSON_IsNumber(member(d, "pid")) ||
        !cJSON_IsNumber(member(d, "passes")) || !is_time(member(d, "started")) || !cJSON_IsNumber(member(d, "written")))
        return false;
    const cJSON* pass = member(d, "lastPass");
    if (!cJSON_IsObject(pass) || !is_time(member(pass, "start")) || !cJSON_IsNumber(member(pass, "duration")) ||
        !cJSON_IsString(member(pass, "outcome")))
        return false;
    const cJSON* groups = member(d, "groups");
    if (!cJSON_IsArray(groups)) return false;
    const cJSON* g;
    cJSON_ArrayForEach(g, groups) {
        // An element that is not an object has no members, so it fails here.
        if (!cJSON_IsNumber(member(g, "group")) || !cJSON_IsString(member(g, "result"))) return false;
    }
    const cJSON* cats = member(d, "categories");
    if (!cJSON_IsArray(cats)) return false;
    cJSON_ArrayForEach(g, cats) {
        if (!cJSON_IsString(member(g, "name"))) return false;
    }
    const cJSON* outbox = member(d, "outbox");
    return cJSON_IsObject(outbox) && cJSON_IsBool(member(outbox, "enabled"));
}

std::string time_text(const cJSON* v) {
    // Times are shown in UTC. A non-number, or a time gmtime_r cannot convert, is shown as "-".
    if (!cJSON_IsNumber(v)) return "-";
    std::time_t t = static_cast<std::time_t>(v->valuedouble);
    struct tm tm;
    char buf[32];
    if (gmtime_r(&t, &tm) == nullptr || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) return "-";
    return buf;
}

// An absent or non-numeric member counts as 0.
double number(const cJSON* v) { return cJSON_IsNumber(v) ? v->valuedouble : 0; }

// Text from the file, cut and with control characters blanked, so that it
// cannot steer the terminal.
std::string shown(const cJSON* v, std::size_t max = 60) {
    std::string out;
    const char* s = cJSON_IsString(v) ? v->valuestring : "";
    // Bytes below 0x20 and 0x7f become spaces, bytes above 0x7f are kept, and the text stops after
    // max characters (60 by default).
    for (; *s != '\0' && out.size() < max; ++s) out += (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f) ? ' ' : *s;
    return out;
}

// The format attribute lets the compiler check each call's arguments against its format.
void add_line(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add_line(std::string& out, const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vs::vformat_text(line, sizeof line, fmt, ap);
    va_end(ap);
    out += line;
    out += '\n';
}

bool failing(const std::string& result) {
    return result == group_result_name(GroupResult::kFailed) || result == group_result_name(GroupResult::kRetrying) ||
           result == group_result_name(GroupResult::kGivenUp);
}

std::string table(const cJSON* d, long age) {
    std::string out;
    const cJSON* pass = member(d, "lastPass");
    add_line(out, "telvar %s, pid %.0f, started %s UTC, %.0f passes", shown(member(d, "version"), 20).c_str(),
             number(member(d, "pid")), time_text(member(d, "started")).c_str(), number(member(d, "passes")));
    add_line(out, "last pass  %s UTC, %.1f s, %s; %.0f programs, CPU %.2f s (programs %.2f s); written %ld s ago",
             time_text(member(pass, "start")).c_str(), number(member(pass, "duration")),
             shown(member(pass, "outcome"), 20).c_str(), number(member(pass, "childrenStarted")),
             number(member(pass, "cpuSeconds")), number(member(pass, "childrenCpuSeconds")), age);

    add_line(out, "%s", "");
    add_line(out, "%-6s %-16s %-20s %-20s %s", "group", "result", "last attempt", "last published", "next try");
    const cJSON* g;
    cJSON_ArrayForEach(g, member(d, "groups")) {
        std::string result = shown(member(g, "result"), 16);
        std::string next = "-";
        // A numeric "attempts" marks a retrying group, since status_text writes it only then.
        if (cJSON_IsNumber(member(g, "attempts")))
            next = time_text(member(g, "nextTry")) + " (" +
                   std::to_string(static_cast<long>(number(member(g, "attempts")))) + " failed)";
        add_line(out, "%-6.0f %-16s %-20s %-20s %s", number(member(g, "group")), result.c_str(),
                 time_text(member(g, "lastAttempt")).c_str(), time_text(member(g, "lastPublished")).c_str(),
                 next.c_str());
    }

    // Late: built but not out since; left out: its source could not be read.
    std::string late, left;
    cJSON_ArrayForEach(g, member(d, "categories")) {
        double built = number(member(g, "lastBuilt")), published = number(member(g, "lastPublished"));
        // A category is late when it was built after its last publication, which includes one
        // never published (published 0). For example, built 1000 and published 900 makes it late.
        if (built > 0 && published < built) late += (late.empty() ? "" : ", ") + shown(member(g, "name"), 40);
        if (cJSON_IsString(member(g, "leftOut")))
            left += "\n  " + shown(member(g, "name"), 40) + ": " + shown(member(g, "leftOut"), 120);
    }
    add_line(out, "%s", "");
    add_line(out, "late:      %s", late.empty() ? "none" : late.c_str());
    add_line(out, "left out:  %s", left.empty() ? "none" : left.c_str());
    const cJSON* outbox = member(d, "outbox");
    std::string dropped;
    cJSON_ArrayForEach(g, member(d, "groups")) {
        // Groups given up have their document dropped; they are listed here apart from the outbox
        // figures.
        if (shown(member(g, "result")) == group_result_name(GroupResult::kGivenUp))
            dropped += std::string(dropped.empty() ? "" : ", ") + "group " +
                       std::to_string(static_cast<long>(number(member(g, "group")))) + " given up";
    }
    if (cJSON_IsTrue(member(outbox, "enabled")))
        add_line(out, "outbox:    %.0f waiting, %.0f bytes, oldest %s UTC, %.0f dropped",
                 number(member(outbox, "depth")), number(member(outbox, "bytes")),
                 time_text(member(outbox, "oldest")).c_str(), number(member(outbox, "dropped")));
    else add_line(out, "outbox:    off");
    add_line(out, "dropped:   %s", dropped.empty() ? "none" : dropped.c_str());
    return out;
}

// The pid a trusted pid file names, or 0.
long pid_in(const std::string& path) {
    std::string text;
    // At most 32 bytes are read. strtol skips leading space and ignores trailing text, so "1234\n"
    // gives 1234, while "" or "abc" gives 0.
    if (!vs::read_file_capped(path.c_str(), text, 32, vs::kTrusted)) return 0;
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || pid <= 0 || pid > 0x3fffffff) return 0;
    return pid;
}

}  // namespace

// The checks run in a fixed order: parse, build the report, running daemon, matching pid, age,
// failing groups, pass outcome. The first problem found ends the judgement. The report stays empty
// only when the text is not a status document.
StatusVerdict judge_status(const std::string& text, std::time_t now, long pid_file_pid, bool daemon_running,
                           long uptime_now) {
    StatusVerdict v;
    JsonPtr doc(cJSON_ParseWithLength(text.data(), text.size()));
    if (!doc || !well_formed(doc.get())) {
        v.problem = "the status file is not a status document";
        return v;
    }
    const cJSON* d = doc.get();
    // Aged by the router's uptime where the file gives it: a step of the wall
    // clock since it was written (the clock set at boot, or set back) must
    // not make a live daemon look stuck. Otherwise by the daemon's own wall
    // clock, the one "now" comes from: the file system's time of the file
    // need not be (a simulated router's is not).
    const cJSON* written_uptime = member(d, "writtenUptime");
    long age = 0;
    // For example, a file written at uptime 5000 read at uptime 5040 is 40 s old. An uptime below
    // the written one, as after a reboot, or a missing value falls back to the wall clock.
    if (uptime_now >= 0 && cJSON_IsNumber(written_uptime) && written_uptime->valuedouble >= 0 &&
        written_uptime->valuedouble <= static_cast<double>(uptime_now))
        age = uptime_now - static_cast<long>(written_uptime->valuedouble);
    else age = static_cast<long>(now - static_cast<std::time_t>(number(member(d, "written"))));
    v.report = table(d, age);
    if (pid_file_pid == 0 || !daemon_running) {
        v.problem = "no running telvar";
        return v;
    }
    if (static_cast<long>(number(member(d, "pid"))) != pid_file_pid) {
        v.problem = "the status is from another telvar than the running one";
        return v;
    }
    // The age is limited in both directions, so a file dated far ahead of now also counts as
    // stuck.
    if (age > kStatusMaxAgeSeconds || age < -kStatusMaxAgeSeconds) {
        v.problem = "the status is " + std::to_string(age) + " s old: the daemon seems stuck";
        return v;
    }
    std::string outcome = shown(member(member(d, "lastPass"), "outcome"));
    const cJSON* g;
    // The first failing group decides the problem, and groups are checked before the pass outcome.
    cJSON_ArrayForEach(g, member(d, "groups")) {
        std::string result = shown(member(g, "result"));
        if (failing(result)) {
            v.exit_status = kStatusFailing;
            v.problem = "group " + std::to_string(static_cast<long>(number(member(g, "group")))) + " " + result;
            return v;
        }
    }
    // "no connection", or any text the daemon does not write, makes the status failing.
    if (outcome != pass_outcome_name(PassOutcome::kReported) &&
        outcome != pass_outcome_name(PassOutcome::kReportingOff)) {
        v.exit_status = kStatusFailing;
        v.problem = "the last pass ended with " + outcome;
        return v;
    }
    v.exit_status = kStatusHealthy;
    return v;
}

int status_command(bool json) {
    // For tests only: another root for both files; the daemon's own paths stay fixed.
    const char* root = std::getenv("TELVAR_STATUS_ROOT");
    std::string prefix = root != nullptr ? root : "";
    std::string status_path = prefix + kStatusFile, pid_path = prefix + kPidFile;

    // The size is taken with fstat on the descriptor already open, so it belongs to the file that
    // is actually read.
    vs::UniqueFd fd = vs::open_input_fd(status_path.c_str(), vs::kTrusted);
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) {
        std::fprintf(stderr, "telvar: no usable status at %s (%s)\n", status_path.c_str(), std::strerror(errno));
        return kStatusNotRunning;
    }
    // The size is capped before the buffer of that size is allocated.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxStatusBytes) {
        std::fprintf(stderr, "telvar: %s is too large for a status file\n", status_path.c_str());
        return kStatusNotRunning;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    // The text is cut to the bytes actually read, so a short read shrinks it rather than leaving
    // zero bytes in it.
    text.resize(vs::read_fd_fully(fd.get(), &text[0], text.size()));

    long pid = pid_in(pid_path);
    // A pid counts only when a process with it also seems to be telvar.
    bool running = pid != 0 && vs::seems_to_run(static_cast<pid_t>(pid), "telvar");
    StatusVerdict v = judge_status(text, std::time(nullptr), pid, running, sys_uptime());
    // An empty report means the file could not be judged at all, so only the problem goes to
    // stderr.
    if (v.report.empty()) {
        std::fprintf(stderr, "telvar: %s: %s\n", status_path.c_str(), v.problem.c_str());
        return v.exit_status;
    }
    // With json, the file is copied unchanged and any problem goes to stderr, so stdout holds only
    // the document.
    if (json) std::fwrite(text.data(), 1, text.size(), stdout);
    else std::fputs(v.report.c_str(), stdout);
    if (!v.problem.empty())
        std::fprintf(json ? stderr : stdout, "%s%s\n", json ? "telvar: " : "\nproblem:   ", v.problem.c_str());
    std::fflush(stdout);
    return v.exit_status;
}

}  // namespace telvar
