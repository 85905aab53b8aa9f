// SPDX-License-Identifier: MIT
// Processes found by name in /proc, for the daemon and the library alike: what
// they once started killall for, done without starting anything.
#ifndef VANTOR_PROCESS_NAMES_H
#define VANTOR_PROCESS_NAMES_H

#include <sys/types.h>

namespace vs {

// Sends signo to every process whose name is name, as killall matches it:
// the process name the kernel keeps (its first 15 characters) and, for a
// longer name, the program its command line starts with. Never this process.
// Returns how many were signalled.
int signal_by_name(const char* name, int signo);

// The same with killall's exit status and words: 0 when some process was
// signalled, else 1 and "NAME: no process found" on standard error.
int killall(const char* name, int signo);

// What signal_pid_file did.
enum class PidSignal {
    kSignalled,
    kNoPidFile,   // nothing there
    kUntrusted,   // not a regular file only root (or we) could have written
    kNoPid,       // no pid in it, or our own
    kNotProgram,  // the pid is gone or runs some other program
    kFailed,      // the signal itself failed
};

// Signals the process a pid file names, only when the pid file is a regular
// file owned by root (or us) and writable by nobody else, in a directory that
// others cannot write to, and the process runs program (the last component
// of its executable's path). Through a pidfd where the kernel has them, so
// that a pid that ends and is reused between the check and the signal is
// never hit.
PidSignal signal_pid_file(const char* pid_file, const char* program, int signo);

// Whether the process runs program (the last component of its executable).
bool runs_program(pid_t pid, const char* program);

// The same for a reader without the power to look at another user's
// executable: where the link cannot be read, the name the kernel keeps for
// the process (at most 15 characters of program) must match. Enough to tell,
// not to signal.
bool seems_to_run(pid_t pid, const char* program);

}  // namespace vs

#endif
