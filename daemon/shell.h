// The one place the daemon runs commands. A program that needs no shell syntax
// is started from an argument vector with run_program; a command line that
// still goes through the shell carries every value from outside checked or
// quoted with the helpers here.
#ifndef TELVAR_SHELL_H
#define TELVAR_SHELL_H

#include <cstddef>

namespace telvar {

// How run_program connects the program.
struct ProgramIo {
    const char* stdout_path = nullptr;  // file for standard output (opened with open_output_file); null: ours
    bool append = false;                // ">>" rather than ">"
    bool stderr_too = false;            // "2>&1"
    const char* const* env = nullptr;   // "NAME=value" entries put into its environment; null-terminated
};

// Starts a program from an argument vector (argv[0] looked up in PATH),
// without a shell, and waits for it. The result is what a shell would report:
// the exit code, 128 + N when signal N ended it, 127 when the program cannot
// be found, 126 when it cannot be run; -1 when nothing ran (the output file
// could not be opened safely, or no process could be made).
int run_program(const char* const argv[], const ProgramIo& io = ProgramIo());
// Opens a file for writing without following a link, only when it is (or
// becomes) a regular file, and without blocking on a FIFO; -1 otherwise.
// The descriptor is close-on-exec.
int open_output_file(const char* path, bool append);

// Runs a command through the shell; returns the wait status, or -1 when no shell could run.
int run_shell(const char* command);
int run_shell_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Exit status of a wait status, or -1 when the command did not exit normally.
int exit_status(int wait_status);
// Runs a command and keeps the first line of its output (line end removed).
bool command_first_line(const char* command, char* out, std::size_t size);
// Collects a command's whole standard output into out (at most size - 1
// characters, always terminated). -1 when the pipe cannot be opened (out is
// left untouched and "popen %s error" is printed), else 0.
int read_command_output(const char* command, char* out, std::size_t size);

// Single-quotes text for the shell; false when it does not fit.
bool shell_quote(const char* text, char* out, std::size_t size);
// Copies text as one shell word: unchanged when it holds only characters
// that need no quoting, else single-quoted. False when it does not fit.
bool shell_word(const char* text, char* out, std::size_t size);
// Makes a name usable as part of a file name in a fixed directory: characters
// outside [A-Za-z0-9._-] become '_' and a leading '.' becomes '_', so that the
// name can neither leave the directory nor mean anything to the shell.
// Ordinary names come out unchanged.
void file_safe_name(const char* name, char* out, std::size_t size);
// True for a host name or dotted IPv4 text that is safe on a command line.
bool is_safe_host(const char* text);

}  // namespace telvar

#endif
