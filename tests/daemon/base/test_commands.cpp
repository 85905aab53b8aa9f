// SPDX-License-Identifier: MIT
// Starting a program without a shell: statuses as a shell reports them, and
// output files that a planted link or FIFO cannot turn elsewhere.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "base/commands.h"
#include "test_support.h"

namespace {

int run(std::initializer_list<const char*> args, const vs::SpawnIo& io = vs::SpawnIo()) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    return telvar::run_logged(argv.data(), io);
}

// Each row gives a command and the status the test expects from run_logged: an exit code passes
// through unchanged, a death by signal N comes back as 128 + N (kill -9 gives 137), a program that
// cannot be found gives 127, and a file that is found but cannot be run gives 126.
TEST(RunProgram, StatusesAsTheShellMapsThem) {
    vt::TempDir dir;
    std::string plain = dir.file("not-executable");
    vt::write_file(plain, "#!/bin/sh\nexit 0\n");
    // Mode 0644 leaves the script present and readable but not executable, so starting it fails
    // with a permission error rather than a not-found one, which is why its row expects 126 and
    // not 127.
    chmod(plain.c_str(), 0644);
    const struct {
        std::vector<const char*> argv;
        int want;
    } cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "exit 255"}, 255},
        {{"sh", "-c", "kill -9 $$"}, 128 + 9},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
        {{"no-such-program-here"}, 127},
        {{"/no/such/dir/program"}, 127},
#if VANTOR_TARGET_PROGRAMS_RUN
        // Under user-mode emulation the emulator, not the kernel, refuses it.
        {{plain.c_str()}, 126},
#endif
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv(c.argv);
        argv.push_back(nullptr);
        // The message names the program and, for the sh -c rows, the script itself, so a failing
        // row can be told apart from the others.
        EXPECT_EQ(c.want, telvar::run_logged(argv.data())) << c.argv[0] << " " << (c.argv.size() > 2 ? c.argv[2] : "");
    }
    // A null argv is expected to give -1, a value that none of the statuses above can take.
    EXPECT_EQ(-1, telvar::run_logged(nullptr));
}

// start_program is expected to return at once with a pid. program_ended is polled, and it fills
// status only once it reports true.
TEST(RunProgram, StartedInTheBackgroundAndWatchedByPid) {
    vt::TempDir dir;
    std::string out = dir.file("out.txt");
    vs::SpawnIo io;
    io.stdout_path = out.c_str();
    const char* const argv[] = {"sh", "-c", "read line; echo \"got $line\"; exit 4", nullptr};
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // Standard input is swapped for the pipe's read end only around start_program, so the child
    // inherits the pipe as fd 0. The saved copy puts the test's own input back right after the
    // start.
    int saved = dup(0);
    dup2(fds[0], 0);  // the child reads what we write
    pid_t pid = vs::start_program(argv, io);
    dup2(saved, 0);
    close(saved);
    // Our copy of the read end is closed, so only the child reads. Closing fds[1] after the write
    // then gives the child end of file.
    close(fds[0]);
    ASSERT_GT(pid, 0);
    // Nothing has been written yet, so the child is still blocked in read and program_ended must
    // say false.
    EXPECT_FALSE(vs::program_ended(pid));  // still waiting for its line
    ASSERT_EQ(4, write(fds[1], "now\n", 4));
    close(fds[1]);
    int status = -2;
    // The loop polls up to 500 times at 10 ms each, about five seconds. If the program never ends,
    // status keeps -2 and the check below fails.
    for (int i = 0; i < 500 && !vs::program_ended(pid, &status); ++i) usleep(10000);
    EXPECT_EQ(4, status);
    EXPECT_EQ("got now\n", vt::read_file(out));
    const char* const missing[] = {"no-such-program-here", nullptr};
    pid_t none = vs::start_program(missing);
#if VANTOR_TARGET_PROGRAMS_RUN
    EXPECT_EQ(-1, none);
#else
    // Under user-mode emulation the failed exec shows only in the child's status.
    status = -2;
    // The loop runs only when a child was actually started, and then waits for its status the same
    // way.
    for (int i = 0; none > 0 && i < 500 && !vs::program_ended(none, &status); ++i) usleep(10000);
    EXPECT_TRUE(none == -1 || status == 127) << status;
#endif
}

