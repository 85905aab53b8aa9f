// SPDX-License-Identifier: MIT
#include "cycle/self_status.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include <vantorshared.h>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/status_figures.h"
#include "config/settings.h"
#include "cycle/main_cycle.h"
#include "cycle/outbox.h"
#include "cycle/report_categories.h"
#include "cycle/report_groups.h"
#include "outside_files.h"

namespace telvar {

namespace {

// Per-group record that survives from pass to pass. Each status_group_result call overwrites
// result, attempts and last_attempt, while last_published and last_failure keep their old value
// until a result of their kind comes again. rows is emptied by status_document_begins and filled
// by status_category_built, so a later publish credits the categories of the document that was
// built. A retried document keeps the rows of the build it retries, because report_stage does not
// begin a new document while a retry is pending.
struct GroupStatus {
    std::time_t last_attempt = 0;
    GroupResult result = GroupResult::kNone;
    int attempts = 0;
    std::time_t last_published = 0;
    std::time_t last_failure = 0;
    std::vector<std::size_t> rows;  // categories of its latest document
};

// One entry per row of kReportCategories, addressed by row number and not by key. digest is the
// hash of the object the row last printed; it is compared on each build to decide whether
// last_changed moves.
struct CategoryStatus {
    std::time_t last_built = 0;
    std::time_t last_changed = 0;
    std::time_t last_published = 0;
    unsigned long long digest = 0;
};

// User plus system seconds as getrusage reports them, for the process itself and for its
// waited-for children.
struct CpuTimes {
    double self = 0;
    double children = 0;
};

// The whole self-status. The *_mark fields are taken in status_pass_begin and subtracted in
// status_pass_end to give the *_used figures of one pass. wait starts at kPassWaitSeconds, so
// next_try has a wait before any pass has ended.
struct Status {
    std::time_t started = 0;
    unsigned long passes = 0;
    std::time_t pass_start = 0;
    struct timespec pass_mono = {0, 0};
    double pass_duration = 0;
    PassOutcome outcome = PassOutcome::kReported;
    bool pass_ended = false;
    unsigned wait = kPassWaitSeconds;
    CpuTimes cpu_mark, cpu_used;
    unsigned long children_mark = 0, children_used = 0;
    GroupStatus groups[kReportGroupCount];
    std::vector<CategoryStatus> categories;
};

Status g_status;

// For example, {2, 500000} gives 2.5 seconds.
double seconds_of(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

CpuTimes cpu_now() {
    CpuTimes t;
    struct rusage ru;
    // When getrusage fails, the figure stays 0 for that call.
    if (getrusage(RUSAGE_SELF, &ru) == 0) t.self = seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
    if (getrusage(RUSAGE_CHILDREN, &ru) == 0) t.children = seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
    return t;
}

// The vector is empty after start-up and after status_reset, so the first use fills it with
// kReportCategoryCount zeroed entries. Any other size mismatch also zeroes every entry. Callers
// may then index it by any row below kReportCategoryCount.
std::vector<CategoryStatus>& categories() {
    if (g_status.categories.size() != kReportCategoryCount) g_status.categories.assign(kReportCategoryCount, {});
    return g_status.categories;
}

// FNV-1a: enough to tell whether a category's content moved since last built.
unsigned long long digest_of(const char* text) {
    unsigned long long h = 1469598103934665603ull;
    // Each byte is read as unsigned char, so characters above 0x7f hash the same whether plain
    // char is signed or not.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        h ^= *p;
        h *= 1099511628211ull;
    }
    return h;
}

// Rounded to milliseconds, so that the file reads as plain figures.
double rounded(double seconds) { return static_cast<double>(static_cast<long long>(seconds * 1000 + 0.5)) / 1000; }

// A zero time is written as JSON null, so "never" stays apart from a real time. The status
// command's is_time accepts exactly null or a non-negative number.
void add_time(cJSON* obj, const char* key, std::time_t t) {
    if (t != 0) cJSON_AddNumberToObject(obj, key, static_cast<double>(t));
    else cJSON_AddNullToObject(obj, key);
}

// When the group tries its document again, or 0 when it does not.
std::time_t next_try(int group, std::time_t pass_end) {
    const GroupRetry& r = g_group_retry[group];
    // While a fast or late retry is pending, the group tries again in the next pass: the pass end
    // plus the wait that status_pass_end stored.
    if (r.fast_retry_count != 0 || r.late_retry_count != 0) return pass_end + g_status.wait;
    if (r.hold != 0) {
        // A held group waits out its remaining hold waits, counted in kPassWaitSeconds and not in
        // the stored wait. For example, with three hold waits left it is pass_end + 3 *
        // kPassWaitSeconds. When the count has reached or passed kHoldWaits, one wait is still
        // given.
        int waits = kHoldWaits - r.hold_wait_count;
        return pass_end + static_cast<std::time_t>(waits > 0 ? waits : 1) * kPassWaitSeconds;
    }
    return 0;
}

cJSON* outbox_object() {
    // Reads the figures last stored with set_outbox_figures. When the outbox is off, only
    // "enabled": false is written, and the status command prints "outbox: off".
    cJSON* o = cJSON_CreateObject();
    OutboxFigures f = outbox_figures();
    cJSON_AddBoolToObject(o, "enabled", f.enabled);
    if (!f.enabled) return o;
    cJSON_AddNumberToObject(o, "depth", f.depth);
    cJSON_AddNumberToObject(o, "bytes", static_cast<double>(f.bytes));
    add_time(o, "oldest", static_cast<std::time_t>(f.oldest));
    cJSON_AddNumberToObject(o, "dropped", f.dropped);
    return o;
}

}  // namespace

// The status command compares the file's "result" strings with these very names (failing, given
// up), so renaming one changes how existing status files are judged. The return after the switch
// covers a value outside the enum.
const char* group_result_name(GroupResult r) {
    switch (r) {
        case GroupResult::kNone:
            return "not tried";
        case GroupResult::kPublished:
            return "published";
        case GroupResult::kFailed:
            return "failed";
        case GroupResult::kRetrying:
            return "retrying";
        case GroupResult::kGivenUp:
            return "given up";
        case GroupResult::kNothingToSend:
            return "nothing to send";
    }
    return "not tried";
}

// judge_status takes only "reported" and "reporting off" as healthy outcomes, again by these
// names.
const char* pass_outcome_name(PassOutcome o) {
    switch (o) {
        case PassOutcome::kReported:
            return "reported";
        case PassOutcome::kReportingOff:
            return "reporting off";
        case PassOutcome::kNoConnection:
            return "no connection";
    }
    return "reported";
}

void status_daemon_started() { g_status.started = std::time(nullptr); }

// Wall time is stored for the file, and monotonic time for the duration, so a clock step during
// the pass does not distort the duration. If status_pass_end runs without this call, it subtracts
// the previous pass's marks, or zeros.
void status_pass_begin() {
    g_status.pass_start = std::time(nullptr);
    clock_gettime(CLOCK_MONOTONIC, &g_status.pass_mono);
    g_status.cpu_mark = cpu_now();
    g_status.children_mark = children_started();
    clear_left_out();
}

void status_document_begins(int group) {
    // Only the row list is cleared. The per-category times stay, so a category that is not in this
    // document keeps its last build times. A group index out of range is ignored.
    if (group >= 0 && group < kReportGroupCount) g_status.groups[group].rows.clear();
}

void status_category_built(int group, std::size_t row, const cJSON* obj) {
    std::vector<CategoryStatus>& cats = categories();
    if (row >= cats.size() || obj == nullptr) return;
    std::time_t now = std::time(nullptr);
    CategoryStatus& c = cats[row];
    JsonText text(cJSON_PrintUnformatted(obj));
    // The object is hashed in its unformatted print. If printing fails, the digest is 0.
    unsigned long long d = text ? digest_of(text.get()) : 0;
    // last_changed moves on the first build and on any change of digest. For example, identical
    // content built at 100 and at 200 leaves last_changed at 100 while last_built becomes 200.
    if (c.last_built == 0 || d != c.digest) c.last_changed = now;
    c.digest = d;
    c.last_built = now;
    if (group >= 0 && group < kReportGroupCount) g_status.groups[group].rows.push_back(row);
}

void status_group_result(int group, GroupResult result, int attempts) {
    if (group < 0 || group >= kReportGroupCount) return;
    GroupStatus& g = g_status.groups[group];
    std::time_t now = std::time(nullptr);
    g.last_attempt = now;
    g.result = result;
    // Attempts are kept only while retrying; every other result shows 0.
    g.attempts = result == GroupResult::kRetrying ? attempts : 0;
    if (result == GroupResult::kPublished) {
        g.last_published = now;
        std::vector<CategoryStatus>& cats = categories();
        // Each category of the group's latest document is stamped as published, including on a
        // retried publish, since the rows are those of the build being retried.
        for (std::size_t row : g.rows)
            if (row < cats.size()) cats[row].last_published = now;
    } else if (result == GroupResult::kFailed || result == GroupResult::kRetrying || result == GroupResult::kGivenUp) {
        g.last_failure = now;
    }
}

bool status_pass_end(PassOutcome outcome, unsigned wait_seconds) {
    // Figures are refreshed only while the outbox is enabled; otherwise they keep the last stored
    // values.
    if (outbox().enabled()) {
        OutboxCounts c = outbox_counts();
        set_outbox_figures(OutboxFigures{c.enabled, c.depth, c.bytes, c.oldest, c.dropped});
    }
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The nanosecond part may be negative, and the signed sum still comes out right. For example,
    // a start at 10.9 s and an end at 12.1 s give 2 + (-0.8) = 1.2 s.
    g_status.pass_duration = static_cast<double>(end.tv_sec - g_status.pass_mono.tv_sec) +
                             static_cast<double>(end.tv_nsec - g_status.pass_mono.tv_nsec) / 1e9;
    CpuTimes now = cpu_now();
    g_status.cpu_used.self = now.self - g_status.cpu_mark.self;
    g_status.cpu_used.children = now.children - g_status.cpu_mark.children;
    g_status.children_used = children_started() - g_status.children_mark;
    g_status.outcome = outcome;
    g_status.wait = wait_seconds;
    g_status.pass_ended = true;
    // The pass is counted even when the file cannot be written.
    ++g_status.passes;
    // A work directory refused at start-up means no status file at all; this returns false without
    // a log line.
    if (!g_settings.work_dir_ok) return false;
    std::string text = status_text(std::time(nullptr));
    // An empty text means the document could not be built; like a failed replace, it is logged and
    // returns false.
    if (text.empty() || !vs::replace_file(kStatusFile, text.data(), text.size(), 0644)) {
        run_log("%s could not be written\n", kStatusFile);
        return false;
    }
    return true;
}

std::string status_summary() {
    // Only failing groups are appended, for example "pass 12: reported; group 3 retrying".
    std::string line = "pass " + std::to_string(g_status.passes) + ": " + pass_outcome_name(g_status.outcome);
    for (const ReportGroup& rg : kReportGroups) {
        GroupResult r = g_status.groups[rg.index].result;
        if (r == GroupResult::kFailed || r == GroupResult::kRetrying || r == GroupResult::kGivenUp)
            line += "; group " + std::to_string(rg.code) + " " + group_result_name(r);
    }
    return line;
}

// The keys and types written here must stay in step with well_formed and table in the status
// command, which reject or read them by name.
std::string status_text(std::time_t now) {
    JsonPtr doc(cJSON_CreateObject());
    if (!doc) return std::string();
    cJSON* d = doc.get();
    cJSON_AddStringToObject(d, "version", kVersion);
    cJSON_AddNumberToObject(d, "pid", static_cast<double>(getpid()));
    add_time(d, "started", g_status.started);
    cJSON_AddNumberToObject(d, "passes", static_cast<double>(g_status.passes));
    cJSON_AddNumberToObject(d, "passInterval", kPassWaitSeconds);
    cJSON_AddNumberToObject(d, "written", static_cast<double>(now));
    // What --status ages the file by: the wall clock may be stepped meanwhile.
    cJSON_AddNumberToObject(d, "writtenUptime", static_cast<double>(sys_uptime()));

    cJSON* pass = cJSON_AddObjectToObject(d, "lastPass");
    add_time(pass, "start", g_status.pass_start);
    cJSON_AddNumberToObject(pass, "duration", rounded(g_status.pass_duration));
    cJSON_AddStringToObject(pass, "outcome", pass_outcome_name(g_status.outcome));
    cJSON_AddNumberToObject(pass, "wait", g_status.wait);
    cJSON_AddNumberToObject(pass, "childrenStarted", static_cast<double>(g_status.children_used));
    cJSON_AddNumberToObject(pass, "cpuSeconds", rounded(g_status.cpu_used.self));
    cJSON_AddNumberToObject(pass, "childrenCpuSeconds", rounded(g_status.cpu_used.children));

    cJSON* groups = cJSON_AddArrayToObject(d, "groups");
    for (const ReportGroup& rg : kReportGroups) {
        const GroupStatus& g = g_status.groups[rg.index];
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "group", rg.code);
        cJSON_AddStringToObject(o, "result", group_result_name(g.result));
        add_time(o, "lastAttempt", g.last_attempt);
        add_time(o, "lastPublished", g.last_published);
        add_time(o, "lastFailure", g.last_failure);
        // "attempts" appears only for a retrying group. The status command uses its presence to
        // decide whether to print the next try.
        if (g.result == GroupResult::kRetrying) {
            cJSON_AddNumberToObject(o, "attempts", g.attempts);
            add_time(o, "nextTry", next_try(rg.index, now));
        }
        cJSON_AddItemToArray(groups, o);
    }

