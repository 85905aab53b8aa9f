// SPDX-License-Identifier: MIT
// Signals sent through a pid file: only to the program the file belongs to,
// and only when nobody else could have written the file.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_names.h"
#include "test_support.h"

namespace {

// A copy of sleep(1) under another name, running until signalled.
class Sleeper {
public:
    Sleeper(const vt::TempDir& dir, const char* name) {
        std::string exe = dir.file(name);
        if (std::system(("cp /bin/sleep '" + exe + "'").c_str()) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            execl(exe.c_str(), name, "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until exec has happened the process still runs our own program.
        for (int i = 0; i < 500 && !vs::runs_program(pid_, name); ++i) usleep(2000);
    }
    ~Sleeper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // How it ended, once it has (waiting up to two seconds); 0 while it runs.
    int ended_by() {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            usleep(10000);
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
};

TEST(PidFileSignal, OnlyTheProgramTheTrustedFileNames) {
    // The other process here is forked from the test: under an emulator its
    // locks and its program are the emulator's, not what the router would see.
    if (!VANTOR_TARGET_PROGRAMS_RUN) GTEST_SKIP() << "needs processes of the build machine's own";
    vt::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    Sleeper server(dir, "openvpn");
    ASSERT_TRUE(vs::runs_program(server.pid(), "openvpn"));
    std::string pid_file = dir.file("server.pid");
    const struct {
        std::string content;
        mode_t file_mode, dir_mode;
        vs::PidSignal want;
    } cases[] = {
        {std::to_string(getpid()) + "\n", 0644, 0755, vs::PidSignal::kNoPid},  // ourselves
        {std::to_string(getppid()) + "\n", 0644, 0755, vs::PidSignal::kNotProgram},
        {"999999999\n", 0644, 0755, vs::PidSignal::kNotProgram},  // no such process
        {"99999999999\n", 0644, 0755, vs::PidSignal::kNoPid},
        {"12abc\n", 0644, 0755, vs::PidSignal::kNoPid},
        {"1\n", 0644, 0755, vs::PidSignal::kNoPid},
        {"", 0644, 0755, vs::PidSignal::kNoPid},
        {std::to_string(server.pid()) + "\n", 0666, 0755, vs::PidSignal::kUntrusted},
        {std::to_string(server.pid()) + "\n", 0644, 0777, vs::PidSignal::kUntrusted},
    };
    for (const auto& c : cases) {
        vt::write_file(pid_file, c.content);
        chmod(pid_file.c_str(), c.file_mode);
        chmod(dir.path().c_str(), c.dir_mode);
        EXPECT_EQ(c.want, vs::signal_pid_file(pid_file.c_str(), "openvpn", SIGTERM)) << c.content;
        chmod(dir.path().c_str(), 0755);
    }
    EXPECT_EQ(0, server.ended_by());
    vt::write_file(pid_file, std::to_string(server.pid()) + "\n");
    chmod(pid_file.c_str(), 0644);
    EXPECT_EQ(vs::PidSignal::kNotProgram, vs::signal_pid_file(pid_file.c_str(), "openvpn-other", SIGTERM));
    EXPECT_EQ(vs::PidSignal::kSignalled, vs::signal_pid_file(pid_file.c_str(), "openvpn", SIGTERM));
    EXPECT_EQ(SIGTERM, server.ended_by());
}

TEST(PidFileSignal, PlantedLinkOrFifoIsNoPidFile) {
    // The other process here is forked from the test: under an emulator its
    // locks and its program are the emulator's, not what the router would see.
    if (!VANTOR_TARGET_PROGRAMS_RUN) GTEST_SKIP() << "needs processes of the build machine's own";
    vt::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    Sleeper server(dir, "openvpn");
    std::string real = dir.file("real.pid"), link = dir.file("link.pid"), fifo = dir.file("fifo.pid");
    vt::write_file(real, std::to_string(server.pid()));
    chmod(real.c_str(), 0644);
    ASSERT_EQ(0, symlink(real.c_str(), link.c_str()));
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    EXPECT_EQ(vs::PidSignal::kUntrusted, vs::signal_pid_file(link.c_str(), "openvpn", SIGTERM));
    EXPECT_EQ(vs::PidSignal::kUntrusted, vs::signal_pid_file(fifo.c_str(), "openvpn", SIGTERM));
    EXPECT_EQ(vs::PidSignal::kNoPidFile, vs::signal_pid_file(dir.file("none.pid").c_str(), "openvpn", SIGTERM));
    EXPECT_EQ(0, server.ended_by());
}

}  // namespace

namespace {

// Another user cannot read a root process's executable link; it still tells
// a running telvar by the process name, and still nothing else.
TEST(SeemsToRun, AnotherUserTellsByTheProcessName) {
    if (!VANTOR_TARGET_PROGRAMS_RUN) GTEST_SKIP() << "needs processes of the build machine's own";
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to look as another user at a root process";
    vt::TempDir dir;
    Sleeper daemon(dir, "telvar");
    ASSERT_TRUE(vs::runs_program(daemon.pid(), "telvar"));
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        int code = 0;
        if (vs::runs_program(daemon.pid(), "telvar")) code |= 1;  // the link must be out of reach here
        if (!vs::seems_to_run(daemon.pid(), "telvar")) code |= 2;
        if (vs::seems_to_run(daemon.pid(), "openvpn")) code |= 4;
        if (vs::seems_to_run(getppid(), "telvar")) code |= 8;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status))
        << "1: link readable, 2: telvar not seen, 4: wrong name matched, 8: parent matched";
}

}  // namespace