// With stdout_path set, each run truncates the file unless append is set. stderr_too sends
// standard error to the same file, and env becomes the child's whole environment.
TEST(RunProgram, OutputFileEnvironmentAndErrors) {
    vt::TempDir dir;
    std::string out = dir.file("out.txt");
    vs::SpawnIo io;
    io.stdout_path = out.c_str();
    EXPECT_EQ(0, run({"echo", "one"}, io));
    EXPECT_EQ(0, run({"echo", "two"}, io));
    EXPECT_EQ("two\n", vt::read_file(out));  // truncated like ">"
    io.append = true;
    EXPECT_EQ(0, run({"echo", "three"}, io));
    EXPECT_EQ("two\nthree\n", vt::read_file(out));

    io.append = false;
    io.stderr_too = true;
    // The value holds a space and a semicolon. It comes back as one unchanged line, so it reached
    // the program as a value and was neither split nor run.
    const char* env[] = {"TELVAR_TEST_VALUE=a b;c", nullptr};
    io.env = env;
    // The exit status 3 still comes back while output is redirected, and "err" lands after the
    // echoed value because both streams share the file.
    EXPECT_EQ(3, run({"sh", "-c", "echo \"$TELVAR_TEST_VALUE\"; echo err >&2; exit 3"}, io));
    EXPECT_EQ("a b;c\nerr\n", vt::read_file(out));
}

// A symlink to another file, a FIFO and a directory at the output path must each be refused with
// -1, both by a run and by open_output_file. The link's target must keep its content.
TEST(RunProgram, PlantedLinksAndFifosAreRefused) {
    vt::TempDir dir;
    std::string target = dir.file("victim");
    vt::write_file(target, "keep");
    std::string link = dir.file("link");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    std::string sub = dir.file("sub");
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));

    // Stdout is captured only so that anything printed about the refused paths stays out of the
    // test's own output. The captured text is thrown away.
    testing::internal::CaptureStdout();
    for (const std::string& path : {link, fifo, sub}) {
        vs::SpawnIo io;
        io.stdout_path = path.c_str();
        EXPECT_EQ(-1, run({"echo", "overwritten"}, io)) << path;
        EXPECT_EQ(-1, vs::open_output_file(path.c_str(), true)) << path;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("keep", vt::read_file(target));

    // A fresh path must open. The descriptor must be close-on-exec, so programs started later do
    // not inherit it, and it must not be left non-blocking.
    int fd = vs::open_output_file(dir.file("fresh").c_str(), false);
    ASSERT_GE(fd, 0);
    EXPECT_NE(0, fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
    close(fd);
}

}  // namespace

