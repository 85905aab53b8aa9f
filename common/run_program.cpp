#include "run_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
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

int run_program(const char* const argv[], const SpawnIo& io) {
    if (io.capture != nullptr) io.capture->clear();
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return -1;
    SpawnActions actions;
    if (!actions.ok()) return -1;
    UniqueFd out, pipe_read;
    if (io.capture != nullptr) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -1;
        pipe_read.reset(fds[0]);
        out.reset(fds[1]);
    } else if (io.stdout_path != nullptr) {
        out.reset(open_output_file(io.stdout_path, io.append));
        if (!out) return -1;
    }
    if (out && posix_spawn_file_actions_adddup2(actions.get(), out.get(), STDOUT_FILENO) != 0) return -1;
    if (io.stderr_too && posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO) != 0)
        return -1;
    std::vector<char*> env = environment_with(io.env);
    std::fflush(stdout);
    pid_t pid = -1;
    // posix_spawnp takes char* const[] for historical reasons; it does not write.
    int rc = posix_spawnp(&pid, argv[0], actions.get(), nullptr, const_cast<char* const*>(argv), env.data());
    if (rc != 0) return rc == ENOENT || rc == ENOTDIR ? 127 : rc == EACCES || rc == ENOEXEC ? 126 : -1;
    out.reset();
    if (pipe_read) drain(pipe_read.get(), *io.capture, io.capture_max);
    pipe_read.reset();
    return wait_status(pid);
}

}  // namespace vs
