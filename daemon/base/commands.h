// SPDX-License-Identifier: MIT
// The one place the daemon runs commands: every program starts from an
// argument vector, never through a shell. The checks here keep values from
// outside fit for an argument, a file name or the logged command text.
#ifndef TELVAR_COMMANDS_H
#define TELVAR_COMMANDS_H

#include <cstddef>

#include "run_program.h"

namespace telvar {

// vs::run_program with the daemon's logging: a refused output file and a
// program ended at its time limit each get a line (see run_program.h for the
// statuses).
int run_logged(const char* const argv[], const vs::SpawnIo& io = vs::SpawnIo());
// vs::start_program the same way; its pid, or -1 when nothing started.
pid_t start_logged(const char* const argv[], const vs::SpawnIo& io = vs::SpawnIo());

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
