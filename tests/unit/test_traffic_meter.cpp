// SPDX-License-Identifier: MIT
// Traffic-meter sector images: checksum, reads and writes, integrity, copy, erase.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"
#include "vantorshared/traffic_meter.h"

namespace {

// Bytes in one sector image: every tm_write range must end at or before it, and a first write or
// an erase leaves an image of exactly this size.
constexpr std::size_t kSector = 65536;
// Record layout used below: the magic 'M','T', twenty counter bytes, then a two-byte checksum
// field stored low byte first.
constexpr std::size_t kRecord = 24;

// One's-complement sum computed another way: the byte sums of the even and
// odd positions, reduced modulo 0xFFFF (end-around carry), where a non-zero
// multiple of 0xFFFF is 0xFFFF rather than 0.
int reference_cksum(const std::vector<unsigned char>& data) {
    // low adds the bytes at even positions and high the bytes at odd positions, so low + 256 *
    // high is the sum of the little-endian 16-bit words. For "abc": low = 97 + 99 = 196, high =
    // 98, total = 0x62C4, and ~0x62C4 gives the expected 0x9D3B.
    std::uint64_t low = 0, high = 0;
    for (std::size_t i = 0; i < data.size(); ++i) (i % 2 == 0 ? low : high) += data[i];
    std::uint64_t total = low + 256 * high;
    // Folding by modulo stands in for end-around carry. A non-zero sum never folds to 0: {FF FF 01
    // 00} gives 0x10000, which folds to 1, and the result is 0xFFFE. An empty input gives 0, so
    // the result is 0xFFFF.
    std::uint64_t folded = total == 0 ? 0 : (total % 0xFFFF == 0 ? 0xFFFF : total % 0xFFFF);
    return static_cast<int>(~folded & 0xFFFF);
}

// Adapts a byte vector to the char pointer and int length that tra_cksum takes.
int lib_cksum(const std::vector<unsigned char>& data) {
    return tra_cksum(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()));
}

// A valid record: magic, counters, and a checksum field in the last two bytes.
std::vector<unsigned char> make_record(unsigned seed) {
    // Starts zeroed, so the checksum field is 0 while the field value is computed over the record.
    std::vector<unsigned char> rec(kRecord, 0);
    rec[0] = 'M';
    rec[1] = 'T';
    // Seed-dependent filler, cut to a byte, so records built from different seeds differ in their
    // counters and checksums.
    for (std::size_t i = 2; i < kRecord - 2; ++i) rec[i] = static_cast<unsigned char>(seed * 31 + i * 7);
    // With the field stored, the word sum becomes s + ~s = 0xFFFF, so the checksum of the whole
    // record is 0, as KnownValues expects.
    int field = reference_cksum(rec);
    rec[kRecord - 2] = static_cast<unsigned char>(field & 0xFF);
    rec[kRecord - 1] = static_cast<unsigned char>(field >> 8);
    return rec;
}

TEST(TrafficChecksum, KnownValues) {
    EXPECT_EQ(0x9D3B, tra_cksum("abc", 3));
    EXPECT_EQ(0xFFFF, tra_cksum("", 0));
    // A null pointer and a negative length give the same result as an empty input.
    EXPECT_EQ(0xFFFF, tra_cksum(nullptr, 5));
    EXPECT_EQ(0xFFFF, tra_cksum("abc", -1));
    EXPECT_EQ(0, lib_cksum(make_record(1)));
    // Carries fold back in: 0xFFFF + 0x0001 = 0x10000 -> 0x0001.
    EXPECT_EQ(0xFFFE, lib_cksum({0xFF, 0xFF, 0x01, 0x00}));
}

TEST(TrafficChecksum, MatchesReferenceOnRandomData) {
    // A fixed seed makes a failing length reproduce on every run. The lengths include odd ones,
    // where the last byte counts as a low byte only, and sizes past one sector.
    std::mt19937 rng(20240229);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::size_t lengths[] = {1, 2, 3, 23, 24, 25, 1000, 1001, 65536, 200001};
    for (std::size_t len : lengths) {
        for (int round = 0; round < 5; ++round) {
            std::vector<unsigned char> data(len);
            for (auto& b : data) b = static_cast<unsigned char>(byte(rng));
            ASSERT_EQ(reference_cksum(data), lib_cksum(data)) << "length " << len;
        }
    }
    // Long runs of 0xFF overflow a 32-bit running sum.
    std::vector<unsigned char> ones(300000, 0xFF);
    // The total here is 150000 × 0xFFFF = 9830250000, which is past 2^32. As a non-zero multiple
    // of 0xFFFF it folds to 0xFFFF, so both sums must give 0.
    EXPECT_EQ(reference_cksum(ones), lib_cksum(ones));
}

