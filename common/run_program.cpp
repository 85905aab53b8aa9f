// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bounded_copy.h"
#include "raii.h"
#include "timed_lock.h"

extern char** environ;

namespace vs {

namespace {

class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

// Our environment with the given entries put in (replacing the same names).
// Without entries it is ours as it stands, and nothing is copied.
std::vector<char*> environment_with(const char* const* extra) {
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

int status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The descriptor number at which a child's output is handed over when it can
// be had: the actions that make it the child's standard output are then made
// once per process, so that starting a program costs no heap allocation.
constexpr int kHandOverFd = 200;

// Actions for a child whose standard output is kHandOverFd, and standard
// error too or not; built on first use and kept.
posix_spawn_file_actions_t* handover_actions(bool stderr_too) {
    struct Kept {
        posix_spawn_file_actions_t actions;
        bool ok = false;
        Kept(bool err) {
            if (posix_spawn_file_actions_init(&actions) != 0) return;
            ok = posix_spawn_file_actions_adddup2(&actions, kHandOverFd, STDOUT_FILENO) == 0 &&
                 (!err || posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0);
        }
    };
    static Kept out_only(false), out_and_err(true);
    Kept& k = stderr_too ? out_and_err : out_only;
    return k.ok ? &k.actions : nullptr;
}

// ---- Programs that ran past their limit ----

constexpr int kHungMemoryMs = 5 * 60 * 1000;
constexpr int kHungSlots = 8;
constexpr std::size_t kHungNameMax = 64;
constexpr std::size_t kDefaultLineMax = 64 * 1024;

// Kept without a descriptor (a timer per entry would show as an open file
// between passes); the process's own clock is good enough for forgetting.
struct HungPrograms {
    std::mutex lock;
    char names[kHungSlots][kHungNameMax] = {};
    std::chrono::steady_clock::time_point until[kHungSlots] = {};
    bool used[kHungSlots] = {};
    int next = 0;
};

HungPrograms& hung_programs() {
    static HungPrograms hung;
    return hung;
}

bool is_hung(const char* program) {
    HungPrograms& h = hung_programs();
    std::lock_guard<std::mutex> hold(h.lock);
    auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < kHungSlots; ++i) {
        if (!h.used[i]) continue;
        if (now >= h.until[i]) {
            h.used[i] = false;
            continue;
        }
        if (std::strncmp(h.names[i], program, kHungNameMax - 1) == 0) return true;
    }
    return false;
}

void note_hung(const char* program) {
    HungPrograms& h = hung_programs();
    std::lock_guard<std::mutex> hold(h.lock);
    int slot = h.next;
    h.next = (h.next + 1) % kHungSlots;
    copy_text(h.names[slot], kHungNameMax, program);
    h.until[slot] = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMemoryMs);
    h.used[slot] = true;
}

std::atomic<ProgramReporter> g_reporter{nullptr};

void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report(const char* fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    vformat_text(line, sizeof line, fmt, ap);
    va_end(ap);
    ProgramReporter r = g_reporter.load();
    if (r != nullptr) {
        r(line);
        return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%s", line);
}

// ---- Starting ----

class SpawnAttributes {
public:
    SpawnAttributes() {
        ok_ = posix_spawnattr_init(&attr_) == 0;
        // A group of its own, so that a time limit ends whatever it started too.
        ok_ = ok_ && posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP) == 0 &&
              posix_spawnattr_setpgroup(&attr_, 0) == 0;
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return ok_ ? &attr_ : nullptr; }

private:
    posix_spawnattr_t attr_;
    bool ok_ = false;
};

// Spawns argv with standard output on out (or ours when out is -1); 0 and
// the pid, or the status of a start that failed (127, 126 or -1).
int spawn(const char* const argv[], const SpawnIo& io, int out, pid_t* pid) {
    // The kept actions need the output at kHandOverFd. Another thread may
    // hold that number (F_DUPFD never takes one in use), or spawn at the same
    // time (the lock): then the actions are made for this start alone.
    static std::mutex handover_lock;
    std::unique_lock<std::mutex> handover(handover_lock, std::defer_lock);
    UniqueFd handed;
    posix_spawn_file_actions_t* kept = nullptr;
    if (out >= 0 && handover.try_lock()) {
        handed.reset(fcntl(out, F_DUPFD_CLOEXEC, kHandOverFd));
        if (handed.get() == kHandOverFd) kept = handover_actions(io.stderr_too);
        if (kept == nullptr) {
            handed.reset();
            handover.unlock();
        }
    }
    SpawnActions own;
    posix_spawn_file_actions_t* actions = kept;
    if (actions == nullptr && (out >= 0 || io.stderr_too)) {
        if (!own.ok()) return -1;
        if (out >= 0 && posix_spawn_file_actions_adddup2(own.get(), out, STDOUT_FILENO) != 0) return -1;
        if (io.stderr_too && posix_spawn_file_actions_adddup2(own.get(), STDOUT_FILENO, STDERR_FILENO) != 0) return -1;
        actions = own.get();
    }
    std::vector<char*> extended;
    char* const* env = environ;
    if (io.env != nullptr) {
        extended = environment_with(io.env);
        env = extended.data();
    }
    static const SpawnAttributes attributes;
    if (attributes.get() == nullptr) return -1;
    std::fflush(stdout);
    // posix_spawnp takes char* const[] for historical reasons; it does not write.
    int rc = posix_spawnp(pid, argv[0], actions, attributes.get(), const_cast<char* const*>(argv), env);
    if (rc != 0) return rc == ENOENT || rc == ENOTDIR ? 127 : rc == EACCES || rc == ENOEXEC ? 126 : -1;
    return 0;
}

// ---- Relaying output ----

// Passes a program's output on to a file, a capture or a line sink, within
// the caps: what is over them is dropped.
class Relay {
public:
    Relay(const SpawnIo& io, int file) : io_(io), file_(file) {
        max_ = io.output_max;
        if (io.capture != nullptr && io.capture_max < max_) max_ = io.capture_max;
        line_max_ = io.line_max != 0 ? io.line_max : io.on_line != nullptr ? kDefaultLineMax : 0;
    }
    void take(const char* data, std::size_t len) {
        if (line_max_ == 0) {
            emit(data, len);
            return;
        }
        while (len > 0) {
            const char* nl = static_cast<const char*>(std::memchr(data, '\n', len));
            std::size_t piece = nl != nullptr ? static_cast<std::size_t>(nl - data) : len;
            if (!skipping_) {
                if (line_.size() + piece > line_max_) {
                    line_.clear();
                    skipping_ = true;
                    capped_ = true;
                } else {
                    line_.append(data, piece);
                }
            }
            if (nl == nullptr) return;
            if (!skipping_) end_line(true);
            skipping_ = false;
            line_.clear();
            data += piece + 1;
            len -= piece + 1;
        }
    }
    void finish() {
        if (line_max_ != 0 && !skipping_ && !line_.empty()) end_line(false);
        line_.clear();
    }
    bool capped() const { return capped_; }

private:
    void end_line(bool newline) {
        if (io_.on_line != nullptr) {
            if (!stopped_ && !io_.on_line(io_.line_context, line_.c_str(), line_.size())) stopped_ = true;
            return;
        }
        if (newline) line_.push_back('\n');
        emit(line_.data(), line_.size());
    }
    void emit(const char* data, std::size_t len) {
        std::size_t room = max_ > kept_ ? max_ - kept_ : 0;
        if (len > room) {
            len = room;
            capped_ = true;
        }
        if (len == 0) return;
        kept_ += len;
        if (io_.capture != nullptr) io_.capture->append(data, len);
        else if (file_ >= 0 && !write_all(file_, data, len)) file_ = -1;
    }
    const SpawnIo& io_;
    int file_;
    std::size_t max_ = 0, kept_ = 0, line_max_ = 0;
    std::string line_;
    bool skipping_ = false, capped_ = false, stopped_ = false;
};

// Reaps pid when it has ended; its status then, else -2.
int reaped(pid_t pid) {
    int raw = 0;
    pid_t r;
    while ((r = waitpid(pid, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return -2;
    return r == pid ? status_of(raw) : -1;
}

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // when the group could not be made
}

// Waits for pid within the deadline while relaying its output from pipe (when
// open); the status, or kTimedOut after killing its group.
int watch(pid_t pid, UniqueFd pipe, Relay* relay, const Deadline& until) {
    char chunk[8192];
    int wait_ms = 1;
    int status = -2;
    for (;;) {
        // First, so that a program that never stops printing is ended too.
        if (until.passed()) {
            kill_group(pid);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            if (relay != nullptr) relay->finish();
            return kTimedOut;
        }
        if (pipe) {
            struct pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {until.fd(), POLLIN, 0}};
            int n = poll(fds, until.fd() >= 0 ? 2 : 1, 50);
            if (n < 0 && errno != EINTR) pipe.reset();
            if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                ssize_t got = ::read(pipe.get(), chunk, sizeof chunk);
                if (got > 0) relay->take(chunk, static_cast<std::size_t>(got));
                else if (got == 0 || errno != EINTR) pipe.reset();
                if (got > 0) continue;
            }
            // What something it left behind still holds open is not waited for.
            if (pipe && (status = reaped(pid)) != -2) {
                int flags = fcntl(pipe.get(), F_GETFL);
                if (flags >= 0) fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK);
                ssize_t got;
                // Bounded: what it left behind may print on for ever.
                for (int chunks = 0; chunks < 128 && (got = ::read(pipe.get(), chunk, sizeof chunk)) > 0; ++chunks)
                    relay->take(chunk, static_cast<std::size_t>(got));
                relay->finish();
                return status;
            }
        } else {
            if ((status = reaped(pid)) != -2) {
                if (relay != nullptr) relay->finish();
                return status;
            }
            struct pollfd p = {until.fd(), POLLIN, 0};
            poll(&p, until.fd() >= 0 ? 1 : 0, wait_ms);
            if (wait_ms < 20) wait_ms *= 2;
        }
    }
}

}  // namespace

