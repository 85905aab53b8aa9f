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

}  // namespace vs

#endif