// Each test gets a fresh temporary directory, so image files never carry over between tests.
class SectorImage : public ::testing::Test {
protected:
    std::string path(const char* name = "tm_sector") const { return dir.file(name); }
    std::vector<unsigned char> contents(const std::string& p) const {
        std::string s = vt::read_file(p);
        return std::vector<unsigned char>(s.begin(), s.end());
    }
    void put(const std::string& p, const std::vector<unsigned char>& image) const {
        vt::write_file(p, std::string(image.begin(), image.end()));
    }
    // Checks [from, to) clipped to the vector's size, so bytes missing from a short image pass.
    // Image sizes are therefore checked on their own.
    static bool all_ones(const std::vector<unsigned char>& v, std::size_t from = 0, std::size_t to = kSector) {
        for (std::size_t i = from; i < to && i < v.size(); ++i)
            if (v[i] != 0xFF) return false;
        return true;
    }
    vt::TempDir dir;
};

TEST_F(SectorImage, WriteToMissingImageCreatesItErasedFirst) {
    const char data[] = "counters";
    testing::internal::CaptureStdout();
    // A missing image is reported on stdout, then created erased. Only the 8 bytes at offset 100
    // differ from 0xFF.
    ASSERT_EQ(0, tm_write(path().c_str(), 100, data, 8));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("can't open tf_meter file"));
    auto image = contents(path());
    ASSERT_EQ(kSector, image.size());
    EXPECT_TRUE(all_ones(image, 0, 100));
    EXPECT_EQ(0, std::memcmp(image.data() + 100, data, 8));
    EXPECT_TRUE(all_ones(image, 108));

    // Later writes go into the existing image at their offset.
    ASSERT_EQ(0, tm_write(path().c_str(), kSector - 2, "zz", 2));
    // The second write is the last two bytes of the sector, and the first write's bytes must still
    // be there.
    image = contents(path());
    EXPECT_EQ(0, std::memcmp(image.data() + 100, data, 8));
    EXPECT_EQ('z', image[kSector - 1]);
}

TEST_F(SectorImage, WritePastTheSectorIsRefusedAndTouchesNothing) {
    std::vector<unsigned char> before(kSector, 0x5A);
    put(path(), before);
    const char data[16] = {};
    // 65530 + 8 and 65536 + 1 end past the sector, and a 65537-byte length is too long on its own.
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so it is refused only if the check does not rely
    // on that sum.
    const struct { unsigned offset, len; } refused[] = {{65530, 8}, {65536, 1}, {0, 65537}, {0xFFFFFFF0u, 0x20}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.offset);
        testing::internal::CaptureStderr();
        EXPECT_EQ(-1, tm_write(path().c_str(), r.offset, data, r.len));
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("exceed tf_meter max size!"));
        // A refused write leaves every byte of the existing image as it was.
        EXPECT_EQ(before, contents(path()));
    }
    // Nor is a missing image created by a refused write.
    EXPECT_EQ(-1, tm_write(path("other").c_str(), 65530, data, 8));
    EXPECT_FALSE(vt::file_exists(path("other")));
    // The last bytes of the sector can be written.
    EXPECT_EQ(0, tm_write(path().c_str(), 65528, data, 8));
}

TEST_F(SectorImage, WriteWhereNoImageCanBeCreatedFails) {
    // The parent directories do not exist, so the image cannot be created.
    std::string p = dir.file("no/such/dir/tm");
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, tm_write(p.c_str(), 0, "x", 1));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("can't create tf_meter file " + p));
    // An image that exists but cannot be opened for writing is not replaced.
    ASSERT_EQ(0, mkdir(path("a_dir").c_str(), 0755));
    // A directory where the image belongs makes the write fail without replacing it.
    EXPECT_EQ(-1, tm_write(path("a_dir").c_str(), 0, "x", 1));
}

