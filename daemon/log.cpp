/*
 * Writes the daemon's log lines to stdout and, while file logging is enabled, appends them to
 * files in the log directory. run_log stamps each message with the time, appends it to the run log
 * and echoes it with a [ZAD] prefix. init_log appends the message without a stamp to the init log
 * when that log is on. console and trace only print. The directory and the two switches are module
 * state set through the setters and read on each call.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <vantorshared.h>

#include "bounded_copy.h"
#include "own_files.h"
#include "paths.h"
#include "raii.h"
#include "run_program.h"

namespace telvar {

namespace {

char g_dir[128] = "";  // empty: the router's kLogDir
bool g_init_log = true;
bool g_files = true;  // off when the log directory is not ours

constexpr std::size_t kMessageSize = 4096;

// Names are joined under whatever log_dir returns at the time of the call.
void path_of(const char* name, char* out, std::size_t size) { vs::format_text(out, size, "%s/%s", log_dir(), name); }

// One line with one write of the descriptor: no stream to allocate.
void append_file(const char* path, const char* prefix, const char* text) {
    // When file logging is off, nothing is opened, but the caller still prints to stdout.
    if (!g_files) return;
    vs::UniqueFd fd(vs::open_output_file(path, true));
    if (!fd) return;
    char line[kMessageSize + 96];
    // A null prefix becomes empty, since init_log passes none.
    vs::format_text(line, sizeof line, "%s%s", prefix != nullptr ? prefix : "", text);
    (void)!::write(fd.get(), line, std::strlen(line));
}

}  // namespace

void log_set_dir(const char* dir) { vs::copy_text(g_dir, dir); }
const char* log_dir() { return g_dir[0] != '\0' ? g_dir : kLogDir; }
void log_set_files_enabled(bool on) { g_files = on; }
bool log_files_enabled() { return g_files; }

void run_log(const char* fmt, ...) {
    char msg[kMessageSize];
    va_list ap;
    va_start(ap, fmt);
    vs::vformat_text(msg, sizeof msg, fmt, ap);
    va_end(ap);

    char stamp[64] = "";
    cal_time_to_string(std::time(nullptr), stamp);
    char path[256];
    path_of(kRunLogName, path, sizeof path);
    struct stat st;
    // Once the run log grows past kRunLogCap it is removed, and this line starts a new file.
    if (stat(path, &st) == 0 && st.st_size > kRunLogCap) unlink(path);
    char prefix[80];
    vs::format_text(prefix, sizeof prefix, "%s: ", stamp);
    append_file(path, prefix, msg);

    // Messages carry their own trailing newlines, so the echo adds one before each line instead.
    std::printf("\n[ZAD]%s", msg);
    std::fflush(stdout);
}

void init_log(const char* fmt, ...) {
    char msg[kMessageSize];
    va_list ap;
    va_start(ap, fmt);
    vs::vformat_text(msg, sizeof msg, fmt, ap);
    va_end(ap);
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
    char msg[kMessageSize];
    va_list ap;
    va_start(ap, fmt);
    vs::vformat_text(msg, sizeof msg, fmt, ap);
    va_end(ap);
    std::printf("[telvar]%s", msg);
    std::fflush(stdout);
}

}  // namespace telvar
