// SPDX-License-Identifier: MIT
#include "cycle/report_stage.h"

#include <cstdio>
#include <ctime>

#include "base/commands.h"
#include "base/json_doc.h"
#include "base/log.h"
#include "base/own_files.h"
#include "base/paths.h"
#include "base/service_notify.h"
#include "bounded_copy.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/envelope.h"
#include "cycle/outbox.h"
#include "cycle/publish.h"
#include "cycle/self_status.h"
#include "raii.h"
#include "reports/pseudonym.h"

namespace telvar {

namespace {

// Puts the envelope in front of the categories already in the document.
void add_envelope_first(cJSON* doc, cJSON* env) {
    if (env == nullptr) {
        console("Not enough memory!");
        return;
    }
    if (!cJSON_AddItemToObject(doc, "routerHardware", env)) {
        cJSON_Delete(env);
        return;
    }
    // The child list of an object is moved as that of an array; the key stays.
    cJSON_DetachItemViaPointer(doc, env);
    if (!cJSON_InsertItemInArray(doc, 0, env)) cJSON_Delete(env);
}

// The document object of a call. One object serves every call and is emptied
// at its end, so that a call with nothing to publish allocates nothing.
class Document {
public:
    Document() : doc_(kept()) {}
    ~Document() {
        if (doc_ == nullptr) return;
        while (cJSON* item = doc_->child) cJSON_Delete(cJSON_DetachItemViaPointer(doc_, item));
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    cJSON* get() const { return doc_; }
    explicit operator bool() const { return doc_ != nullptr; }

private:
    static cJSON* kept() {
        static JsonPtr doc(cJSON_CreateObject());
        if (!doc) doc.reset(cJSON_CreateObject());
        return doc.get();
    }
    cJSON* doc_;
};

// Failed attempts of the group's current document, both stages counted.
int failed_attempts(const GroupRetry& r) {
    if (r.hold == 0) return r.fast_retry_count;
    // The late stage starts after four fast failures; its count is one ahead
    // once a late retry is due.
    return 4 + (r.late_retry_count > 1 ? r.late_retry_count - 1 : 0);
}

GroupResult result_of(SendResult sent, const GroupRetry& r) {
    if (sent == SendResult::kSent) return GroupResult::kPublished;
    if (sent == SendResult::kGivenUp) return GroupResult::kGivenUp;
    bool again = r.fast_retry_count != 0 || r.late_retry_count != 0 || r.hold != 0;
    return again ? GroupResult::kRetrying : GroupResult::kFailed;
}

}  // namespace

bool build_categories(cJSON* doc, dev_info* info, unsigned now, const ReportGroup& group, const ReportCategory* table,
                      std::size_t count) {
    DueContext ctx = {info, now, -1, false};
    bool publish = false;
    for (std::size_t i = 0; i < count; ++i) {
        const ReportCategory& c = table[i];
        if (c.group != group.index) continue;
        ctx.policy = c.policy;
        bool due = (c.gate == nullptr || c.gate(info)) && c.due(ctx);
        if (c.flags & kLeader) ctx.leader_due = due;
        if (!due) continue;
        JsonPtr obj(c.builder != nullptr ? c.builder(info, g_policy.daily_update_method) : nullptr);
        pseudonymize_category(c.key, obj.get());
        bool has_items = obj && (c.has_items == nullptr || c.has_items(info));
        // An interval category that built something waits its interval again,
        // even when the object had nothing to send.
        if (obj && (c.flags & kOnInterval) && (!(c.flags & kStampNeedsItems) || has_items))
            g_policy.entries[c.policy].last_report = now;
        if (!has_items || !cJSON_AddItemToObject(doc, c.key, obj.get())) continue;
        obj.release();
        status_category_built(group.index, i, cJSON_GetObjectItemCaseSensitive(doc, c.key));
        if (c.policy >= 0) g_policy.entries[c.policy].first_pending = 0;
        if (c.on_added != nullptr) c.on_added();
        publish = true;
    }
    if (group.after_build != nullptr) group.after_build();
    return publish;
}

int report_stage(dev_info* info, unsigned now, int code) {
    const ReportGroup* group = report_group(code);
    if (group == nullptr) return 0;
    const GroupRetry& retry = g_group_retry[group->index];
    bool retry_pending = retry.fast_retry_count != 0 || retry.late_retry_count != 0;
    Document doc;
    if (!doc) return 0;

    char model[32];
    file_safe_name(info->dev_model, model, sizeof model);
    char group_file[128];
    vs::format_text(group_file, sizeof group_file, "%s/aws_%s_%d.json", kWorkDir, model, group->code);

    if (!retry_pending) {
        // The envelope carries the moment the document began, and is built
        // only for a document that goes out; the firmware dates it reports
        // are refreshed in every pass all the same.
        time_t begun = std::time(nullptr);
        envelope_refresh();
        status_document_begins(group->index);
        bool publish = build_categories(doc.get(), info, now, *group, kReportCategories, kReportCategoryCount);
        if (group->extra_content != nullptr && group->extra_content(doc.get())) publish = true;
        if (!publish) {
            status_group_result(group->index, GroupResult::kNothingToSend);
            return 0;
        }
        cJSON* env = build_envelope_at(info, group->code, begun);
        outbox().stamp(env);
        add_envelope_first(doc.get(), env);

        JsonText text = print_report(doc.get());
        if (text && text.get()[0] != '\0') {
            char path[128];
            vs::format_text(path, sizeof path, "%s/aws_%s.json", kWorkDir, model);
            // A report directory that is not ours takes no document.
            if (g_settings.work_dir_ok) keep_unsent_document(model, group->code);
            if (!g_settings.work_dir_ok || !write_own_file(path, text.get())) {
                status_group_result(group->index, GroupResult::kFailed);
                return -3;
            }
            cat_into_own_file(path, group_file);
        }
    }
    cat_to_console(group_file);
    // A publisher may take its whole time limit: a ping between groups keeps
    // six slow ones from looking like a hung pass.
    notify_watchdog();
    SendResult sent = publish_group(info, model, group->code);
    status_group_result(group->index, result_of(sent, retry), failed_attempts(retry));
    return 0;
}

}  // namespace telvar
