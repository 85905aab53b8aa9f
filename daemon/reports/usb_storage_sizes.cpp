// SPDX-License-Identifier: MIT
#include "reports/usb_storage_sizes.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/shm.h>
#include <unistd.h>

#include "base/log.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "reports/usb_segment.h"
#include "sampling/usb_scan.h"
#include "timed_lock.h"

namespace telvar {

namespace {

// Matched with strstr, so any line that merely contains this text opens a block.
constexpr const char* kBlockStart = "Usbprintone start";

// The attachment of the usage segment: kept for the run, detached at exit.
class ShmAttachment {
public:
    // The global instance's destructor detaches at exit. detach tests addr_, so calling it twice
    // is harmless.
    ~ShmAttachment() { detach(); }
    bool attached() const { return id_ != -1; }
    const unsigned char* address() const { return static_cast<const unsigned char*>(addr_); }
    // shmat reports failure as (void*)-1. The object then stays unattached, with id_ still -1. The
    // segment is only ever mapped read-only.
    bool attach(int id) {
        void* a = shmat(id, nullptr, SHM_RDONLY);
        if (a == reinterpret_cast<void*>(-1)) return false;
        id_ = id;
        addr_ = a;
        return true;
    }
    void detach() {
        if (addr_ != nullptr) shmdt(addr_);
        addr_ = nullptr;
        id_ = -1;
    }

private:
    int id_ = -1;
    void* addr_ = nullptr;
};

// One attachment per process. attach_usb_shm checks it first, so later passes reuse the mapping
// instead of attaching again.
ShmAttachment g_usb_shm;

// Compares whole serial numbers with strcmp against each interface the walker yields, stopping at
// the first match.
bool list_has_serial(const char* kernel_list, const char* serial) {
    UsbListWalker walk(kernel_list);
    while (walk.next_interface())
        if (std::strcmp(walk.device().serial, serial) == 0) return true;
    return false;
}

// Serial numbers compare on the characters the segment's identifiers keep.
bool same_identifier(const char* serial, const char* identifier) {
    return std::strncmp(serial, identifier, kUsbIdentifierUsed) == 0;
}

// Searches only the first present records, and never past kUsbRecords. The first match wins, so
// duplicate serials resolve to the lowest index.
int record_of(const UsbRecord* table, int present, const char* identifier) {
    for (int i = 0; i < present && i < kUsbRecords; ++i)
        if (same_identifier(table[i].serial, identifier)) return i;
    return -1;
}

// Two decimals, so 7.456 is written as "7.46". The text is cut to fit rec.size.
void write_gb(UsbRecord& rec, float gb) { vs::format_text(rec.size, sizeof rec.size, "%.2f", static_cast<double>(gb)); }

}  // namespace

// Exact full-length comparison, unlike the 31-character prefix comparison of record_of.
int StorageSizes::find(const char* serial) const {
    for (int i = 0; i < count && i < kUsbRecords; ++i)
        if (std::strcmp(dev[i].serial, serial) == 0) return i;
    return -1;
}

// The unit is the first of T, G or M found anywhere in the text, tested in that order. So "1.5T"
// gives 1536.0, "512M" gives 0.5 and "7.5G" stays 7.5.
float report_size_gb(const char* text, char* out, std::size_t size) {
    float gb = static_cast<float>(leading_double(text));
    if (std::strchr(text, 'T') != nullptr) gb *= 1024.0f;
    else if (std::strchr(text, 'G') != nullptr) {
    } else if (std::strchr(text, 'M') != nullptr) gb /= 1024.0f;
    else {
        // An empty text copies zero characters, leaving out empty.
        std::size_t len = std::strlen(text);
        vs::copy_text_n(out, size, text, len > 0 ? len - 1 : 0);
        return static_cast<float>(leading_double(out));
    }
    // Only the unit-letter cases reach this formatting and the trace.
    vs::format_text(out, size, "%.1f", static_cast<double>(gb));
    console("usb_size : %s\n", out);
    return gb;
}

// Blocks are four lines: a marker line, then sn, devName and totalSpace. The report's text is read
// line by line, and each line is cut to 255 characters.
void collect_report_sizes(const char* report_text, const char* kernel_list, StorageSizes& sizes) {
    LineReader lines(report_text);
    char line[256];
    bool have_line = false;  // a start line met while reading a block
    // A marker met inside a block is kept in line and reused as the next block's start. A block
    // cut short therefore does not swallow the block after it.
    while (have_line || lines.next(line, sizeof line)) {
        have_line = false;
        if (std::strstr(line, kBlockStart) == nullptr) continue;
        char block[3][256];
        int got = 0;
        // Reads up to three lines after the marker, stopping early at end of text or at a new
        // marker.
        for (; got < 3 && lines.next(block[got], sizeof block[got]); ++got) {
            if (std::strstr(block[got], kBlockStart) != nullptr) {
                vs::copy_text(line, block[got]);
                have_line = true;
                break;
            }
        }
        // Fewer than three lines means the block was cut short, so it is skipped.
        if (got < 3) continue;
        char serial[64], size_text[64];
        if (std::sscanf(block[0], "sn = %63s", serial) != 1) continue;
        if (std::strstr(block[1], "devName =") == nullptr) continue;
        if (std::sscanf(block[2], "totalSpace = %63s", size_text) != 1) continue;

        char gb_text[64];
        float gb = report_size_gb(size_text, gb_text, sizeof gb_text);
        int at = sizes.find(serial);
        if (at >= 0) {  // another volume of a device already seen
            // The sum is re-read from the stored one-decimal text, so rounding carries over: "7.5"
            // plus 0.5 is written as "8.0".
            float sum = static_cast<float>(leading_double(sizes.dev[at].size)) + gb;
            vs::format_text(sizes.dev[at].size, sizeof sizes.dev[at].size, "%.1f", static_cast<double>(sum));
            continue;
        }
        // Only a new device needs a free slot and an entry in the kernel list. Volumes of a device
        // already recorded are summed above without either check.
        if (sizes.count >= kUsbRecords || !list_has_serial(kernel_list, serial)) continue;
        StorageSize& s = sizes.dev[sizes.count++];
        vs::copy_text(s.serial, serial);
        vs::copy_text(s.size, gb_text);
    }
}

// "7.46 G" gives 7.46, "1 T" gives 1024 and "500M" gives about 0.488. Only spaces and tabs may
// stand between the number and the unit. A missing number or any other letter returns false and
// leaves *gb unchanged.
bool segment_size_gb(const char* text, float* gb) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text) return false;
    while (*end == ' ' || *end == '\t') ++end;
    float n = static_cast<float>(value);
    switch (*end) {
        case 'T':
            n *= 1024.0f;
            break;
        case 'G':
            break;
        case 'M':
            n /= 1024.0f;
            break;
        default:
            return false;
    }
    *gb = n;
    return true;
}

