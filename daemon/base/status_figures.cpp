// SPDX-License-Identifier: MIT
#include "base/status_figures.h"

#include <cstring>

#include "bounded_copy.h"

namespace telvar {

namespace {

// All zero and false until the first set_outbox_figures.
OutboxFigures g_outbox = {false, 0, 0, 0, 0};

// Few categories are ever left out at once; more than this keep the first.
struct LeftOut {
    char category[48];
    char reason[96];
};
constexpr int kMaxLeftOut = 8;
LeftOut g_left_out[kMaxLeftOut];
int g_left_out_count = 0;

unsigned long g_children = 0;

}  // namespace

void set_outbox_figures(const OutboxFigures& figures) { g_outbox = figures; }
OutboxFigures outbox_figures() { return g_outbox; }

// Null arguments are ignored. A category already noted gets its reason overwritten in place, so
// each category appears once. Once eight distinct categories are held, new ones are dropped.
void note_left_out(const char* category, const char* reason) {
    if (category == nullptr || reason == nullptr) return;
    for (int i = 0; i < g_left_out_count; ++i)
        if (std::strcmp(g_left_out[i].category, category) == 0) {
            vs::copy_text(g_left_out[i].reason, reason);
            return;
        }
    if (g_left_out_count == kMaxLeftOut) return;
    vs::copy_text(g_left_out[g_left_out_count].category, category);
    vs::copy_text(g_left_out[g_left_out_count].reason, reason);
    ++g_left_out_count;
}

// Null when the category was not noted since the last clear; category itself must not be null,
// since strcmp reads it.
const char* left_out_reason(const char* category) {
    for (int i = 0; i < g_left_out_count; ++i)
        if (std::strcmp(g_left_out[i].category, category) == 0) return g_left_out[i].reason;
    return nullptr;
}

// Only the count is reset; later notes overwrite the old slots.
void clear_left_out() { g_left_out_count = 0; }

// The count only grows; nothing here resets it.
void count_child_started() { ++g_children; }
unsigned long children_started() { return g_children; }

}  // namespace telvar
