/*
 * Builds, stores and publishes at most one JSON report per call for one report group. report_stage
 * looks up the group and, unless the group has fast or late retries pending, builds a document
 * from three parts: the envelope under "routerHardware", the group's due categories gathered by
 * build_categories, and any extra content the group adds. The printed text goes to a per-model
 * file in the work directory, which is copied into a per-group file; that file is then printed and
 * handed to publish_group. A pending retry skips building and republishes the per-group file
 * already on disk.
 */
#include "report_stage.h"

#include <cstdio>

#include "bounded_copy.h"
#include "envelope.h"
#include "json_doc.h"
#include "log.h"
#include "own_files.h"
#include "paths.h"
#include "policy.h"
#include "publish.h"
#include "raii.h"
#include "settings.h"
#include "shell.h"

namespace telvar {

bool build_categories(cJSON* doc, dev_info* info, unsigned now, const ReportGroup& group,
                      const ReportCategory* table, std::size_t count) {
    DueContext ctx = {info, now, -1, false};
    bool publish = false;
    for (std::size_t i = 0; i < count; ++i) {
        const ReportCategory& c = table[i];
        if (c.group != group.index) continue;
        ctx.policy = c.policy;
        // The gate is tested before the due rule. ctx.leader_due is only changed by a row flagged
        // kLeader, so rows using due_with_leader see their leader's result only when they come
        // after it in the table.
        bool due = (c.gate == nullptr || c.gate(info)) && c.due(ctx);
        if (c.flags & kLeader) ctx.leader_due = due;
        if (!due) continue;
        JsonPtr obj(c.builder != nullptr ? c.builder(info, g_policy.daily_update_method) : nullptr);
        bool has_items = obj && (c.has_items == nullptr || c.has_items(info));
        // An interval category that built something waits its interval again,
        // even when the object had nothing to send.
        if (obj && c.due == due_by_interval && (!(c.flags & kStampNeedsItems) || has_items))
            g_policy.entries[c.policy].last_report = now;
        // If adding fails, obj still owns the object and frees it. The policy's first_pending, the
        // on_added hook and publish change only after a successful add.
        if (!has_items || !cJSON_AddItemToObject(doc, c.key, obj.get())) continue;
        obj.release();
        if (c.policy >= 0) g_policy.entries[c.policy].first_pending = 0;
        if (c.on_added != nullptr) c.on_added();
        publish = true;
    }
    // Runs whether or not anything was added.
    if (group.after_build != nullptr) group.after_build();
    return publish;
}

int report_stage(dev_info* info, unsigned now, int code) {
    const ReportGroup* group = report_group(code);
    if (group == nullptr) return 0;
    const GroupRetry& retry = g_group_retry[group->index];
    // While either retry count is nonzero nothing is built, and the existing group file is sent
    // again.
    bool retry_pending = retry.fast_retry_count != 0 || retry.late_retry_count != 0;
    JsonPtr doc(cJSON_CreateObject());
    if (!doc) return 0;

    char model[32];
    file_safe_name(info->dev_model, model, sizeof model);
    char group_file[128];
    // E.g. model "X" and group code 2 give "<kWorkDir>/aws_X_2.json"; the model name is first
    // passed through file_safe_name.
    vs::format_text(group_file, sizeof group_file, "%s/aws_%s_%d.json", kWorkDir, model, group->code);

    if (!retry_pending) {
        cJSON* env = build_envelope(info, group->code);
        if (env == nullptr) console("Not enough memory!");
        else if (!cJSON_AddItemToObject(doc.get(), "routerHardware", env)) cJSON_Delete(env);
        bool publish = build_categories(doc.get(), info, now, *group, kReportCategories, kReportCategoryCount);
        if (group->extra_content != nullptr && group->extra_content(doc.get())) publish = true;
        // Nothing due and no extra content means no file is written and nothing is published.
        if (!publish) return 0;

        JsonText text = print_report(doc.get());
        if (text && text.get()[0] != '\0') {
            char path[128];
            vs::format_text(path, sizeof path, "%s/aws_%s.json", kWorkDir, model);
            // A report directory that is not ours takes no document.
            if (!g_settings.work_dir_ok || !write_own_file(path, text.get())) return -3;
            const char* const argv[] = {"cat", path, nullptr};
            vs::SpawnIo io;
            io.stdout_path = group_file;
            telvar::run_program(argv, io);
        }
    }
    const char* const argv[] = {"cat", group_file, nullptr};
    telvar::run_program(argv);
    publish_group(info, model, group->code);
    return 0;
}

}  // namespace telvar
