// Programs started by the library: posix_spawnp, so that nothing but the
// exec itself runs in a child of a possibly multi-threaded caller.
#include "run_program.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "raii.h"

// Starts programs with posix_spawnp, searching PATH and passing the caller's environment, and
// reaps them through wait_status. run_program_output also makes a pipe whose write end a spawn
// file action turns into the child's standard output. The parent then closes its own copy of the
// write end, drains the pipe and reaps the child only after that. SpawnActions owns the
// file-actions object.
extern char** environ;

namespace vs {
namespace {

class SpawnActions {
public:
    // Destroy runs only when init succeeded.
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

int wait_status(pid_t pid) {
    int status = 0;
    // Retries when interrupted; any other failure gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by signal 9 yields 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Needs a non-null vector whose program name is non-empty.
bool usable(const char* const argv[]) { return argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0'; }

}  // namespace

int run_program(const char* const argv[]) {
    if (!usable(argv)) return -1;
    pid_t pid = -1;
    // posix_spawnp takes char* const[] for historical reasons; it does not write.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    return wait_status(pid);
}

int run_program_output(const char* const argv[], std::string& out, std::size_t max_output) {
    out.clear();
    if (!usable(argv)) return -1;
    int fds[2];
    // Close-on-exec keeps both ends out of the child; the dup2 copy on stdout does not carry the
    // flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    SpawnActions actions;
    if (!actions.ok() || posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO) != 0)
        return -1;
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions.get(), nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    // Without this close, read would never see end of file and the loop would block.
    write_end.reset();
    char chunk[4096];
    for (;;) {
        ssize_t n = read(read_end.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // With max_output 10 and 8 bytes kept, a 4096-byte chunk adds 2; later chunks add none but
        // are still read.
        std::size_t room = max_output > out.size() ? max_output - out.size() : 0;
        out.append(chunk, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
    }
    read_end.reset();
    return wait_status(pid);
}

}  // namespace vs
