// SPDX-License-Identifier: MIT
// The outbox: documents the retry rules gave up on, kept on disk until the
// publisher takes them, and the delivery stamp that lets a reader drop a
// document it already has.
#ifndef TELVAR_OUTBOX_H
#define TELVAR_OUTBOX_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

namespace telvar {

constexpr unsigned kOutboxDefaultMaxKb = 256;
// Kept documents sent per pass once publishing works again: a router coming
// back online trickles its backlog out instead of bursting.
constexpr unsigned kOutboxResendPerPass = 4;

// The figures a status report shows (the shape of OutboxFigures).
struct OutboxCounts {
    bool enabled;
    unsigned depth;            // documents kept
    unsigned long long bytes;  // their size
    long long oldest;          // when the oldest was kept (s since the epoch), 0 when none
    unsigned dropped;          // documents dropped for room since the start
};

// How long a group's documents are kept when room runs out: the lowest rank
// goes first, oldest first within a rank; -1 for a code that names no group.
int outbox_keep_rank(int group);

class Outbox {
public:
    struct Entry {
        unsigned long long seq;
        int group;
        long long kept_at;
        std::size_t bytes;
    };

    // Takes dir (made private when missing; refused unless it is a directory
    // of ours) and what is kept there. boot_id goes into every stamp. False,
    // and the outbox stays off, when dir cannot be used.
    bool attach(const char* dir, std::size_t max_bytes, const char* boot_id);
    void detach();
    bool enabled() const { return enabled_; }

    // Adds "delivery": {"seq", "boot"} to an envelope; nothing when off.
    void stamp(cJSON* envelope);

    // Keeps a document of the group, making room by the ranking; false when
    // it was not kept (off, too large, ranked out or not written).
    bool keep(int group, const std::string& text, long long now);

    // Hands at most limit kept documents, oldest first, to send (the group
    // and the file's path); each is removed once send returns true, and the
    // first false ends the round. The number sent.
    unsigned resend(unsigned limit, const std::function<bool(int group, const char* path)>& send);

    const std::vector<Entry>& entries() const { return entries_; }
    OutboxCounts figures() const;

private:
    unsigned long long next_seq();
    void scan();
    bool valid_document(const std::string& text, unsigned long long seq) const;
    void path_of(const Entry& e, char* out, std::size_t size) const;
    void drop(std::size_t index, const char* why);

    bool enabled_ = false;
    std::string dir_;
    std::string boot_;
    std::size_t max_bytes_ = 0;
    std::vector<Entry> entries_;  // ascending seq: oldest first
    unsigned long long bytes_ = 0;
    unsigned long long next_ = 1;
    unsigned long long reserved_ = 0;  // seq file holds this: no number below it is handed out again
    unsigned dropped_ = 0;
};

// The daemon's outbox.
Outbox& outbox();
OutboxCounts outbox_counts();

// The machine's boot id, or "" when it cannot be read.
std::string read_boot_id();

}  // namespace telvar

#endif