namespace {

// Lines gathered by keep_line. They are shared across calls, so a test clears them before use.
std::vector<std::string> g_lines;
bool keep_line(void*, const char* line, std::size_t len) {
    // The copy takes exactly len bytes, so the line handed over need not end in a null byte.
    g_lines.emplace_back(line, len);
    return true;
}

TEST(RunProgramLimits, TimeLimitEndsTheWholeGroupAndIsRememberedUntilForgotten) {
    vt::TempDir dir;
    std::string marker = dir.file("started"), orphan = dir.file("orphan.pid");
    // The script appends to the marker each time it really starts. It also records the pid of a
    // background sleep, so the test can see both whether a run began and whether the leftover
    // process was ended.
    std::string script = "echo x >>'" + marker + "'; sleep 30 & echo $! >'" + orphan + "'; sleep 30";
    vs::SpawnIo io;
    io.time_limit_ms = 300;
    const char* const argv[] = {"sh", "-c", script.c_str(), nullptr};
    EXPECT_EQ(vs::kTimedOut, vs::run_program(argv, io));
    // What it left in the background went with it.
    pid_t left = std::atoi(vt::read_file(orphan).c_str());
    ASSERT_GT(left, 0);
    bool gone = false;
    // kill with signal 0 only probes: it fails once the pid is gone. The loop checks for up to
    // about two seconds.
    for (int i = 0; i < 200 && !gone; ++i, usleep(10000)) gone = kill(left, 0) != 0;
    EXPECT_TRUE(gone);
    // Not started again this pass: it would only hang again.
    EXPECT_EQ(vs::kTimedOut, vs::run_program(argv, io));
    // One "x" in the marker shows that the second call with the same argv did not start the script
    // again.
    EXPECT_EQ("x\n", vt::read_file(marker));
    vs::forget_hung_programs();
    std::string again = "echo y >>'" + marker + "'";
    const char* const quick[] = {"sh", "-c", again.c_str(), nullptr};
    EXPECT_EQ(0, vs::run_program(quick, io));
    EXPECT_EQ("x\ny\n", vt::read_file(marker));
}

TEST(RunProgramLimits, WhatAProgramPrintedBeforeItsLimitIsNotKept) {
    vt::TempDir dir;
    std::string out = dir.file("out.txt");
    vt::write_file(out, "earlier\n");
    vs::SpawnIo io;
    io.stdout_path = out.c_str();
    io.append = true;
    io.time_limit_ms = 300;
    const char* const argv[] = {"sh", "-c", "echo partial; exec sleep 30", nullptr};
    EXPECT_EQ(vs::kTimedOut, vs::run_program(argv, io));
    EXPECT_EQ("earlier\n", vt::read_file(out));
    std::string captured = "old";
    vs::SpawnIo cap;
    cap.capture = &captured;
    cap.capture_max = 100;
    cap.time_limit_ms = 300;
    // Using bash instead of sh gives a different argv. This run therefore starts and is not
    // refused as the hung command remembered from the run above.
    const char* const other[] = {"bash", "-c", "echo partial; exec sleep 30", nullptr};
    EXPECT_EQ(vs::kTimedOut, vs::run_program(other, cap));
    EXPECT_EQ("", captured);
    vs::forget_hung_programs();
}

// output_max keeps only the first 1000 of the 5,000,000 bytes produced. The program still ends
// with status 0, and output_capped is set.
TEST(RunProgramLimits, OutputBeyondTheCapIsDroppedNotKept) {
    vt::TempDir dir;
    std::string out = dir.file("out.txt");
    bool capped = false;
    vs::SpawnIo io;
    io.stdout_path = out.c_str();
    io.output_max = 1000;
    io.output_capped = &capped;
    const char* const flood[] = {"sh", "-c", "head -c 5000000 /dev/zero | tr '\\0' a", nullptr};
    EXPECT_EQ(0, vs::run_program(flood, io));
    EXPECT_EQ(1000u, vt::read_file(out).size());
    EXPECT_TRUE(capped);
    std::string captured;
    vs::SpawnIo cap;
    cap.capture = &captured;
    cap.capture_max = 1 << 20;
    // With capture, output_max of 10 limits what is kept even though capture_max allows 1 MiB,
    // giving exactly ten 'a's.
    cap.output_max = 10;
    EXPECT_EQ(0, vs::run_program(flood, cap));
    EXPECT_EQ(std::string(10, 'a'), captured);
    // One that never stops printing meets its limit all the same.
    const char* const endless[] = {"yes", nullptr};
    io.time_limit_ms = 300;
    EXPECT_EQ(vs::kTimedOut, vs::run_program(endless, io));
    // Like any timed-out run, its output is dropped, so the 1000 bytes left by the run above are
    // gone too.
    EXPECT_EQ("", vt::read_file(out));
    vs::forget_hung_programs();
}

// With line_max 100, the 300000-byte line of x's is dropped whole. "a", "b" and the final "c",
// which has no line end, are kept, and the same three lines reach on_line.
TEST(RunProgramLimits, OverlongLineIsSkippedAndTheRestKept) {
    std::string captured;
    vs::SpawnIo io;
    io.capture = &captured;
    io.capture_max = 1 << 20;
    io.line_max = 100;
    const char* const argv[] = {"sh", "-c", "echo a; head -c 300000 /dev/zero | tr '\\0' x; echo; echo b; printf c",
                                nullptr};
    EXPECT_EQ(0, vs::run_program(argv, io));
    EXPECT_EQ("a\nb\nc", captured);
    g_lines.clear();
    vs::SpawnIo lines;
    lines.on_line = keep_line;
    lines.line_max = 100;
    EXPECT_EQ(0, vs::run_program(argv, lines));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), g_lines);
}

TEST(RunProgramLimits, SomethingLeftHoldingTheOutputIsNotWaitedFor) {
    std::string captured;
    vs::SpawnIo io;
    io.capture = &captured;
    io.capture_max = 100;
    io.time_limit_ms = 2000;
    // The background sleep holds the output pipe open for three seconds. The test expects
    // run_program to return once sh exits, well inside the 2000 ms limit, rather than wait for the
    // pipe to close.
    const char* const argv[] = {"sh", "-c", "exec 2>/dev/null; sleep 3 & echo hi", nullptr};
    EXPECT_EQ(0, vs::run_program(argv, io));
    EXPECT_EQ("hi\n", captured);
}

}  // namespace
