// SPDX-License-Identifier: MIT
#include "cycle/publish.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/commands.h"
#include "base/log.h"
#include "base/own_files.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/envelope.h"
#include "cycle/outbox.h"
#include "raii.h"
#include "syscfg.h"

namespace telvar {

namespace {

// Failures a retry stage takes before it ends. For IoT, the fourth fast failure starts the hold
// stage, and the fourth failure in hold gives the document up. For MCS, the fourth failure gives
// it up.
constexpr int kGiveUpCount = 4;
// Only this much of the publisher log is read and searched for deciding lines.
constexpr std::size_t kMaxPublisherLog = 64 * 1024;

// A failed read counts as no match, so an unset key is never equal to any value.
bool store_is(const char* key, const char* value) {
    char buf[64];
    return syscfg_get(nullptr, key, buf, sizeof buf) == 0 && std::strcmp(buf, value) == 0;
}

// A missing or empty count starts from 0, so the first failure stores "1". Text that strtol cannot
// read also counts as 0.
void bump_retry_counter() {
    char buf[32] = "";
    long count = 0;
    if (syscfg_get(nullptr, "awsiot_retry_count", buf, sizeof buf) == 0 && buf[0] != '\0')
        count = std::strtol(buf, nullptr, 10);
    if (count < LONG_MAX) ++count;  // a planted huge count must not overflow
    vs::format_text(buf, sizeof buf, "%ld", count);
    syscfg_set(nullptr, "awsiot_retry_count", buf);
}

// Runs only when telvar_backup is exactly "1". The cmd text is only shown on the console; the copy
// itself is made by cat_into_own_file. If cmd or the target path does not fit, no copy is made.
void backup_copy(const char* file_model) {
    char backup[64];
    if (syscfg_get(nullptr, "telvar_backup", backup, sizeof backup) != 0 || std::strcmp(backup, "1") != 0) return;
    // Backups go to the analytics folder whatever -c says.
    const char* stamp = envelope_backup_time();
    console("backup JSON file ==> %s//aws_%s.json_%s\n", kAnalyticsDir, file_model, stamp);
    char cmd[512];
    if (!vs::format_text(cmd, sizeof cmd, "cp %s/aws_%s.json %s/aws_%s.json_%s", kWorkDir, file_model, kAnalyticsDir,
                         file_model, stamp))
        return;
    console("%s\n", cmd);
    // Copied without following a link at the target, and only into a folder of ours.
    if (!prepare_own_directory(kAnalyticsDir, false)) {
        console("%s refused: a link, no directory or not ours\n", kAnalyticsDir);
        return;
    }
    char from[160], to[300];
    vs::format_text(from, sizeof from, "%s/aws_%s.json", kWorkDir, file_model);
    if (!vs::format_text(to, sizeof to, "%s/aws_%s.json_%s", kAnalyticsDir, file_model, stamp)) return;
    cat_into_own_file(from, to);
}

// Publishers are run only from a directory of ours (or root's) that no one
// else may write into.
bool publisher_dir_usable(const char* dir) {
    // stat follows a link, so the checks apply to what dir points at: a directory owned by the
    // effective user or root, with no write bit for others.
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) &&
           (st.st_mode & S_IWOTH) == 0;
}

// A publisher waits for the broker and retries on its own: it gets longer
// than a tool that only reads the router.
constexpr int kPublisherTimeLimitMs = 120 * 1000;

// Runs what the command line of the method says, without a shell; the
// status as the shell gives it (127 not found, 126 not executable, 128 + N
// killed), or -1 when nothing could run.
int run_publisher(ReportMethod method, const char* dir, const char* client_id, const char* document, int group,
                  int stage_option) {
    // group_text is used only by mcs_publish and stage_text only by awsiotpub.
    char group_text[16], stage_text[16], program[300];
    vs::format_text(group_text, sizeof group_text, "%d", group);
    vs::format_text(stage_text, sizeof stage_text, "%d", stage_option);
    vs::SpawnIo io;
    io.time_limit_ms = kPublisherTimeLimitMs;
    // Checked before the directory, so the console method works without a usable publisher
    // directory. Its status is 0 when the document was printed and 1 otherwise.
    if (method == ReportMethod::kNone) return cat_to_console(document) ? 0 : 1;
    if (!publisher_dir_usable(dir)) {
        console("publisher directory %s refused: not ours or open to others\n", dir);
        return -1;
    }
    if (method == ReportMethod::kIoT) {
        if (!vs::format_text(program, sizeof program, "%s/awsiotpub", dir)) return -1;
        const char* const argv[] = {program, "-i",         client_id, "-f",       document,
                                    "-t",    "analytics/", "-o",      stage_text, nullptr};
        const char* const env[] = {"LD_LIBRARY_PATH=/usr/share", nullptr};
        io.env = env;
        // awsiotpub's standard output becomes the publisher log that publish_outcome reads later.
        io.stdout_path = kPublisherLog;
        return telvar::run_logged(argv, io);
    }
    // mcs_publish writes the log itself: it finds an empty regular file of ours there.
    if (!write_own_file(kPublisherLog, "")) return -1;
    if (!vs::format_text(program, sizeof program, "%s/mcs_publish", dir)) return -1;
    const char* const argv[] = {program, "-g", group_text, "-f", kPublisherLog, nullptr};
    return telvar::run_logged(argv, io);
}

// The publisher's output on the console.
void show_publisher_log() { cat_to_console(kPublisherLog); }

// Per group: its numbered document went out to no one yet.
bool g_unsent[kReportGroupCount];
// A publication succeeded since the outbox last sent: the way out is open.
bool g_way_out_open = false;
constexpr std::size_t kMaxKeptDocument = 1024 * 1024;

// The unsent flag is cleared first, so the document counts as handled even when the outbox is off
// or the file is empty, unreadable or refused. A later keep_unsent_document therefore cannot keep
// it a second time.
void keep_group_document(const char* file_model, const ReportGroup& group) {
    g_unsent[group.index] = false;
    if (!outbox().enabled()) return;
    char path[160];
    vs::format_text(path, sizeof path, "%s/aws_%s_%d.json", kWorkDir, file_model, group.code);
    std::string text;
    if (read_file_capped(path, text, kMaxKeptDocument) && !text.empty())
        outbox().keep(group.code, text, static_cast<long long>(std::time(nullptr)));
}

// The outcome of the publisher's run of a kept document; the retry state is
// left alone, the document is not the group's.
bool send_kept(const dev_info* info, const char* file_model, int code, const char* kept) {
    // A false result ends the outbox round in Outbox::resend, so an unknown code, the console
    // method or telvar_no_publish stops resending for this pass. IoT sends the kept file's own
    // path.
    ReportMethod method = report_method_of(g_policy.report_method);
    const ReportGroup* group = report_group(code);
    if (method == ReportMethod::kNone || group == nullptr) return false;
    if (store_is("telvar_no_publish", "1")) return false;
    const char* document = kept;
    char group_file[160];
    if (method == ReportMethod::kMcs) {
        // mcs_publish takes the group's numbered file: lend it only while the
        // group has nothing of its own waiting there.
        const GroupRetry& r = g_group_retry[group->index];
        if (g_unsent[group->index] || r.fast_retry_count != 0 || r.late_retry_count != 0 || r.hold != 0) return false;
        vs::format_text(group_file, sizeof group_file, "%s/aws_%s_%d.json", kWorkDir, file_model, code);
        // If the kept text cannot be copied into the group file, nothing is run.
        if (!copy_to_own_file(kept, group_file, kMaxKeptDocument)) return false;
        document = group_file;
    }
    int status = run_publisher(method, g_settings.publisher_dir, info->dev_mac, document, code,
                               g_settings.publisher_stage_option);
    // Uses the same test as publish_group: a negative status, 126, 127 or a status after a kill
    // (128 + N) means the publisher never ran. For MCS, a log with no failure line counts as sent.
    if (status < 0 || status >= 126) return false;
    std::string text;
    read_file_capped(kPublisherLog, text, kMaxPublisherLog);
    return publish_outcome(method, text.c_str()) == PublishOutcome::kSuccess;
}

}  // namespace

