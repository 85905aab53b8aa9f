// SPDX-License-Identifier: MIT
// Publishing a report: the publisher command, its result in the publisher
// log, and the two-stage retry state of each group.
#ifndef TELVAR_PUBLISH_H
#define TELVAR_PUBLISH_H

#include <cstddef>

#include "cycle/report_groups.h"
#include "sampling/dev_info.h"

namespace telvar {

enum class PublishOutcome { kUnknown, kSuccess, kFailure };
enum class ReportMethod { kNone, kIoT, kMcs };

ReportMethod report_method_of(const char* text);

// Builds the publisher command for the method; false when it does not fit.
bool publisher_command(ReportMethod method, const char* publisher_dir, const char* client_id, const char* model,
                       int group, int stage_option, char* out, std::size_t size);

// The outcome told by one line of the publisher log.
PublishOutcome outcome_of_line(ReportMethod method, const char* line);

// The outcome told by a whole publisher log: its first deciding line (read
// in pieces of 127 characters); for MCS a log without one is a success.
PublishOutcome publish_outcome(ReportMethod method, const char* log_text);

// Retry bookkeeping; true when the failure gave the document up.
bool count_iot_failure(GroupRetry& g);
bool count_mcs_failure(GroupRetry& g);
void clear_retry(GroupRetry& g);

// What one attempt came to.
enum class SendResult { kSent, kFailed, kGivenUp };

// Publishes the group's numbered document (written by the report stage). A
// publisher that cannot be run (not found, not executable, killed) is a
// failed attempt.
SendResult publish_group(const dev_info* info, const char* file_model, int group);

// Before a group's document is replaced by a new one: a document that went
// out to no one is kept in the outbox (when it is on) rather than lost.
void keep_unsent_document(const char* file_model, int group);

// After a pass in which a publication succeeded: sends the oldest kept
// documents, at most kOutboxResendPerPass. The number sent.
unsigned resend_kept_documents(const dev_info* info);

}  // namespace telvar

#endif
