// The one place the daemon runs commands. Every value from outside that goes
// into a command line is checked or quoted by the caller with the helpers here.
#ifndef TELVAR_SHELL_H
#define TELVAR_SHELL_H

#include <cstddef>

namespace telvar {

// Runs a command through the shell; returns the wait status, or -1 when no shell could run.
int run_shell(const char* command);
int run_shell_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Exit status of a wait status, or -1 when the command did not exit normally.
int exit_status(int wait_status);
// Runs a command and keeps the first line of its output (line end removed).
bool command_first_line(const char* command, char* out, std::size_t size);

// Single-quotes text for the shell; false when it does not fit.
bool shell_quote(const char* text, char* out, std::size_t size);
// True for a host name or dotted IPv4 text that is safe on a command line.
bool is_safe_host(const char* text);

}  // namespace telvar

#endif
