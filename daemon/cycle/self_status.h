// SPDX-License-Identifier: MIT
// The daemon's self-status: what each pass did, written at its end to
// /tmp/telvar_dir/status.json (schemas/status.schema.json) for
// "telvar --status". Main thread only.
#ifndef TELVAR_SELF_STATUS_H
#define TELVAR_SELF_STATUS_H

#include <cstddef>
#include <ctime>
#include <string>

#include <cjson/cJSON.h>

namespace telvar {

constexpr const char* kStatusFile = "/tmp/telvar_dir/status.json";

enum class GroupResult { kNone, kPublished, kFailed, kRetrying, kGivenUp, kNothingToSend };
enum class PassOutcome { kReported, kReportingOff, kNoConnection };

const char* group_result_name(GroupResult r);
const char* pass_outcome_name(PassOutcome o);

void status_daemon_started();
// Marks the start of a pass: its time, CPU and children counts, and forgets
// the left-out reasons of the pass before.
void status_pass_begin();
// A new document of group index g is being built: the categories it will
// carry follow.
void status_document_begins(int group);
// Category row index (kReportCategories) whose object went into the document
// being built for group index g.
void status_category_built(int group, std::size_t row, const cJSON* obj);
// The result of the group's document in this pass. A failed attempt that
// will be retried is kRetrying with the attempts so far.
void status_group_result(int group, GroupResult result, int attempts = 0);
// Ends the pass: outcome, the wait before the next pass (its next tries) and
// the file replaced. False when it could not be written.
bool status_pass_end(PassOutcome outcome, unsigned wait_seconds);

// One line for the service manager: the pass count, its outcome and the
// groups that are failing.
std::string status_summary();

// The document written by status_pass_end, at time now (for tests).
std::string status_text(std::time_t now);
// Forgets everything (for tests).
void status_reset();

}  // namespace telvar

#endif
