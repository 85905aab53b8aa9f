// SPDX-License-Identifier: MIT
#include "cycle/outbox.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>

#include "base/json_doc.h"
#include "base/log.h"
#include "bounded_copy.h"
#include "outside_files.h"

namespace telvar {

namespace {

// Events and alarms are what a reader cannot rebuild from a later document;
// Wi-Fi and daily state are sampled again and again.
struct KeepRank {
    int group;
    int rank;
};
// A lower rank is dropped first when space runs out. A group missing from this table gets -1, is
// never kept, and scan removes any file naming it.
constexpr KeepRank kKeepRanks[] = {
    {3, 0},  // Wi-Fi analytics
    {1, 1},  // daily state and configuration
    {4, 2},  // the envelope alone (analytics off)
    {0, 3},  // once per boot
    {2, 4},  // alarms and the firmware report
    {6, 5},  // events other programs dropped in
};

// The sequence file lives in the same directory as the documents; scan skips it by this name.
constexpr const char* kSeqName = "seq";
// Sequence numbers are reserved in blocks, so that the flash sees one write
// per block rather than one per document; a restart skips what was left.
constexpr unsigned long long kSeqBlock = 16;
constexpr std::size_t kMaxSeqFile = 64;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// "doc-<seq>-<group>-<kept at>.json", numbers in plain decimal, seq 20 wide
// so that names sort as their numbers do.
bool format_name(char* out, std::size_t size, unsigned long long seq, int group, long long kept_at) {
    // Example: seq 7, group 3, kept at 1000 gives "doc-00000000000000000007-3-1000.json".
    return vs::format_text(out, size, "doc-%020llu-%d-%lld.json", seq, group, kept_at);
}

// The name is rebuilt from the parsed numbers and must match byte for byte, so "doc-7-3-1000.json"
// (seq without padding) or a "+" sign fails. Seq 0 is refused too, since next_seq never hands it
// out.
bool parse_name(const char* name, Outbox::Entry& e) {
    unsigned long long seq = 0;
    int group = 0;
    long long kept_at = 0;
    int used = 0;
    if (std::sscanf(name, "doc-%20llu-%d-%lld.json%n", &seq, &group, &kept_at, &used) != 3) return false;
    // Only the exact form we write: no signs, spaces or leading zeros elsewhere.
    char again[96];
    if (name[used] != '\0' || !format_name(again, sizeof again, seq, group, kept_at) || std::strcmp(again, name) != 0)
        return false;
    if (outbox_keep_rank(group) < 0 || seq == 0) return false;
    e.seq = seq;
    e.group = group;
    e.kept_at = kept_at;
    return true;
}

// Accepts digits followed only by newlines. A leading sign or space fails the first test, and
// errno catches a value too large for unsigned long long. Example: "32\n" gives 32, while "32x"
// fails.
bool parse_decimal(const std::string& text, unsigned long long& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 10);
    while (*end == '\n') ++end;
    return errno == 0 && *end == '\0';
}

}  // namespace

int outbox_keep_rank(int group) {
    for (const KeepRank& k : kKeepRanks)
        if (k.group == group) return k.rank;
    return -1;
}

// Detaches first, so a second attach starts from an empty state. When the directory cannot be
// prepared the outbox stays disabled, and stamp and keep do nothing. scan runs with the new limit.
bool Outbox::attach(const char* dir, std::size_t max_bytes, const char* boot_id) {
    detach();
    if (dir == nullptr || *dir == '\0' || !vs::prepare_private_directory(dir)) return false;
    dir_ = dir;
    boot_ = boot_id != nullptr ? boot_id : "";
    max_bytes_ = max_bytes;
    enabled_ = true;
    scan();
    return true;
}

// Forgets only the in-memory state; the files stay on disk for the next scan.
void Outbox::detach() {
    enabled_ = false;
    entries_.clear();
    bytes_ = 0;
    next_ = 1;
    reserved_ = 0;
    dropped_ = 0;
}

void Outbox::path_of(const Entry& e, char* out, std::size_t size) const {
    char name[96];
    format_name(name, sizeof name, e.seq, e.group, e.kept_at);
    vs::format_text(out, size, "%s/%s", dir_.c_str(), name);
}

// A document counts only if routerHardware.delivery.seq equals the seq in its name. A missing
// object anywhere on that path makes the later lookups return null and the check fail.
bool Outbox::valid_document(const std::string& text, unsigned long long seq) const {
    JsonPtr doc(cJSON_Parse(text.c_str()));
    if (!doc || !cJSON_IsObject(doc.get())) return false;
    const cJSON* env = cJSON_GetObjectItemCaseSensitive(doc.get(), "routerHardware");
    const cJSON* delivery = cJSON_GetObjectItemCaseSensitive(env, "delivery");
    const cJSON* s = cJSON_GetObjectItemCaseSensitive(delivery, "seq");
    return cJSON_IsNumber(s) && s->valuedouble == static_cast<double>(seq);
}

