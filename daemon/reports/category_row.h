// SPDX-License-Identifier: MIT
// What a report category gives the dispatch table: one row, exported by the
// category's own header and built by name, e.g.
//
//   constexpr ReportCategory kMintelCategory =
//       category(kGroupDaily, "mintel", build_mintel_state).on_interval(kMintel).only_when(storage_shared);
//
// Every row gets a due rule: on_interval, due_when or with_leader.
//
// Each builder returns a new cJSON object that the caller owns, or null when
// it has nothing or fails.
#ifndef TELVAR_CATEGORY_ROW_H
#define TELVAR_CATEGORY_ROW_H

#include <cjson/cJSON.h>

#include "sampling/dev_info.h"

namespace telvar {

// The report groups, in the order the main cycle asks for them.
enum GroupIndex {
    kGroupBoot,        // 0: once-per-boot documents
    kGroupDaily,       // 1: state and configuration on their intervals
    kGroupAlarm,       // 2: alarms and the firmware report
    kGroupWifi,        // 3: Wi-Fi analytics
    kGroupUserOption,  // 4: the envelope alone, when analytics is switched off
    kGroupEvent,       // 6: events other programs drop in
    kReportGroupCount
};

// dev_info and the policy's daily update method (1: report every value).
using ReportBuilder = cJSON* (*)(dev_info* info, int update_method);

// What a due rule is told about the call it is asked in.
struct DueContext {
    const dev_info* info;
    unsigned now;     // uptime of the pass
    int policy;       // the category's PolicyCategory, or -1
    bool leader_due;  // the group's leading category was due in this call
};
using DueRule = bool (*)(const DueContext& ctx);
using InfoTest = bool (*)(const dev_info* info);

// Due rules shared by several categories.
// The interval test of the category's policy entry.
bool due_by_interval(const DueContext& ctx);
// Whenever the group's leading category was due in this call.
bool due_with_leader(const DueContext& ctx);

// Interval test: L last report, I interval, F first report pending, D
// first-report delay.
bool category_due(unsigned now, unsigned last, int interval, int first_pending, unsigned first_delay);

enum CategoryFlags : unsigned {
    // The group's followers (due_with_leader) are due whenever this one is.
    kLeader = 1u << 0,
    // Its last-report time moves only when the object also has items.
    kStampNeedsItems = 1u << 1,
    // Due on its policy entry's interval, whose last-report time it moves.
    kOnInterval = 1u << 2,
};

struct ReportCategory {
    GroupIndex group;
    const char* key;
    ReportBuilder builder;
    DueRule due;
    int policy = -1;               // PolicyCategory: interval and first-report mark; -1 for none
    InfoTest gate = nullptr;       // null: never closed
    InfoTest has_items = nullptr;  // whether a built object goes in; null: always
    void (*on_added)() = nullptr;  // bookkeeping once in the document; null: none
    unsigned flags = 0;

    // Has policy entry p (its interval and first-report mark).
    constexpr ReportCategory policy_entry(int p) const {
        ReportCategory c = *this;
        c.policy = p;
        return c;
    }
    // Due on the interval of policy entry p.
    constexpr ReportCategory on_interval(int p) const {
        ReportCategory c = policy_entry(p);
        c.due = due_by_interval;
        c.flags |= kOnInterval;
        return c;
    }
    // Due by a rule of its own.
    constexpr ReportCategory due_when(DueRule rule) const {
        ReportCategory c = *this;
        c.due = rule;
        return c;
    }
    // Due whenever the group's leading category is.
    constexpr ReportCategory with_leader() const { return due_when(due_with_leader); }
    // Asked only while the test holds.
    constexpr ReportCategory only_when(InfoTest test) const {
        ReportCategory c = *this;
        c.gate = test;
        return c;
    }
    // A built object goes in only while the test holds.
    constexpr ReportCategory items_when(InfoTest test) const {
        ReportCategory c = *this;
        c.has_items = test;
        return c;
    }
    // The last-report time moves only when the object has items.
    constexpr ReportCategory stamp_needs_items() const {
        ReportCategory c = *this;
        c.flags |= kStampNeedsItems;
        return c;
    }
    // Its followers in the group are due when it is.
    constexpr ReportCategory leads_group() const {
        ReportCategory c = *this;
        c.flags |= kLeader;
        return c;
    }
    // Called once the object is in the document.
    constexpr ReportCategory after_added(void (*hook)()) const {
        ReportCategory c = *this;
        c.on_added = hook;
        return c;
    }
};

// A row of group g under key, built by builder (refine it with the members
// above).
constexpr ReportCategory category(GroupIndex g, const char* key, ReportBuilder builder) {
    return ReportCategory{g, key, builder, nullptr};
}

}  // namespace telvar

#endif