// The match is exact and case-sensitive; null or any other text gives the console method.
ReportMethod report_method_of(const char* text) {
    if (text != nullptr && std::strcmp(text, "IoT") == 0) return ReportMethod::kIoT;
    if (text != nullptr && std::strcmp(text, "MCS") == 0) return ReportMethod::kMcs;
    return ReportMethod::kNone;
}

// The command text is only written to the run log by publish_group; run_publisher runs the program
// without a shell. When the text does not fit, publish_group runs nothing. The console method
// falls through to the cat line.
bool publisher_command(ReportMethod method, const char* publisher_dir, const char* client_id, const char* model,
                       int group, int stage_option, char* out, std::size_t size) {
    // The directory comes from the command line: quoted unless it is a plain path.
    char dir[300];
    if (!shell_word(publisher_dir, dir, sizeof dir)) return false;
    switch (method) {
        case ReportMethod::kIoT:
            return vs::format_text(out, size,
                                   "LD_LIBRARY_PATH=/usr/share %s/awsiotpub -i %s -f %s/aws_%s_%d.json "
                                   "-t \"analytics/\" -o %d >%s",
                                   dir, client_id, kWorkDir, model, group, stage_option, kPublisherLog);
        case ReportMethod::kMcs:
            return vs::format_text(out, size, "%s/%s -g %d -f %s", dir, "mcs_publish", group, kPublisherLog);
        case ReportMethod::kNone:
            break;
    }
    return vs::format_text(out, size, "cat %s/aws_%s_%d.json", kWorkDir, model, group);
}

