// SPDX-License-Identifier: MIT
// Starting programs from an argument vector, never through a shell, for the
// daemon and the library alike: posix_spawnp, so that nothing but the exec
// runs in the child of a possibly multi-threaded caller.
#ifndef VANTOR_RUN_PROGRAM_H
#define VANTOR_RUN_PROGRAM_H

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace vs {

// How run_program connects the program.
struct SpawnIo {
    const char* stdout_path = nullptr;  // file for standard output (opened with open_output_file); null: ours
    bool append = false;                // ">>" rather than ">"
    bool stderr_too = false;            // "2>&1"
    const char* const* env = nullptr;   // "NAME=value" entries put into its environment; null-terminated
    std::string* capture = nullptr;     // collects standard output instead (at most capture_max bytes;
    std::size_t capture_max = 0;        // the rest is read and dropped so the program never blocks)
};

// Starts argv (argv[0] looked up in PATH; terminated by a null pointer) and
// waits for it. The result is what a shell would report: the exit code,
// 128 + N when signal N ended it, 127 when the program cannot be found, 126
// when it cannot be run; -1 when nothing ran (the output file could not be
// opened safely, or no process could be made).
int run_program(const char* const argv[], const SpawnIo& io = SpawnIo());

// Starts argv the same way without waiting for it (io.capture is not
// available); its pid, or -1 when nothing started.
pid_t start_program(const char* const argv[], const SpawnIo& io = SpawnIo());
// True once a program started with start_program has ended (it is then
// reaped and *status, when given, is what run_program would have returned).
bool program_ended(pid_t pid, int* status = nullptr);

// Opens a file for writing without following a link, only when it is (or
// becomes) a regular file of ours with no other name, and without blocking on
// a FIFO; -1 (errno set) otherwise. The descriptor is close-on-exec.
int open_output_file(const char* path, bool append);

}  // namespace vs

#endif