void apply_segment_sizes(const unsigned char* segment, UsbRecord* table, int present, char* trace,
                         std::size_t trace_size) {
    int32_t count = 0;
    // memcpy reads the count without assuming alignment. Clamping it to 0..kUsbShmEntryRoom keeps
    // every entry read inside the segment.
    std::memcpy(&count, segment + kUsbShmCountOffset, sizeof count);
    if (count < 0) count = 0;
    if (count > kUsbShmEntryRoom) count = kUsbShmEntryRoom;
    char previous[kUsbIdentifierUsed + 1] = "";
    float sum = 0;
    int merged = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = segment + kUsbShmEntriesOffset + static_cast<std::size_t>(i) * kUsbShmEntrySize;
        if (entry[kUsbEntryInUse] == 0) continue;
        // Fields are read within their bounds, terminated or not.
        char size_text[kUsbEntrySizeTextLen];
        vs::copy_text_n(size_text, sizeof size_text, reinterpret_cast<const char*>(entry + kUsbEntrySizeText),
                        kUsbEntrySizeTextLen - 1);
        char identifier[kUsbIdentifierUsed + 1];
        vs::copy_text_n(identifier, sizeof identifier, reinterpret_cast<const char*>(entry + kUsbEntryIdentifier),
                        kUsbIdentifierUsed);
        vs::append_text(trace, trace_size, size_text);
        vs::append_text(trace, trace_size, "|");
        float gb = 0;
        if (!segment_size_gb(size_text, &gb)) continue;

        // A new group starts at every empty identifier or whenever the identifier changes. Empty
        // identifiers therefore never merge with a neighbour.
        if (identifier[0] == '\0' || std::strcmp(identifier, previous) != 0) {
            int at = identifier[0] != '\0' ? record_of(table, present, identifier) : -1;
            // The fallback position is the entry index minus the entries merged into earlier
            // groups. Entries 0 and 1 both with identifier A give merged = 1, so an unmatched
            // entry 2 goes to record 1.
            if (at < 0) at = i - merged;
            // Records stop at the table's size.
            if (at < kUsbRecords) write_gb(table[at], gb);
            sum = gb;
        } else {
            sum += gb;
            ++merged;
            // A merged volume reaches the table only through a record whose serial matches the
            // identifier.
            int at = record_of(table, present, identifier);
            if (at >= 0) write_gb(table[at], sum);
        }
        // Entries skipped as unused or unparsable return before this line, so previous still holds
        // the last identifier that was processed.
        vs::copy_text(previous, identifier);
    }
}

