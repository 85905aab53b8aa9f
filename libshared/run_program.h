// Running the platform's programs from the library: from an argument vector,
// found on the caller's PATH, never through a shell. Hidden from the library's
// interface.
#ifndef VANTOR_RUN_PROGRAM_H
#define VANTOR_RUN_PROGRAM_H

#include <cstddef>
#include <string>

namespace vs {

// Runs argv (terminated by a null pointer) and waits for it. Returns its exit
// status, 128 + the signal that ended it, or -1 when it could not be started.
int run_program(const char* const argv[]);

// The same, keeping at most max_output bytes of its standard output in out
// (the rest is read and dropped, so the program never blocks on a full pipe).
int run_program_output(const char* const argv[], std::string& out, std::size_t max_output);

}  // namespace vs

#endif