// Each file other than the sequence file is either adopted or deleted. The read cap of max_bytes_
// + 1 makes an oversize file visible as text.size() > max_bytes_. entries_ is appended to without
// being cleared, which relies on attach having called detach just before.
void Outbox::scan() {
    std::unique_ptr<DIR, DirCloser> d(opendir(dir_.c_str()));
    unsigned long long highest = 0;
    bool removed = false;
    while (d) {
        const dirent* de = readdir(d.get());
        if (de == nullptr) break;
        const char* name = de->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, kSeqName) == 0) continue;
        char path[PATH_MAX];
        if (!vs::format_text(path, sizeof path, "%s/%s", dir_.c_str(), name)) continue;
        Entry e{};
        std::string text;
        const char* why = nullptr;
        if (!parse_name(name, e)) why = "foreign";
        else if (!vs::read_file_capped(path, text, max_bytes_ + 1, vs::kTrusted) || text.size() > max_bytes_ ||
                 !valid_document(text, e.seq))
            why = "torn";
        if (why != nullptr) {
            // A half-written temporary name or someone else's file: never sent.
            run_log("outbox: removed %s file %s\n", why, name);
            vs::remove_file_at(path);
            removed = true;
            continue;
        }
        e.bytes = text.size();
        entries_.push_back(e);
        bytes_ += e.bytes;
        highest = std::max(highest, e.seq);
    }
    // One directory sync after all removals, rather than one per file.
    if (removed) vs::sync_directory(dir_.c_str());
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.seq < b.seq; });

    char path[PATH_MAX];
    vs::format_text(path, sizeof path, "%s/%s", dir_.c_str(), kSeqName);
    std::string text;
    unsigned long long stored = 0;
    // A missing sequence file leaves stored at 0; an unreadable one is logged and ignored.
    if (vs::read_file_capped(path, text, kMaxSeqFile, vs::kTrusted) && !parse_decimal(text, stored)) {
        run_log("outbox: sequence file unreadable, going on after the highest kept\n");
        stored = 0;
    }
    // Resumes past both the reserved block and the highest kept seq. Example: the file says 48 and
    // the highest kept seq is 50, so next_ is 51. Setting reserved_ equal to next_ makes the first
    // next_seq write a new block.
    next_ = std::max(stored, highest + 1);
    // Covers highest + 1 wrapping to 0, so 0 is never handed out.
    if (next_ == 0) next_ = 1;
    reserved_ = next_;
    // A full outbox may have been made smaller by the command line.
    while (bytes_ > max_bytes_ && !entries_.empty()) {
        std::size_t victim = 0;
        for (std::size_t i = 1; i < entries_.size(); ++i)
            if (outbox_keep_rank(entries_[i].group) < outbox_keep_rank(entries_[victim].group)) victim = i;
        drop(victim, "over the limit");
    }
}

// When the block is used up, next_ + 16 is written before next_ is handed out. If that write
// fails, reserved_ stays put, the number is handed out anyway, and the next call tries again.
// Example: with next_ and reserved_ both 51, the file becomes 67, and calls return 51 through 66
// without writing.
unsigned long long Outbox::next_seq() {
    if (next_ >= reserved_) {
        unsigned long long upto = next_ + kSeqBlock;
        char path[PATH_MAX], text[32];
        vs::format_text(path, sizeof path, "%s/%s", dir_.c_str(), kSeqName);
        vs::format_text(text, sizeof text, "%llu\n", upto);
        if (vs::replace_file_durably(path, text, std::strlen(text))) reserved_ = upto;
        else run_log("outbox: sequence file not written (%s)\n", std::strerror(errno));
    }
    return next_++;
}

// A sequence number is used up even when adding the members fails. The delivery object is then
// freed and the envelope carries none, so keep later refuses that document.
void Outbox::stamp(cJSON* envelope) {
    if (!enabled_ || envelope == nullptr) return;
    cJSON* delivery = cJSON_CreateObject();
    if (delivery == nullptr) return;
    if (cJSON_AddNumberToObject(delivery, "seq", static_cast<double>(next_seq())) == nullptr ||
        cJSON_AddStringToObject(delivery, "boot", boot_.c_str()) == nullptr ||
        !cJSON_AddItemToObject(envelope, "delivery", delivery))
        cJSON_Delete(delivery);
}

// The entry is copied before the erase, which invalidates references into entries_. dropped_
// counts documents lost, not those resent.
void Outbox::drop(std::size_t index, const char* why) {
    const Entry e = entries_[index];
    char path[PATH_MAX];
    path_of(e, path, sizeof path);
    vs::remove_file_at(path);
    vs::sync_directory(dir_.c_str());
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    bytes_ -= e.bytes;
    ++dropped_;
    run_log("outbox: dropped document %llu of group %d (%s)\n", e.seq, e.group, why);
}

