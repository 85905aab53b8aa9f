// SPDX-License-Identifier: MIT
// The daemon's two diagnostic logs. The run log carries a time prefix, is
// capped at 2 MiB and is echoed to standard output after "\n[ZAD]"; the init
// log takes start-up messages until the first policy load ends. Nobody else
// formats a log line.
#ifndef TELVAR_LOG_H
#define TELVAR_LOG_H

#include <cstddef>

namespace telvar {

constexpr long kRunLogCap = 2097152;

// Directory of the logs; the daemon keeps the default.
void log_set_dir(const char* dir);
const char* log_dir();
// Whether the logs (and the other records in their directory) are written to
// files at all; the console echo goes on either way.
void log_set_files_enabled(bool on);
bool log_files_enabled();

// Appends to the run log and echoes to standard output.
void run_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// While the init log is on, appends to it; always prints to standard output.
void init_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void set_init_log_enabled(bool on);
bool init_log_enabled();
// Plain console output: messages the daemon prints without a log.
void console(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Sampler trace lines, "[telvar]" before the message.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace telvar

#endif
