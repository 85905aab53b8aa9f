/*
 * Sends one report group's document with the publisher that the policy names and tracks its
 * failures. publish_group builds a shell command and runs it; the command is a cat of the file
 * when no method is known, and a fake success line when telvar_no_publish is 1. It backs the file
 * up when telvar_backup is 1, then reads the publisher log and acts on the first line that decides
 * the outcome. IoT failures go through a two-stage retry count in g_group_retry and fire the
 * group's callbacks. MCS counts failures and reports success only when no failing line is found.
 */
#include "publish.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"
#include "envelope.h"
#include "log.h"
#include "paths.h"
#include "policy.h"
#include "raii.h"
#include "settings.h"
#include "shell.h"
#include "syscfg.h"

namespace telvar {

namespace {

constexpr int kGiveUpCount = 4;

// True only when the key can be read and its text equals value exactly.
bool store_is(const char* key, const char* value) {
    char buf[64];
    return syscfg_get(nullptr, key, buf, sizeof buf) == 0 && std::strcmp(buf, value) == 0;
}

void bump_retry_counter() {
    char buf[32] = "";
    long count = 0;
    // A missing or empty key counts from 0, so the first failure stores "1".
    if (syscfg_get(nullptr, "awsiot_retry_count", buf, sizeof buf) == 0 && buf[0] != '\0')
        count = std::strtol(buf, nullptr, 10);
    if (count < LONG_MAX) ++count;  // a planted huge count must not overflow
    vs::format_text(buf, sizeof buf, "%ld", count);
    syscfg_set(nullptr, "awsiot_retry_count", buf);
}

void backup_copy(const char* file_model) {
    char backup[64];
    if (syscfg_get(nullptr, "telvar_backup", backup, sizeof backup) != 0 || std::strcmp(backup, "1") != 0) return;
    // Backups go to the analytics folder whatever -c says.
    const char* stamp = envelope_backup_time();
    console("backup JSON file ==> %s//aws_%s.json_%s\n", kAnalyticsDir, file_model, stamp);
    char cmd[512];
    // The stamp is that of the last envelope built, so the copy is named after the time its
    // document was made. No copy is made when the command does not fit.
    if (!vs::format_text(cmd, sizeof cmd, "cp %s/aws_%s.json %s/aws_%s.json_%s", kWorkDir, file_model, kAnalyticsDir,
                         file_model, stamp))
        return;
    console("%s\n", cmd);
    run_shell(cmd);
}

}  // namespace

ReportMethod report_method_of(const char* text) {
    if (text != nullptr && std::strcmp(text, "IoT") == 0) return ReportMethod::kIoT;
    if (text != nullptr && std::strcmp(text, "MCS") == 0) return ReportMethod::kMcs;
    return ReportMethod::kNone;
}

bool publisher_command(ReportMethod method, const char* publisher_dir, const char* client_id, const char* model,
                       int group, int stage_option, char* out, std::size_t size) {
    // The directory comes from the command line: quoted unless it is a plain path.
    char dir[300];
    // When the directory cannot be made into a shell word, the result is false and publish_group
    // clears cmd.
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
    // With no known method the document is only printed; for group 3 this gives cat of
    // aws_<model>_3.json under kWorkDir.
    return vs::format_text(out, size, "cat %s/aws_%s_%d.json", kWorkDir, model, group);
}

// For IoT, ERROR takes precedence over Publish done on the same line. MCS lines can only mark a
// failure; publish_group decides MCS success when no failing line turns up.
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

// Starting from zero, failures 1 to 4 raise fast_retry_count, and the fourth sets hold and zeroes
// that count. Failures 5 to 8 raise late_retry_count, and the eighth clears hold and that count
// and returns true. The give-up callback therefore fires on every eighth failure in a row.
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

// Every fourth failure in a row returns true and restarts the count; publish_group does not use
// the result.
bool count_mcs_failure(GroupRetry& g) {
    if (++g.fast_retry_count == kGiveUpCount) {
        g.fast_retry_count = 0;
        return true;
    }
    return false;
}

void clear_retry(GroupRetry& g) {
    g.hold = 0;
    g.late_retry_count = 0;
    g.fast_retry_count = 0;
}

// An unknown code returns at once. The command writes kPublisherLog, and the function reads that
// log back after the command has run.
void publish_group(const dev_info* info, const char* file_model, int code) {
    const ReportGroup* group = report_group(code);
    if (group == nullptr) return;
    GroupRetry& retry = g_group_retry[group->index];
    ReportMethod method = report_method_of(g_policy.report_method);
    char cmd[512];
    if (!publisher_command(method, g_settings.publisher_dir, info->dev_mac, file_model, code,
                           g_settings.publisher_stage_option, cmd, sizeof cmd))
        cmd[0] = '\0';
    if (store_is("telvar_no_publish", "1")) {
        run_log("##################################################\n");
        run_log("telvar_no_publish=1, don't send RA log to server\n");
        run_log("##################################################\n");
        // The log then holds only a success line, so the reading below counts a success for either
        // method.
        vs::format_text(cmd, sizeof cmd, "echo Publish done > %s", kPublisherLog);
    }
    run_shell(cmd);
    run_log("Start to send RA data (%d) to server, cmd = %s\n", code, cmd);
    backup_copy(file_model);

    bool failed = false;
    vs::UniqueFile log(std::fopen(kPublisherLog, "r"));
    char line[128];
    // Only the first line with a known outcome is acted on, and the break ends the loop after it.
    // A missing log reads as no lines at all.
    while (log && std::fgets(line, sizeof line, log.get()) != nullptr) {
        PublishOutcome o = outcome_of_line(method, line);
        if (o == PublishOutcome::kUnknown) continue;
        if (method == ReportMethod::kIoT && o == PublishOutcome::kFailure) {
            run_log("awsiot Publish failed !!\n");
            run_shell_fmt("cat %s", kPublisherLog);
            if (count_iot_failure(retry) && group->on_give_up != nullptr) group->on_give_up();
            if (group->on_iot_failure != nullptr) group->on_iot_failure();
            bump_retry_counter();
        } else if (method == ReportMethod::kIoT) {
            // The success line is logged only when telvar_no_publish is unreadable, empty or "0";
            // the retry state is cleared in every case.
            char flag[64] = "";
            if (syscfg_get(nullptr, "telvar_no_publish", flag, sizeof flag) != 0 || flag[0] == '\0' ||
                std::strcmp(flag, "0") == 0)
                run_log("awsiot Publish success !!\n");
            clear_retry(retry);
            if (group->on_success != nullptr) group->on_success(true);
        } else {
            run_log("MCS Publish failed !!\n");
            run_shell_fmt("cat %s", kPublisherLog);
            count_mcs_failure(retry);
            failed = true;
        }
        break;
    }
    log.reset();
    // With MCS, any run whose log shows no failure line counts as a success, including a run with
    // a missing log; only fast_retry_count is reset here.
    if (method == ReportMethod::kMcs && !failed) {
        run_log("MCS Publish success !!\n");
        retry.fast_retry_count = 0;
        if (group->on_success != nullptr) group->on_success(false);
    }
}

}  // namespace telvar
