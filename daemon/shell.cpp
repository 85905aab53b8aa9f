/*
 * Starts child programs and shell command lines for the daemon and builds the text that goes into
 * them. run_program uses posix_spawnp: stdout can go to a regular file opened by open_output_file,
 * stderr can follow it, and the environment can be extended. It then waits and returns a
 * shell-style exit code. run_shell and run_shell_fmt pass a line to system(); command_first_line
 * and read_command_output read a command's output through popen. shell_quote, shell_word,
 * file_safe_name and is_safe_host restrict or quote text before it reaches a command line or a
 * path, and every runner flushes stdout before a child starts so that pending daemon output comes
 * first.
 */
#include "shell.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bounded_copy.h"
#include "log.h"
#include "raii.h"

// POSIX requires no header to declare environ.
extern char** environ;

namespace telvar {

namespace {

// Our environment with the given entries put in (replacing same names).
std::vector<char*> environment_with(const char* const* extra) {
    // An entry is dropped when its name, up to and including '=', matches an extra entry. Example:
    // "LANG=C" drops "LANG=en" and is appended at the end. An extra without '=' replaces nothing
    // but is still appended. The pointers are borrowed, not copied.
    std::vector<char*> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        bool replaced = false;
        for (const char* const* x = extra; x != nullptr && *x != nullptr && !replaced; ++x) {
            const char* eq = std::strchr(*x, '=');
            std::size_t n = eq != nullptr ? static_cast<std::size_t>(eq - *x) + 1 : 0;
            replaced = n > 0 && std::strncmp(*e, *x, n) == 0;
        }
        if (!replaced) env.push_back(*e);
    }
    for (const char* const* x = extra; x != nullptr && *x != nullptr; ++x) env.push_back(const_cast<char*>(*x));
    env.push_back(nullptr);
    return env;
}

// The actions are destroyed only when init succeeded, and copying is deleted so they are destroyed
// just once.
class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&a_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&a_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &a_; }

private:
    posix_spawn_file_actions_t a_;
    bool ok_ = false;
};

}  // namespace

// O_NOFOLLOW refuses a symbolic link as the last path component.
int open_output_file(const char* path, bool append) {
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK: a FIFO planted here must not hold the daemon up.
    vs::UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0),
                           0644));
    if (!fd) return -1;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return -1;
    // Only a regular file is accepted, so a device or FIFO is never written.
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Truncation comes after the type check instead of through O_TRUNC, so only a regular file is
    // ever emptied.
    if (!append && ftruncate(fd.get(), 0) != 0) return -1;
    int flags = fcntl(fd.get(), F_GETFL);
    // Blocking mode is restored so that the child's writes behave normally.
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return fd.release();
}

int run_program(const char* const argv[], const ProgramIo& io) {
    // Results: -1 for a failure before or while waiting, 127 when the program is not found, 126
    // when it cannot be run, otherwise the child's exit code or 128 plus the signal number, as a
    // shell reports them.
    if (argv == nullptr || argv[0] == nullptr || *argv[0] == '\0') return -1;
    SpawnActions actions;
    if (!actions.ok()) return -1;
    vs::UniqueFd out;
    if (io.stdout_path != nullptr) {
        out.reset(open_output_file(io.stdout_path, io.append));
        if (!out) {
            console("output file %s refused: %s\n", io.stdout_path, std::strerror(errno));
            return -1;
        }
        // The file descriptor itself closes at exec because of O_CLOEXEC, but the duplicate on
        // stdout stays open in the child.
        if (posix_spawn_file_actions_adddup2(actions.get(), out.get(), STDOUT_FILENO) != 0) return -1;
    }
    // This comes after the stdout redirect, so stderr follows stdout into the file; without a
    // file, it joins the daemon's stdout.
    if (io.stderr_too && posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO) != 0)
        return -1;
    std::vector<char*> env = environment_with(io.env);
    // Pending daemon output is written before the child's output can appear on the same stdout.
    std::fflush(stdout);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], actions.get(), nullptr, const_cast<char* const*>(argv), env.data());
    // Example: a missing program gives 127, as in a shell.
    if (rc != 0) return rc == ENOENT || rc == ENOTDIR ? 127 : rc == EACCES || rc == ENOEXEC ? 126 : -1;
    int status = 0;
    // A wait interrupted by a signal is retried.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int run_shell(const char* command) {
    if (command == nullptr || *command == '\0') return -1;
    std::fflush(stdout);
    // The result is the raw wait status from system(), not an exit code; exit_status turns it into
    // one.
    return std::system(command);
}

