// SPDX-License-Identifier: MIT
// The one place the daemon runs commands. A program that needs no shell syntax
// is started from an argument vector with run_program; a command line that
// still goes through the shell carries every value from outside checked or
// quoted with the helpers here.
#ifndef TELVAR_SHELL_H
#define TELVAR_SHELL_H

#include <cstddef>

#include "run_program.h"

namespace telvar {

// Starts a program from an argument vector, without a shell (see run_program.h
// for the statuses); prints a line when its output file was refused.
int run_program(const char* const argv[], const vs::SpawnIo& io = vs::SpawnIo());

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
// True for a MAC address text: six two-digit hexadecimal groups separated by colons.
bool is_mac_text(const char* text);
// True for a network interface name: 1 to 15 of [A-Za-z0-9._-], not
// starting with '-' (no option to a tool) and neither "." nor "..".
bool is_interface_name(const char* text);

}  // namespace telvar

#endif
