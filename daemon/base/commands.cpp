// SPDX-License-Identifier: MIT
#include "base/commands.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "base/own_files.h"
#include "base/status_figures.h"
#include "bounded_copy.h"

namespace telvar {

namespace {

// The line is passed as an argument to "%s", so a '%' in a program name is never read as a format.
void log_program_line(const char* line) { run_log("%s", line); }

// Time limits are said in the run log, once per hung program.
void log_time_limits() {
    // A function-local static is initialised once, even with threads, so the reporter is set on
    // the first run and later calls cost only a check.
    static const bool reporter_set = (vs::set_program_reporter(log_program_line), true);
    (void)reporter_set;
}

}  // namespace

// Every result except -1 counts as a started child, including 127, 126 and kTimedOut. A -1 with an
// output file and no capture is reported against that path with the current errno, because
// run_program opens the file only when there is no capture.
int run_logged(const char* const argv[], const vs::SpawnIo& io) {
    log_time_limits();
    int rc = vs::run_program(argv, io);
    if (rc != -1) count_child_started();
    if (rc == -1 && io.stdout_path != nullptr && io.capture == nullptr) say_output_refused(io.stdout_path, errno);
    return rc;
}

pid_t start_logged(const char* const argv[], const vs::SpawnIo& io) {
    log_time_limits();
    pid_t pid = vs::start_program(argv, io);
    if (pid >= 0) count_child_started();
    if (pid < 0 && io.stdout_path != nullptr) say_output_refused(io.stdout_path, errno);
    return pid;
}

// Wraps text in single quotes and turns each quote into '\'' (close, escaped quote, reopen). For
// example, it's becomes 'it'\''s', which is 9 bytes plus the terminator. Returns false when this
// does not fit; size must be at least 3, for '' and the terminator.
bool shell_quote(const char* text, char* out, std::size_t size) {
    if (text == nullptr || out == nullptr || size < 3) return false;
    std::size_t n = 0;
    auto put = [&](char c) {
        // Stops one byte short of size, so there is always room for the terminator.
        if (n + 1 >= size) return false;
        out[n++] = c;
        return true;
    };
    if (!put('\'')) return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\'') {
            if (!put('\'') || !put('\\') || !put('\'') || !put('\'')) return false;
        } else if (!put(*p)) {
            return false;
        }
    }
    if (!put('\'')) return false;
    out[n] = '\0';
    return true;
}

namespace {

bool plain_word_char(unsigned char c) { return std::isalnum(c) || std::strchr("/._-+,:@%=", c) != nullptr; }

}  // namespace

// Empty text is not plain, so it comes out as '' and still counts as an argument.
bool shell_word(const char* text, char* out, std::size_t size) {
    if (text == nullptr) return false;
    bool plain = *text != '\0';
    for (const char* p = text; *p != '\0'; ++p)
        if (!plain_word_char(static_cast<unsigned char>(*p))) plain = false;
    if (plain) return vs::copy_text(out, size, text);
    return shell_quote(text, out, size);
}

// Every byte other than a letter, digit, '.', '_' or '-' becomes '_'. A leading dot also becomes
// '_', so "../x" turns into "_._x" and the result is never hidden, "." or "..".
void file_safe_name(const char* name, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    vs::copy_text(out, size, name != nullptr ? name : "");
    for (char* p = out; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') *p = '_';
    }
    if (out[0] == '.') out[0] = '_';
}

// At most 253 characters, and no leading '-' or '.', so the name cannot be taken for an option.
bool is_safe_host(const char* text) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 253 || text[0] == '-' || text[0] == '.') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '.' && c != '-') return false;
    }
    return true;
}

// Needs exactly "xx:xx:xx:xx:xx:xx" in hex with nothing after it. A short string fails on its
// terminator before any read goes past it.
bool is_mac_text(const char* text) {
    if (text == nullptr) return false;
    for (int i = 0; i < 6; ++i) {
        const char* g = text + i * 3;
        if (!std::isxdigit(static_cast<unsigned char>(g[0])) || !std::isxdigit(static_cast<unsigned char>(g[1])))
            return false;
        if (g[2] != (i < 5 ? ':' : '\0')) return false;
    }
    return true;
}

// At most 15 characters, and "." and ".." are refused because they would move within a path.
bool is_interface_name(const char* text) {
    if (text == nullptr || *text == '\0' || *text == '-') return false;
    std::size_t len = std::strlen(text);
    if (len > 15 || std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) return false;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

}  // namespace telvar