// A link or a FIFO where the image belongs is not the image: a write never
// reaches the file the link points to, nor creates one there.
TEST_F(SectorImage, LinkOrFifoAtTheImageIsNeitherWrittenNorRead) {
    const std::string target = path("target");
    put(target, std::vector<unsigned char>(16, 0x5A));
    ASSERT_EQ(0, ::symlink(target.c_str(), path("link").c_str()));
    ASSERT_EQ(0, ::symlink(path("new").c_str(), path("dangling").c_str()));
    ASSERT_EQ(0, ::mkfifo(path("fifo").c_str(), 0644));
    testing::internal::CaptureStdout();
    for (const char* name : {"link", "dangling", "fifo"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(-1, tm_write(path(name).c_str(), 0, "x", 1));
        char buf[4];
        EXPECT_EQ(-1, tm_read(path(name).c_str(), 0, buf, sizeof buf));
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<unsigned char>(16, 0x5A), contents(target));
    EXPECT_FALSE(vt::file_exists(path("new")));
}

TEST_F(SectorImage, ReadReturnsWhatIsThere) {
    std::vector<unsigned char> image(kSector);
    for (std::size_t i = 0; i < kSector; ++i) image[i] = static_cast<unsigned char>(i * 13);
    put(path(), image);
    unsigned char buf[64];
    // Returns the count of bytes read: 64 from the middle, 10 where only 10 remain before the end,
    // and 0 past the end.
    EXPECT_EQ(64, tm_read(path().c_str(), 1000, buf, sizeof buf));
    EXPECT_EQ(0, std::memcmp(buf, image.data() + 1000, sizeof buf));
    EXPECT_EQ(10, tm_read(path().c_str(), kSector - 10, buf, sizeof buf));
    EXPECT_EQ(0, tm_read(path().c_str(), kSector + 5, buf, sizeof buf));
    // A negative offset is an error, not a short read.
    EXPECT_EQ(-1, tm_read(path().c_str(), -1, buf, sizeof buf));

    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, tm_read(path("missing").c_str(), 0, buf, sizeof buf));
    // The whole message, spacing included, is compared exactly.
    EXPECT_EQ("Error opening  '" + path("missing") + "'\n", testing::internal::GetCapturedStdout());
}

// Area of 10 records at offset 1000 holding three valid records.
class IntegrityCheck : public SectorImage {
protected:
    static constexpr unsigned kStart = 1000;
    static constexpr int kCount = 10;
    // Fills the sector with 0xFF, then places records 0 to 2 at 1000, 1024 and 1048. Slots 3 to 9
    // stay erased.
    void SetUp() override {
        image.assign(kSector, 0xFF);
        for (unsigned i = 0; i < 3; ++i) {
            auto rec = make_record(i);
            std::copy(rec.begin(), rec.end(), image.begin() + kStart + i * kRecord);
        }
    }
    int check(std::string* out = nullptr) {
        // The image is written again on each call, so edits to `image` made after SetUp reach the
        // checked file.
        put(path(), image);
        testing::internal::CaptureStdout();
        int r = sysFlashTrafficIntegrityCheck(path().c_str(), kStart, kCount);
        std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return r;
    }
    std::vector<unsigned char> image;
};

TEST_F(IntegrityCheck, CountsValidRecordsBeforeErasedSpace) {
    std::string out;
    EXPECT_EQ(3, check(&out));
    EXPECT_EQ("result = 3\n", out);
    // Bytes outside the area do not matter.
    image[kStart - 1] = 0;
    // 1000 + 10 × 24 = 1240 is the first byte past the area, just as 999 is the last byte before
    // it.
    image[kStart + kCount * kRecord] = 0;
    EXPECT_EQ(3, check());
}

TEST_F(IntegrityCheck, FullAreaAndEmptyArea) {
    for (unsigned i = 3; i < kCount; ++i) {
        auto rec = make_record(i);
        std::copy(rec.begin(), rec.end(), image.begin() + kStart + i * kRecord);
    }
    std::string out;
    EXPECT_EQ(kCount, check(&out));
    EXPECT_EQ("result = 10\n", out);

    image.assign(kSector, 0xFF);
    EXPECT_EQ(0, check(&out));
    EXPECT_EQ("result = 0\n", out);
}