// For IoT, "ERROR" is tested first, so a line holding both markers counts as a failure. An MCS
// line can only tell failure.
PublishOutcome outcome_of_line(ReportMethod method, const char* line) {
    if (line == nullptr) return PublishOutcome::kUnknown;
    if (method == ReportMethod::kIoT) {
        if (std::strstr(line, "ERROR") != nullptr) return PublishOutcome::kFailure;
        if (std::strstr(line, "Publish done") != nullptr) return PublishOutcome::kSuccess;
    } else if (method == ReportMethod::kMcs) {
        if (std::strstr(line, "X-Error") != nullptr || std::strstr(line, "Couldn't resolve") != nullptr)
            return PublishOutcome::kFailure;
    }
    return PublishOutcome::kUnknown;
}

// The first deciding piece wins. For example, an IoT log with "Publish done" followed later by
// "ERROR" is a success.
PublishOutcome publish_outcome(ReportMethod method, const char* log_text) {
    char line[128];
    LineReader lines(log_text);
    while (lines.next_piece(line, sizeof line)) {
        PublishOutcome o = outcome_of_line(method, line);
        if (o != PublishOutcome::kUnknown) return o;
    }
    // mcs_publish writes only when something went wrong.
    return method == ReportMethod::kMcs ? PublishOutcome::kSuccess : PublishOutcome::kUnknown;
}

// Trace from a clear state: failures 1 to 3 raise fast to 3. Failure 4 sets hold to 1 and fast
// back to 0. Failures 5 to 8 raise late, and at 8 hold and late return to 0 and the document is
// given up.
bool count_iot_failure(GroupRetry& g) {
    if (g.hold == 1) ++g.late_retry_count;
    else ++g.fast_retry_count;
    if (g.fast_retry_count == kGiveUpCount) {
        g.hold = 1;
        g.fast_retry_count = 0;
    }
    if (g.late_retry_count == kGiveUpCount) {
        g.hold = 0;
        g.late_retry_count = 0;
        return true;
    }
    return false;
}

// Failure 4 gives up and resets the count, so the next document starts again from 0.
bool count_mcs_failure(GroupRetry& g) {
    if (++g.fast_retry_count == kGiveUpCount) {
        g.fast_retry_count = 0;
        return true;
    }
    return false;
}

// hold_wait_count is left as it is.
void clear_retry(GroupRetry& g) {
    g.hold = 0;
    g.late_retry_count = 0;
    g.fast_retry_count = 0;
}

