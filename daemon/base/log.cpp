// SPDX-License-Identifier: MIT
#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vantorshared.h>

#include "base/paths.h"
#include "bounded_copy.h"
#include "outside_files.h"
#include "raii.h"

namespace telvar {

namespace {

char g_dir[128] = "";  // empty: the router's kLogDir
bool g_init_log = true;
bool g_files = true;  // off when the log directory is not ours

constexpr std::size_t kMessageSize = 4096;

// One formatted message, whole: in place when short, on the heap when longer
// (the attached-device table is a single line that can run to 128 KiB). Only
// when the heap has no room is the message cut to the in-place size.
class Message {
public:
    __attribute__((format(printf, 2, 0))) Message(const char* fmt, va_list ap) {
        va_list again;
        va_copy(again, ap);
        int n = std::vsnprintf(small_, sizeof small_, fmt, ap);
        if (n < 0) {
            small_[0] = '\0';
        } else if (static_cast<std::size_t>(n) >= sizeof small_) {
            std::size_t size = static_cast<std::size_t>(n) + 1;
            large_.reset(new (std::nothrow) char[size]);
            if (large_ && std::vsnprintf(large_.get(), size, fmt, again) != n) large_.reset();
        }
        va_end(again);
    }
    const char* text() const { return large_ ? large_.get() : small_; }

private:
    char small_[kMessageSize];
    std::unique_ptr<char[]> large_;
};

void path_of(const char* name, char* out, std::size_t size) { vs::format_text(out, size, "%s/%s", log_dir(), name); }

// One line with one write of the descriptor: no stream to allocate, and the
// line lands whole after whatever other writers appended.
void append_file(const char* path, const char* prefix, const char* text) {
    if (!g_files) return;
    vs::UniqueFd fd(vs::open_output_file(path, true));
    if (!fd) return;
    struct iovec parts[2] = {
        {const_cast<char*>(prefix != nullptr ? prefix : ""), prefix != nullptr ? std::strlen(prefix) : 0},
        {const_cast<char*>(text), std::strlen(text)}};
    (void)!::writev(fd.get(), parts, 2);
}

}  // namespace

void log_set_dir(const char* dir) { vs::copy_text(g_dir, dir); }
const char* log_dir() { return g_dir[0] != '\0' ? g_dir : kLogDir; }
void log_set_files_enabled(bool on) { g_files = on; }
bool log_files_enabled() { return g_files; }

void run_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Message message(fmt, ap);
    va_end(ap);
    const char* msg = message.text();

    char stamp[64] = "";
    cal_time_to_string(std::time(nullptr), stamp);
    char path[256];
    path_of(kRunLogName, path, sizeof path);
    struct stat st;
    if (stat(path, &st) == 0 && st.st_size > kRunLogCap) unlink(path);
    char prefix[80];
    vs::format_text(prefix, sizeof prefix, "%s: ", stamp);
    append_file(path, prefix, msg);

    std::printf("\n[ZAD]%s", msg);
    std::fflush(stdout);
}

void init_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Message message(fmt, ap);
    va_end(ap);
    const char* msg = message.text();
    if (g_init_log) {
        char path[256];
        path_of(kInitLogName, path, sizeof path);
        append_file(path, nullptr, msg);
    }
    std::fputs(msg, stdout);
    std::fflush(stdout);
}

void set_init_log_enabled(bool on) { g_init_log = on; }
bool init_log_enabled() { return g_init_log; }

void console(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

void trace(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Message message(fmt, ap);
    va_end(ap);
    std::printf("[telvar]%s", message.text());
    std::fflush(stdout);
}

}  // namespace telvar
