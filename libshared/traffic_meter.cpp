// SPDX-License-Identifier: MIT
// Traffic-meter sector images: files that behave like one 64 KB flash sector.
#include "vantorshared/traffic_meter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "outside_files.h"
#include "raii.h"

// The integrity check reads the magic from bytes 0 and 1 and checksums all 24 bytes, so these
// layout facts are fixed at build time.
static_assert(sizeof(tf_meter_record) == 24, "a traffic record is 24 bytes");
static_assert(offsetof(tf_meter_record, magic) == 0, "the magic opens the record");
static_assert(offsetof(tf_meter_record, body) == 2, "the body follows the magic");

namespace {

constexpr std::size_t kSectorSize = TF_METER_SECTOR_SIZE;
constexpr std::size_t kRecordSize = sizeof(tf_meter_record);
// Magic read from two 0xFF bytes, the mark of an erased, never-written record slot.
constexpr unsigned kErasedWord = 0xFFFF;

// A whole sector of 0xFF bytes, the erased state of flash.
std::vector<unsigned char> erased_sector() { return std::vector<unsigned char>(kSectorSize, 0xFF); }

// Repeats pwrite until all len bytes land, retrying on EINTR; a zero or failed write returns
// false, so a short write is never reported as success.
bool write_all_at(int fd, const unsigned char* data, std::size_t len, off_t offset) {
    while (len > 0) {
        ssize_t n = ::pwrite(fd, data, len, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Up to len bytes from offset; -1 on a read error.
long read_all_at(int fd, unsigned char* buf, std::size_t len, off_t offset) {
    // got counts bytes read so far; end of file stops the loop early, so the result may be below
    // len.
    std::size_t got = 0;
    while (got < len) {
        ssize_t n = ::pread(fd, buf + got, len - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

// Little-endian: byte 0 is the low half and byte 1 the high half.
unsigned record_magic(const unsigned char* rec) { return rec[0] | (static_cast<unsigned>(rec[1]) << 8); }

bool all_ones(const unsigned char* p, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

// An existing image, written in place: a regular file reached without a
// link in its last component and without blocking on a FIFO, so that a name
// planted where the image belongs does not turn a write elsewhere.
vs::UniqueFd open_image(const char* path) {
    // O_NONBLOCK keeps open from waiting on a FIFO; fstat then turns anything but a regular file
    // into a failure with errno EINVAL.
    vs::UniqueFd fd(::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd) return fd;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return vs::UniqueFd();
    }
    return fd;
}

// Creates a missing image fully erased. An image that exists but cannot be
// opened is never recreated, so its records are not thrown away; a creation
// that fails half-way leaves no partial image behind.
vs::UniqueFd create_erased_image(const char* path) {
    // O_EXCL fails when any entry already holds the name, so an existing image is never truncated
    // here.
    vs::UniqueFd fd(::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        if (errno == EEXIST) return open_image(path);  // created meanwhile
        std::printf("can't create tf_meter file %s\n", path);
        return vs::UniqueFd();
    }
    std::vector<unsigned char> ones = erased_sector();
    if (!write_all_at(fd.get(), ones.data(), ones.size(), 0)) {
        std::printf("can't write tf_meter file %s\n", path);
        // The descriptor is closed before the half-written file is unlinked.
        fd.reset();
        ::unlink(path);
        return vs::UniqueFd();
    }
    return fd;
}

}  // namespace

extern "C" {

// Ones'-complement sum of little-endian 16-bit words; an odd trailing byte is added as a low byte.
// A record whose own checksum field makes the sum fold to 0xFFFF yields 0. For example, bytes 01
// 00 02 00 sum to 3 and return 0xFFFC. Null data or a negative len is summed as empty and returns
// 0xFFFF.
VANTOR_API int tra_cksum(const char* data, int len) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    if (p == nullptr || len < 0) len = 0;
    // A 64-bit sum cannot overflow for any int length; fold until no carry is left.
    std::uint64_t sum = 0;
    for (; len > 1; len -= 2, p += 2) sum += p[0] | (static_cast<unsigned>(p[1]) << 8);
    if (len == 1) sum += p[0];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<int>(~sum & 0xFFFF);
}

// Returns the bytes read from offset, which can be fewer than len at the end of the file. Returns
// -1 on bad arguments, a failed open or a read error.
VANTOR_API int tm_read(const char* path, int offset, void* buf, int len) {
    if (path == nullptr || offset < 0 || len < 0 || (buf == nullptr && len > 0)) return -1;
    vs::UniqueFd fd = vs::open_input_fd(path);
    if (!fd) {
        std::printf("Error opening  '%s'\n", path);
        return -1;
    }
    long got = read_all_at(fd.get(), static_cast<unsigned char*>(buf), static_cast<std::size_t>(len), offset);
    return static_cast<int>(got);
}

VANTOR_API int tm_write(const char* path, unsigned offset, const void* data, unsigned len) {
    // The sum is taken in 64 bits so that an offset near UINT_MAX cannot wrap below the limit;
    // offset 65530 with len 10 is refused.
    if (static_cast<std::uint64_t>(offset) + len > kSectorSize) {
        std::perror("exceed tf_meter max size!\n");
        return -1;
    }
    if (path == nullptr || (data == nullptr && len > 0)) return -1;

    vs::UniqueFd fd = open_image(path);
    if (!fd) {
        int err = errno;
        std::printf("can't open tf_meter file %s\n", path);
        // Only a missing image (ENOENT) is created; a link, a non-regular file or any other open
        // error fails without replacing what is there.
        if (err != ENOENT) return -1;
        fd = create_erased_image(path);
        if (!fd) return -1;
    }
    // fsync must succeed before success is reported, so the written bytes have reached storage.
    if (!write_all_at(fd.get(), static_cast<const unsigned char*>(data), len, offset) || ::fsync(fd.get()) != 0) {
        std::printf("can't write data to file %s\n", path);
        return -1;
    }
    // The close result counts too, since a failed close can still lose written data.
    return ::close(fd.release()) == 0 ? 0 : -1;
}

// Walks count records of 24 bytes from start. Each must carry TF_METER_RECORD_MAGIC and checksum
// to 0 until the first erased slot; from there every byte to the area end must be 0xFF. Returns
// the number of valid records, or -1 on any mismatch or read failure.
VANTOR_API int sysFlashTrafficIntegrityCheck(const char* path, unsigned start, int count) {
    if (path == nullptr || count < 0) return -1;
    // count times 24 is computed in 64 bits; with start 0, a count of 2731 needs 65544 bytes, more
    // than the 65536 of a sector, and is refused.
    std::uint64_t area_end = start + static_cast<std::uint64_t>(count) * kRecordSize;
    if (area_end > kSectorSize) return -1;

    // Pre-filled with 0xFF, so bytes past a short read look erased.
    std::vector<unsigned char> image = erased_sector();
    int got = tm_read(path, 0, image.data(), static_cast<int>(image.size()));
    // The whole area must lie inside the image; a short image is not trusted.
    if (got < 0 || static_cast<std::uint64_t>(got) < area_end) return -1;

    int valid = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned char* rec = image.data() + start + static_cast<std::size_t>(i) * kRecordSize;
        unsigned magic = record_magic(rec);
        if (magic == TF_METER_RECORD_MAGIC) {
            if (tra_cksum(reinterpret_cast<const char*>(rec), kRecordSize) != 0) {
                std::printf("checksum not match");
                return -1;
            }
            ++valid;
            continue;
        }
        // The first erased slot ends the records; all remaining slots must stay erased.
        if (magic == kErasedWord) {
            if (!all_ones(rec, kRecordSize)) {
                std::printf("Should be all ones-1.");
                return -1;
            }
            std::printf("result = %d\n", valid);
            // Scans from this slot to area_end, covering every later slot of the area.
            for (const unsigned char* p = rec; p < image.data() + area_end; ++p) {
                if (*p != 0xFF) {
                    std::printf("buf = %x ", *p);
                    std::printf("Should be all ones-2.");
                    return -1;
                }
            }
            return valid;
        }
        std::printf("Incorrect magic.");
        return -1;
    }
    std::printf("result = %d\n", count);
    return count;
}

// Copies one whole sector; a source shorter than kSectorSize fails. tm_write creates the
// destination erased first when it is missing.
VANTOR_API int sysFlashSectorCopy(const char* dst_path, const char* src_path) {
    std::vector<unsigned char> sector(kSectorSize);
    if (tm_read(src_path, 0, sector.data(), static_cast<int>(sector.size())) != static_cast<int>(kSectorSize)) {
        std::printf("tm_read failed.");
        return -1;
    }
    if (tm_write(dst_path, 0, sector.data(), static_cast<unsigned>(sector.size())) != 0) {
        std::printf("tm_write failed.");
        return -1;
    }
    return 0;
}

// Erasing is a full write of 0xFF bytes through tm_write, which also creates a missing image.
VANTOR_API int sysFlashSectorErase(const char* path) {
    std::vector<unsigned char> ones = erased_sector();
    if (tm_write(path, 0, ones.data(), static_cast<unsigned>(ones.size())) != 0) {
        std::printf("TM: erase tm %s sector failed.\n", path ? path : "");
        return -1;
    }
    return 0;
}

// Always returns 0.
VANTOR_API int sysTMSectorIsOccupiedByTFFS(void) { return 0; }

}  // extern "C"