void set_program_reporter(ProgramReporter reporter) { g_reporter.store(reporter); }

void forget_hung_programs() {
    HungPrograms& h = hung_programs();
    std::lock_guard<std::mutex> hold(h.lock);
    for (bool& used : h.used) used = false;
}

int run_program(const char* const argv[], const SpawnIo& io) {
    if (io.capture != nullptr) io.capture->clear();
    if (io.output_capped != nullptr) *io.output_capped = false;
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return -1;
    if (is_hung(argv[0])) return kTimedOut;
    UniqueFd file;
    off_t file_start = 0;
    if (io.capture == nullptr && io.on_line == nullptr && io.stdout_path != nullptr) {
        file.reset(open_output_file(io.stdout_path, io.append));
        if (!file) return -1;
        if (io.append) file_start = lseek(file.get(), 0, SEEK_END);
    }
    // Output always comes through us, so that the caps hold whatever the
    // program prints.
    UniqueFd pipe_read, pipe_write;
    bool relayed = file || io.capture != nullptr || io.on_line != nullptr;
    if (relayed) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -1;
        pipe_read.reset(fds[0]);
        pipe_write.reset(fds[1]);
    }
    Deadline until(io.time_limit_ms);
    pid_t pid = -1;
    int rc = spawn(argv, io, relayed ? pipe_write.get() : -1, &pid);
    if (rc != 0) return rc;
    pipe_write.reset();
    Relay relay(io, file.get());
    int status = watch(pid, std::move(pipe_read), relayed ? &relay : nullptr, until);
    if (io.output_capped != nullptr) *io.output_capped = relay.capped();
    if (status == kTimedOut) {
        // Half an answer must not pass for one.
        if (io.capture != nullptr) io.capture->clear();
        bool cut = file && file_start >= 0 && ftruncate(file.get(), file_start) == 0;
        (void)cut;
        note_hung(argv[0]);
        report("%s ran past its time limit of %d ms and was ended\n", argv[0], io.time_limit_ms);
    }
    return status;
}

pid_t start_program(const char* const argv[], const SpawnIo& io) {
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return -1;
    UniqueFd file;
    if (io.stdout_path != nullptr) {
        file.reset(open_output_file(io.stdout_path, io.append));
        if (!file) return -1;
    }
    pid_t pid = -1;
    if (spawn(argv, io, file.get(), &pid) != 0) return -1;
    // Nobody relays a program in the background: the kernel holds its output
    // to the cap instead (a few instructions of it may run before).
    if (file) {
        struct rlimit cap = {static_cast<rlim_t>(io.output_max), static_cast<rlim_t>(io.output_max)};
        prlimit(pid, RLIMIT_FSIZE, &cap, nullptr);
    }
    return pid;
}

bool program_ended(pid_t pid, int* status) {
    int s = reaped(pid);
    if (s == -2) return false;
    if (status != nullptr) *status = s;
    return true;
}

void end_program(pid_t pid) {
    if (pid <= 0) return;
    kill_group(pid);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace vs