// The owner and the creator must each be root or our effective user. The size check keeps every
// fixed offset of usb_segment.h inside the segment.
bool usb_segment_trusted(const struct shmid_ds& ds) {
    auto ours = [](uid_t uid) { return uid == 0 || uid == geteuid(); };
    return ours(ds.shm_perm.uid) && ours(ds.shm_perm.cuid) && ds.shm_segsz >= kUsbShmSize;
}

int attach_usb_shm() {
    if (g_usb_shm.attached()) {
        run_log("shm already initialized!\n");
        return 0;
    }
    // Flags 0 only look up an existing segment and never create one. A failure here means the
    // segment does not exist yet.
    int id = shmget(kUsbShmKey, kUsbShmSize, 0);
    if (id < 0) {
        run_log("shmget create\n");
        return -1;
    }
    // Anyone may make a segment under the storage manager's key before it
    // does: only one that root (or we) made, of the whole size, is read.
    static bool refusal_logged = false;
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0 || !usb_segment_trusted(ds)) {
        if (!refusal_logged) run_log("USB usage segment %d is not the storage manager's: not read\n", id);
        refusal_logged = true;
        return -1;
    }
    refusal_logged = false;
    // Read only: the segment is the storage manager's.
    return g_usb_shm.attach(id) ? 0 : -1;
}

const unsigned char* usb_shm_address() { return g_usb_shm.address(); }

// The order is: attach, then take the lock, then read. The braces release the lock before the
// trace is logged, so logging never extends the time the lock is held.
bool read_segment_sizes(UsbRecord* table, int present, const char* lock_path, int wait_ms) {
    if (attach_usb_shm() != 0) return false;
    // Collects "size|" per in-use entry. apply_segment_sizes stops appending at 4096 bytes via
    // append_text's bound.
    char trace[4096] = "";
    {
        // Shared with the storage manager, whose locks are plain record
        // locks; one that anybody else holds costs this pass its sizes, not
        // the daemon its life.
        static bool refusal_logged = false;
        vs::TimedLock lock(lock_path, true, wait_ms, 0600);
        if (!lock.held()) {
            if (!refusal_logged) run_log("USB sizes skipped: lock %s not granted within %d ms\n", lock_path, wait_ms);
            refusal_logged = true;
            return false;
        }
        refusal_logged = false;
        apply_segment_sizes(usb_shm_address(), table, present, trace, sizeof trace);
    }
    run_log("USB buf=%s\n", trace);
    return true;
}

}  // namespace telvar
