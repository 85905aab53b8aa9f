// SPDX-License-Identifier: MIT
// Figures other parts of the daemon hand to the self-status file
// (/tmp/telvar_dir/status.json): the outbox's, why a category was left out,
// and the programs started. Main thread only.
#ifndef TELVAR_STATUS_FIGURES_H
#define TELVAR_STATUS_FIGURES_H

namespace telvar {

struct OutboxFigures {
    bool enabled;
    unsigned depth;
    unsigned long long bytes;
    long long oldest;  // wall-clock time of the oldest entry, 0 for none
    unsigned dropped;
};

// The outbox tells its figures whenever they change; without an outbox they
// stay disabled.
void set_outbox_figures(const OutboxFigures& figures);
OutboxFigures outbox_figures();

// A category that could not be built because its source could not be read
// says so once per pass with a short reason (key as in the documents).
void note_left_out(const char* category, const char* reason);
// The reason noted since the last clear, or null.
const char* left_out_reason(const char* category);
void clear_left_out();

// Every program the daemon starts counts here.
void count_child_started();
unsigned long children_started();

}  // namespace telvar

#endif