    cJSON* cats = cJSON_AddArrayToObject(d, "categories");
    std::vector<CategoryStatus>& cs = categories();
    for (std::size_t i = 0; i < kReportCategoryCount; ++i) {
        const char* key = kReportCategories[i].key;
        const char* why = left_out_reason(key);
        // A category that only repeats an earlier row's key adds nothing.
        bool repeated = false;
        // The first row with a given key wins, so the times shown for a shared key are those of
        // its earliest row.
        for (std::size_t j = 0; j < i; ++j) repeated = repeated || std::string(kReportCategories[j].key) == key;
        if (repeated) continue;
        cJSON* o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "name", key);
        // The row's group field is an index into kReportGroups; the file shows that group's code.
        cJSON_AddNumberToObject(o, "group", kReportGroups[kReportCategories[i].group].code);
        add_time(o, "lastBuilt", cs[i].last_built);
        add_time(o, "lastChanged", cs[i].last_changed);
        add_time(o, "lastPublished", cs[i].last_published);
        if (why != nullptr) add_text(o, "leftOut", why);
        cJSON_AddItemToArray(cats, o);
    }
    cJSON_AddItemToObject(d, "outbox", outbox_object());

    // The output is the formatted print with a final newline. An empty string on failure tells
    // status_pass_end that nothing can be written.
    JsonText text(cJSON_Print(d));
    if (!text) return std::string();
    std::string out(text.get());
    out += '\n';
    return out;
}

void status_reset() {
    // Everything returns to its defaults, including the categories vector, which categories()
    // refills on its next use.
    g_status = Status();
    clear_left_out();
    set_outbox_figures(OutboxFigures{false, 0, 0, 0, 0});
}

}  // namespace telvar