int run_shell_fmt(const char* fmt, ...) {
    char cmd[1024];
    va_list ap;
    va_start(ap, fmt);
    // vformat_text reports whether the whole text fit.
    bool whole = vs::vformat_text(cmd, sizeof cmd, fmt, ap);
    va_end(ap);
    if (!whole) return -1;  // a cut command line could do something else entirely
    return run_shell(cmd);
}

// -1 when system() failed or the child did not exit normally, such as when it was killed by a
// signal.
int exit_status(int wait_status) {
    if (wait_status == -1 || !WIFEXITED(wait_status)) return -1;
    return WEXITSTATUS(wait_status);
}

// Only the first 511 characters of the first line are kept, without CR or LF. The result is false
// when the command printed nothing at all.
bool command_first_line(const char* command, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    std::fflush(stdout);
    vs::UniquePipe p(popen(command, "r"));
    if (!p) return false;
    char line[512];
    if (std::fgets(line, sizeof line, p.get()) == nullptr) return false;
    line[std::strcspn(line, "\r\n")] = '\0';
    vs::copy_text(out, size, line);
    // Drain the rest so the command is not killed by a broken pipe.
    while (std::fgets(line, sizeof line, p.get()) != nullptr) {
    }
    return true;
}

// -1 only for a null command or a failed popen. Without room in out, the command still starts and
// the result is 0; output past size - 1 bytes is not read.
int read_command_output(const char* command, char* out, std::size_t size) {
    if (command == nullptr) return -1;
    std::fflush(stdout);
    vs::UniquePipe p(popen(command, "r"));
    if (!p) {
        console("popen %s error\n", command);
        return -1;
    }
    // The pipe closes right away when there is nowhere to put the output.
    if (out == nullptr || size == 0) return 0;
    std::size_t n = 0;
    // Reads at most 128 bytes at a time and always keeps one byte for the terminator.
    while (n + 1 < size) {
        std::size_t want = size - 1 - n;
        if (want > 128) want = 128;
        std::size_t got = std::fread(out + n, 1, want, p.get());
        if (got == 0) break;
        n += got;
    }
    out[n] = '\0';
    out[size - 1] = '\0';
    return 0;
}

// Each single quote becomes '\'' inside the quoted text, so "it's" becomes 'it'\''s'. Three bytes
// is the minimum, for two quotes and the terminator. On false, out holds an unterminated part.
bool shell_quote(const char* text, char* out, std::size_t size) {
    if (text == nullptr || out == nullptr || size < 3) return false;
    std::size_t n = 0;
    auto put = [&](char c) {
        // Keeps one byte free for the terminator.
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

// The characters a word may hold and still be passed without quotes.
bool plain_word_char(unsigned char c) {
    return std::isalnum(c) || std::strchr("/._-+,:@%=", c) != nullptr;
}

}  // namespace

// An empty text is quoted as '' so that it stays a word. "/tmp/x" is passed as it is, and "a b"
// becomes 'a b'.
bool shell_word(const char* text, char* out, std::size_t size) {
    if (text == nullptr) return false;
    bool plain = *text != '\0';
    for (const char* p = text; *p != '\0'; ++p)
        if (!plain_word_char(static_cast<unsigned char>(*p))) plain = false;
    if (plain) return vs::copy_text(out, size, text);
    return shell_quote(text, out, size);
}

// Everything except letters, digits, '.', '_' and '-' becomes '_'.
void file_safe_name(const char* name, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    vs::copy_text(out, size, name != nullptr ? name : "");
    for (char* p = out; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') *p = '_';
    }
    // A leading dot is replaced too, so "../etc" becomes "_._etc" and no result can be "." or
    // "..".
    if (out[0] == '.') out[0] = '_';
}

// At most 253 characters of letters, digits, '.' and '-'. A leading '-' is refused so the text
// cannot be read as an option, and a leading '.' is refused as well.
bool is_safe_host(const char* text) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 253 || text[0] == '-' || text[0] == '.') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '.' && c != '-') return false;
    }
    return true;
}

}  // namespace telvar