// The seq comes from the document itself, so the text must have been stamped. A value below 1 or
// above 2^53, past which doubles skip integers, is refused. A seq already kept returns true
// without writing again.
bool Outbox::keep(int group, const std::string& text, long long now) {
    if (!enabled_ || outbox_keep_rank(group) < 0) return false;
    Entry e{};
    e.group = group;
    e.kept_at = now;
    e.bytes = text.size();
    // The document's own number, so that a reader recognises a re-send.
    JsonPtr doc(cJSON_Parse(text.c_str()));
    const cJSON* env = cJSON_GetObjectItemCaseSensitive(doc.get(), "routerHardware");
    const cJSON* s = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(env, "delivery"), "seq");
    if (!cJSON_IsNumber(s) || s->valuedouble < 1 || s->valuedouble > 9007199254740992.0) {
        run_log("outbox: document of group %d has no delivery number, not kept\n", group);
        return false;
    }
    e.seq = static_cast<unsigned long long>(s->valuedouble);
    for (const Entry& k : entries_)
        if (k.seq == e.seq) return true;  // kept already

    if (e.bytes > max_bytes_) {
        ++dropped_;
        run_log("outbox: dropped document %llu of group %d (larger than the outbox)\n", e.seq, group);
        return false;
    }
    // The new document competes for space. If no kept entry has a lower rank, or the same rank and
    // a lower seq, the new one is refused instead. Example: a group 2 document (rank 4) facing
    // only group 6 entries (rank 5) is refused, while a kept group 3 entry (rank 0) would be
    // dropped first.
    while (bytes_ + e.bytes > max_bytes_) {
        // The least important group goes first, its oldest document first;
        // the new one competes with what is kept.
        std::size_t victim = entries_.size();
        int victim_rank = outbox_keep_rank(group);
        unsigned long long victim_seq = e.seq;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            int r = outbox_keep_rank(entries_[i].group);
            if (r < victim_rank || (r == victim_rank && entries_[i].seq < victim_seq)) {
                victim = i;
                victim_rank = r;
                victim_seq = entries_[i].seq;
            }
        }
        if (victim == entries_.size()) {
            ++dropped_;
            run_log("outbox: dropped document %llu of group %d (outbox full)\n", e.seq, group);
            return false;
        }
        drop(victim, "outbox full");
    }

    char path[PATH_MAX];
    path_of(e, path, sizeof path);
    if (!vs::replace_file_durably(path, text.data(), text.size())) {
        run_log("outbox: document %llu of group %d not written (%s)\n", e.seq, group, std::strerror(errno));
        return false;
    }
    // Keeps entries_ sorted by seq; resend depends on this to send the oldest first.
    auto at = std::upper_bound(entries_.begin(), entries_.end(), e,
                               [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
    entries_.insert(at, e);
    bytes_ += e.bytes;
    run_log("outbox: kept document %llu of group %d (%zu bytes)\n", e.seq, group, e.bytes);
    return true;
}

// Sends in seq order, up to limit documents. A file whose size or seq no longer matches is removed
// without counting toward limit. A failed send stops the loop and leaves that document first in
// line.
unsigned Outbox::resend(unsigned limit, const std::function<bool(int, const char*)>& send) {
    unsigned sent = 0;
    while (enabled_ && sent < limit && !entries_.empty()) {
        const Entry e = entries_.front();
        char path[PATH_MAX];
        path_of(e, path, sizeof path);
        std::string text;
        bool readable = vs::read_file_capped(path, text, max_bytes_ + 1, vs::kTrusted);
        if (!readable || text.size() != e.bytes || !valid_document(text, e.seq)) {
            // Changed or cut since it was kept: never sent.
            run_log("outbox: removed torn file of document %llu\n", e.seq);
            vs::remove_file_at(path);
            vs::sync_directory(dir_.c_str());
            entries_.erase(entries_.begin());
            bytes_ -= e.bytes;
            continue;
        }
        if (!send(e.group, path)) break;
        vs::remove_file_at(path);
        vs::sync_directory(dir_.c_str());
        entries_.erase(entries_.begin());
        bytes_ -= e.bytes;
        ++sent;
        run_log("outbox: resent document %llu of group %d\n", e.seq, e.group);
    }
    return sent;
}

// oldest is the smallest kept_at, or 0 when nothing is kept.
OutboxCounts Outbox::figures() const {
    OutboxCounts c{};
    c.enabled = enabled_;
    c.depth = static_cast<unsigned>(entries_.size());
    c.bytes = bytes_;
    c.oldest = 0;
    for (const Entry& e : entries_)
        if (c.oldest == 0 || e.kept_at < c.oldest) c.oldest = e.kept_at;
    c.dropped = dropped_;
    return c;
}

// One outbox for the whole process, built on first use.
Outbox& outbox() {
    static Outbox box;
    return box;
}

OutboxCounts outbox_counts() { return outbox().figures(); }

// Trailing newlines and spaces are cut. An unreadable file, or any character other than hex digits
// and '-', yields an empty id, which stamp then writes as empty text.
std::string read_boot_id() {
    std::string text;
    if (!vs::read_file_capped("/proc/sys/kernel/random/boot_id", text, 64)) return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Only the characters a boot id has: the text goes into every document.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return "";
    return text;
}

}  // namespace telvar