// An unknown code fails before any state is touched. backup_copy runs on every attempt, whatever
// the outcome.
SendResult publish_group(const dev_info* info, const char* file_model, int code) {
    const ReportGroup* group = report_group(code);
    if (group == nullptr) return SendResult::kFailed;
    GroupRetry& retry = g_group_retry[group->index];
    ReportMethod method = report_method_of(g_policy.report_method);
    char cmd[512];
    bool fits = publisher_command(method, g_settings.publisher_dir, info->dev_mac, file_model, code,
                                  g_settings.publisher_stage_option, cmd, sizeof cmd);
    // An empty cmd stops the publisher from running below (status stays -1, a failure) and leaves
    // an empty command in the run log.
    if (!fits) cmd[0] = '\0';
    int status = -1;
    // Writes a log that says "Publish done". IoT reads it as a success, and MCS finds no failure
    // line in it, so both take the success path without sending.
    if (store_is("telvar_no_publish", "1")) {
        run_log("##################################################\n");
        run_log("telvar_no_publish=1, don't send RA log to server\n");
        run_log("##################################################\n");
        vs::format_text(cmd, sizeof cmd, "echo Publish done > %s", kPublisherLog);
        status = write_own_file(kPublisherLog, "Publish done\n") ? 0 : -1;
    } else if (fits) {
        char document[160];
        vs::format_text(document, sizeof document, "%s/aws_%s_%d.json", kWorkDir, file_model, code);
        status = run_publisher(method, g_settings.publisher_dir, info->dev_mac, document, code,
                               g_settings.publisher_stage_option);
    }
    run_log("Start to send RA data (%d) to server, cmd = %s\n", code, cmd);
    backup_copy(file_model);
    // The console method has no retry bookkeeping, no outbox handling and no hooks.
    if (method == ReportMethod::kNone) return status == 0 ? SendResult::kSent : SendResult::kFailed;

    // A publisher that never ran has sent nothing, whatever an old log says.
    bool ran = status >= 0 && status < 126;
    PublishOutcome outcome = PublishOutcome::kFailure;
    if (ran) {
        std::string text;
        read_file_capped(kPublisherLog, text, kMaxPublisherLog);
        outcome = publish_outcome(method, text.c_str());
    } else {
        console("publisher could not run (status %d)\n", status);
    }
    // Both a failure and an IoT log with no deciding line leave the document marked as unsent.
    g_unsent[group->index] = outcome != PublishOutcome::kSuccess;
    // Any success opens the way for resend_kept_documents, including the one faked under
    // telvar_no_publish.
    if (outcome == PublishOutcome::kSuccess) g_way_out_open = true;
    if (method == ReportMethod::kIoT && outcome == PublishOutcome::kFailure) {
        run_log("awsiot Publish failed !!\n");
        if (ran) show_publisher_log();
        // The document is kept before on_give_up runs. on_iot_failure and the retry counter run on
        // every IoT failure, the giving-up one included.
        bool given_up = count_iot_failure(retry);
        if (given_up) {
            keep_group_document(file_model, *group);
            if (group->on_give_up != nullptr) group->on_give_up();
        }
        if (group->on_iot_failure != nullptr) group->on_iot_failure();
        bump_retry_counter();
        return given_up ? SendResult::kGivenUp : SendResult::kFailed;
    } else if (method == ReportMethod::kIoT && outcome == PublishOutcome::kSuccess) {
        // The success line is printed only when telvar_no_publish is unset, empty or "0". With
        // "1", the success faked above passes without it.
        char flag[64] = "";
        if (syscfg_get(nullptr, "telvar_no_publish", flag, sizeof flag) != 0 || flag[0] == '\0' ||
            std::strcmp(flag, "0") == 0)
            run_log("awsiot Publish success !!\n");
        clear_retry(retry);
        if (group->on_success != nullptr) group->on_success(true);
        return SendResult::kSent;
    } else if (method == ReportMethod::kMcs && outcome == PublishOutcome::kFailure) {
        run_log("MCS Publish failed !!\n");
        if (ran) show_publisher_log();
        // MCS failures call no hooks and only reach the outbox on the fourth one.
        if (!count_mcs_failure(retry)) return SendResult::kFailed;
        keep_group_document(file_model, *group);
        return SendResult::kGivenUp;
    } else if (method == ReportMethod::kMcs) {
        run_log("MCS Publish success !!\n");
        // Only the fast count is cleared; the MCS path never sets hold or the late count.
        retry.fast_retry_count = 0;
        if (group->on_success != nullptr) group->on_success(false);
        return SendResult::kSent;
    }
    // An IoT log that says neither: no result, no retry.
    return SendResult::kFailed;
}

// The flag is cleared once the document is kept, so repeated calls before the next publication do
// nothing.
void keep_unsent_document(const char* file_model, int code) {
    const ReportGroup* group = report_group(code);
    if (group != nullptr && g_unsent[group->index]) keep_group_document(file_model, *group);
}

// The flag is cleared before sending, so the next round waits for a new success even if this one
// sent nothing. The model is passed through file_safe_name so it names the same group file as the
// report stage.
unsigned resend_kept_documents(const dev_info* info) {
    if (!outbox().enabled() || !g_way_out_open) return 0;
    g_way_out_open = false;
    char model[32];
    file_safe_name(info->dev_model, model, sizeof model);
    return outbox().resend(kOutboxResendPerPass,
                           [&](int code, const char* path) { return send_kept(info, model, code, path); });
}

}  // namespace telvar