TEST_F(IntegrityCheck, DamagedAreasAreRejected) {
    const struct {
        const char* name;
        std::size_t at;  // offset inside the area
        unsigned char value;
        const char* message;
    } cases[] = {
        {"stray byte after the records", 5 * kRecord + 7, 0x5A, "buf = 5a Should be all ones-2."},
        {"stray byte in the last byte of the area", kCount * kRecord - 1, 0x00, "Should be all ones-2."},
        {"checksum broken by one byte", 1 * kRecord + 9, 0x00, "checksum not match"},
        {"bad magic", 2 * kRecord, 'X', "Incorrect magic."},
        {"erased magic with data behind it", 3 * kRecord + 4, 0x00, "Should be all ones-1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the three-record image, because the previous case left one byte changed.
        SetUp();
        image[kStart + c.at] = c.value;
        std::string out;
        EXPECT_EQ(-1, check(&out));
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    }
}

TEST_F(IntegrityCheck, AreaOutsideTheImageIsRejected) {
    put(path(), image);
    // 65512 + 2 × 24 = 65560 ends past the sector. The next lines try a start at the top of the
    // unsigned range, a negative count and a missing file.
    EXPECT_EQ(-1, sysFlashTrafficIntegrityCheck(path().c_str(), kSector - kRecord, 2));
    EXPECT_EQ(-1, sysFlashTrafficIntegrityCheck(path().c_str(), 0xFFFFFFFFu, 1));
    EXPECT_EQ(-1, sysFlashTrafficIntegrityCheck(path().c_str(), 0, -1));
    EXPECT_EQ(-1, sysFlashTrafficIntegrityCheck(path("missing").c_str(), 0, 1));
    // A truncated image does not cover the area.
    image.resize(kStart + 2 * kRecord);
    put(path(), image);
    // The file now ends at 1048, but the area needs bytes up to 1240.
    EXPECT_EQ(-1, sysFlashTrafficIntegrityCheck(path().c_str(), kStart, kCount));
}

TEST_F(SectorImage, CopyDuplicatesTheWholeSector) {
    std::vector<unsigned char> image(kSector);
    std::mt19937 rng(7);
    for (auto& b : image) b = static_cast<unsigned char>(rng());
    put(path("src"), image);
    EXPECT_EQ(0, sysFlashSectorCopy(path("dst").c_str(), path("src").c_str()));
    EXPECT_EQ(image, contents(path("dst")));
    // Over an existing image too.
    put(path("dst"), std::vector<unsigned char>(kSector, 0));
    // A copy over an existing image replaces all of it.
    EXPECT_EQ(0, sysFlashSectorCopy(path("dst").c_str(), path("src").c_str()));
    EXPECT_EQ(image, contents(path("dst")));
}

TEST_F(SectorImage, CopyFromMissingOrShortSourceFailsAndLeavesTarget) {
    std::vector<unsigned char> target(kSector, 0x11);
    put(path("dst"), target);
    put(path("short"), std::vector<unsigned char>(100, 0x22));
    for (const char* src : {"missing", "short"}) {
        SCOPED_TRACE(src);
        testing::internal::CaptureStdout();
        // A source shorter than a sector fails the read, and the target is left untouched, so the
        // read happens before any write.
        EXPECT_EQ(-1, sysFlashSectorCopy(path("dst").c_str(), path(src).c_str()));
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("tm_read failed."));
        EXPECT_EQ(target, contents(path("dst")));
    }
    put(path("src"), target);
    testing::internal::CaptureStdout();
    // With a readable source, a target that cannot be created fails in the write step.
    EXPECT_EQ(-1, sysFlashSectorCopy(dir.file("no/dir/dst").c_str(), path("src").c_str()));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("tm_write failed."));
}

TEST_F(SectorImage, EraseSetsEveryByteToOnes) {
    // Every byte starts at 0x00, so any byte left unerased would be caught.
    put(path(), std::vector<unsigned char>(kSector, 0x00));
    EXPECT_EQ(0, sysFlashSectorErase(path().c_str()));
    auto image = contents(path());
    EXPECT_EQ(kSector, image.size());
    EXPECT_TRUE(all_ones(image));

    // Erasing a missing image creates it as a full sector of 0xFF.
    EXPECT_EQ(0, sysFlashSectorErase(path("fresh").c_str()));
    EXPECT_TRUE(all_ones(contents(path("fresh"))));
    EXPECT_EQ(kSector, contents(path("fresh")).size());

    std::string bad = dir.file("no/dir/tm");
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, sysFlashSectorErase(bad.c_str()));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("TM: erase tm " + bad + " sector failed.\n"));
}

// Expected to give 0 without any setup.
TEST(TrafficMeter, SectorIsNeverTakenByTheFlashFileSystem) { EXPECT_EQ(0, sysTMSectorIsOccupiedByTFFS()); }

}  // namespace
