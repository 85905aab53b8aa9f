// SPDX-License-Identifier: MIT
// Starting programs from an argument vector, never through a shell, for the
// daemon and the library alike: posix_spawnp, so that nothing but the exec
// runs in the child of a possibly multi-threaded caller.
#ifndef VANTOR_RUN_PROGRAM_H
#define VANTOR_RUN_PROGRAM_H

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "outside_files.h"

namespace vs {

// How long a program may run, and how much of what it prints is kept, unless
// the caller says otherwise.
constexpr int kDefaultTimeLimitMs = 15000;
constexpr std::size_t kDefaultOutputMax = 1024 * 1024;
// The result of a run that was ended at its time limit, or not started
// because the same program ran past its limit before: no exit status, and
// nothing of its output is kept (the file is cut back, the capture emptied).
constexpr int kTimedOut = -2;

// Called with each line of output (without its '\n'); return false to stop
// reading (the rest is dropped, the program still runs to its end).
using LineSink = bool (*)(void* context, const char* line, std::size_t len);

// How run_program connects the program.
struct SpawnIo {
    const char* stdout_path = nullptr;  // file for standard output (opened with open_output_file); null: ours
    bool append = false;                // ">>" rather than ">"
    bool stderr_too = false;            // "2>&1"
    const char* const* env = nullptr;   // "NAME=value" entries put into its environment; null-terminated
    std::string* capture = nullptr;     // collects standard output instead (at most capture_max bytes;
    std::size_t capture_max = 0;        // the rest is read and dropped so the program never blocks)
    LineSink on_line = nullptr;         // hands standard output over line by line instead
    void* line_context = nullptr;
    // Output kept in the file or the capture, at most; what comes after is
    // read and dropped, never written.
    std::size_t output_max = kDefaultOutputMax;
    // A line longer than this (0: no limit) is dropped whole, the lines after
    // it are kept; on_line without a limit gets lines of at most 64 KiB.
    std::size_t line_max = 0;
    // Real time the program (and all it started) may run before it is ended.
    int time_limit_ms = kDefaultTimeLimitMs;
    bool* output_capped = nullptr;  // set when output was dropped for a cap
};

// Receives the one line that says a program was ended at its time limit or
// not started because it hung before; standard error unless one is set.
using ProgramReporter = void (*)(const char* line);
void set_program_reporter(ProgramReporter reporter);

// A program that ran past its time limit is not started again (its run fails
// with kTimedOut at once) until this is called or five minutes have passed:
// the daemon calls it at the start of each pass.
void forget_hung_programs();

// Starts argv (argv[0] looked up in PATH; terminated by a null pointer) in a
// process group of its own and waits for it, at most io.time_limit_ms: then
// the whole group is killed and the result is kTimedOut. The result is what a shell would report: the exit code,
// 128 + N when signal N ended it, 127 when the program cannot be found, 126
// when it cannot be run; -1 when nothing ran (the output file could not be
// opened safely, or no process could be made); kTimedOut.
int run_program(const char* const argv[], const SpawnIo& io = SpawnIo());

// Starts argv the same way without waiting for it (io.capture and on_line
// are not available; what it writes to io.stdout_path is capped at
// io.output_max by a file size limit); its pid, or -1 when nothing started.
// The caller watches it with program_ended and its own time limit.
pid_t start_program(const char* const argv[], const SpawnIo& io = SpawnIo());
// True once a program started with start_program has ended (it is then
// reaped and *status, when given, is what run_program would have returned).
bool program_ended(pid_t pid, int* status = nullptr);
// Kills a program started with start_program and all it started, and reaps it.
void end_program(pid_t pid);

}  // namespace vs

#endif
