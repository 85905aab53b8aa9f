// SPDX-License-Identifier: MIT
// usb-storage-writer: stands in for the router's storage manager, the other
// firmware program that tells the analytics daemon how large the mounted USB
// volumes are. It rewrites the volume report file and, under the record lock
// of the lock file, the usage segment (created when missing, then updated in
// place, since the daemon keeps it attached).
//
// usage: usb-storage-writer [--report-only | --segment-only] [VOLUME...]
//   VOLUME  SERIAL:DEVNAME:SIZE, SIZE a number with its unit T, G or M
//           attached (7.5G). Volumes of one device follow each other.
// Without volumes both outputs list none.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>

#include "reports/usb_segment.h"

namespace {

constexpr const char* kReportFile = "/tmp/RA_usb_info.txt";
constexpr const char* kLockFile = "/tmp/usb_lock";

struct Volume {
    std::string serial, name, size;
};

int usage() {
    std::fprintf(stderr, "usage: usb-storage-writer [--report-only | --segment-only] [SERIAL:DEVNAME:SIZE...]\n");
    return 2;
}

bool parse_volume(const char* arg, Volume& v) {
    std::string s = arg;
    std::size_t a = s.find(':'), b = s.rfind(':');
    if (a == std::string::npos || a == b) return false;
    v = {s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)};
    char unit = v.size.empty() ? '\0' : v.size.back();
    return !v.serial.empty() && v.serial.size() <= 63 && v.size.size() > 1 && v.size.size() < 60 &&
           (unit == 'T' || unit == 'G' || unit == 'M');
}

// Written beside and renamed over, so that a reader never sees half a file.
bool write_report(const std::vector<Volume>& volumes) {
    std::string text;
    for (const Volume& v : volumes)
        text += "Usbprintone start\nsn = " + v.serial + "\ndevName = " + v.name + "\ntotalSpace = " + v.size + "\n";
    std::string tmp = std::string(kReportFile) + ".new";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(tmp.c_str(), kReportFile) == 0;
}

bool write_segment(const std::vector<Volume>& volumes) {
    using namespace telvar;
    if (volumes.size() > static_cast<std::size_t>(kUsbShmEntryRoom)) return false;
    int id = shmget(kUsbShmKey, kUsbShmSize, IPC_CREAT | 0666);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) return false;
    auto* seg = static_cast<unsigned char*>(addr);
    int fd = open(kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fd >= 0 && fcntl(fd, F_SETLKW, &lock) != 0 && errno == EINTR) {
    }
    std::memset(seg + kUsbShmEntriesOffset, 0, kUsbShmSize - kUsbShmEntriesOffset);
    int32_t count = static_cast<int32_t>(volumes.size());
    std::memcpy(seg + kUsbShmCountOffset, &count, sizeof count);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        unsigned char* e = seg + kUsbShmEntriesOffset + i * kUsbShmEntrySize;
        // "7.5G" is listed as "7.5 G".
        const std::string& s = volumes[i].size;
        std::string text = s.substr(0, s.size() - 1) + " " + s.back();
        std::memcpy(e + kUsbEntrySizeText, text.c_str(), text.size() + 1);
        std::strncpy(reinterpret_cast<char*>(e + kUsbEntryIdentifier), volumes[i].serial.c_str(), kUsbIdentifierUsed);
        e[kUsbEntryInUse] = 1;
    }
    if (fd >= 0) {
        lock.l_type = F_UNLCK;
        fcntl(fd, F_SETLK, &lock);
        close(fd);
    }
    shmdt(addr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool report = true, segment = true;
    std::vector<Volume> volumes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--report-only") == 0) {
            segment = false;
        } else if (std::strcmp(argv[i], "--segment-only") == 0) {
            report = false;
        } else {
            Volume v;
            if (!parse_volume(argv[i], v)) return usage();
            volumes.push_back(v);
        }
    }
    if (!report && !segment) return usage();
    if (report && !write_report(volumes)) {
        std::perror("usb-storage-writer: report file");
        return 1;
    }
    if (segment && !write_segment(volumes)) {
        std::perror("usb-storage-writer: usage segment");
        return 1;
    }
    return 0;
}
