// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "raii.h"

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

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status_of(status);
}

void drain(int fd, std::string& out, std::size_t max) {
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t room = max > out.size() ? max - out.size() : 0;
        out.append(chunk, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
    }
}

}  // namespace

int open_output_file(const char* path, bool append) {
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK: a FIFO planted here must not hold the caller up.
    UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0),
                       0644));
    if (!fd) return -1;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return -1;
    // A file someone else left at the path, or a second name of another file,
    // is not ours to write: its owner could read or swap what we put in it.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        errno = EINVAL;
        return -1;
    }
    if (!append && ftruncate(fd.get(), 0) != 0) return -1;
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return fd.release();
}

namespace {

// Spawns argv with io's connections; 0 and the pid, or the status of a start
// that failed (127, 126 or -1). *capture receives the read end of the pipe.
int spawn(const char* const argv[], const SpawnIo& io, pid_t* pid, UniqueFd* capture) {
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return -1;
    UniqueFd out;
    if (capture != nullptr) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -1;
        capture->reset(fds[0]);
        out.reset(fds[1]);
    } else if (io.stdout_path != nullptr) {
        out.reset(open_output_file(io.stdout_path, io.append));
        if (!out) return -1;
    }
    // The kept actions need the output at kHandOverFd. Another thread may
    // hold that number (F_DUPFD never takes one in use), or spawn at the same
    // time (the lock): then the actions are made for this start alone.
    static std::mutex handover_lock;
    std::unique_lock<std::mutex> handover(handover_lock, std::defer_lock);
    UniqueFd handed;
    posix_spawn_file_actions_t* kept = nullptr;
    if (out && handover.try_lock()) {
        handed.reset(fcntl(out.get(), F_DUPFD_CLOEXEC, kHandOverFd));
        if (handed.get() == kHandOverFd) kept = handover_actions(io.stderr_too);
        if (kept == nullptr) {
            handed.reset();
            handover.unlock();
        }
    }
    SpawnActions own;
    posix_spawn_file_actions_t* actions = kept;
    if (actions == nullptr && (out || io.stderr_too)) {
        if (!own.ok()) return -1;
        if (out && posix_spawn_file_actions_adddup2(own.get(), out.get(), STDOUT_FILENO) != 0) return -1;
        if (io.stderr_too && posix_spawn_file_actions_adddup2(own.get(), STDOUT_FILENO, STDERR_FILENO) != 0)
            return -1;
        actions = own.get();
    }
    std::vector<char*> extended;
    char* const* env = environ;
    if (io.env != nullptr) {
        extended = environment_with(io.env);
        env = extended.data();
    }
    std::fflush(stdout);
    // posix_spawnp takes char* const[] for historical reasons; it does not write.
    int rc = posix_spawnp(pid, argv[0], actions, nullptr, const_cast<char* const*>(argv), env);
    if (rc != 0) return rc == ENOENT || rc == ENOTDIR ? 127 : rc == EACCES || rc == ENOEXEC ? 126 : -1;
    return 0;
}

}  // namespace

int run_program(const char* const argv[], const SpawnIo& io) {
    if (io.capture != nullptr) io.capture->clear();
    pid_t pid = -1;
    UniqueFd pipe_read;
    int rc = spawn(argv, io, &pid, io.capture != nullptr ? &pipe_read : nullptr);
    if (rc != 0) return rc;
    if (pipe_read) drain(pipe_read.get(), *io.capture, io.capture_max);
    pipe_read.reset();
    return wait_status(pid);
}

pid_t start_program(const char* const argv[], const SpawnIo& io) {
    pid_t pid = -1;
    return spawn(argv, io, &pid, nullptr) == 0 ? pid : -1;
}

bool program_ended(pid_t pid, int* status) {
    int raw = 0;
    pid_t r;
    while ((r = waitpid(pid, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return false;
    if (status != nullptr) *status = r == pid ? status_of(raw) : -1;
    return true;
}

}  // namespace vs
