// SPDX-License-Identifier: MIT
// The platform's configuration database, read one key at a time through its
// command-line tool. routerInfo (the Circle keys) and routerConfig (the
// Circle and security subscription keys) read it.
#ifndef TELVAR_CONFIG_DATABASE_H
#define TELVAR_CONFIG_DATABASE_H

#include <cstddef>

namespace telvar {

// Where the tool is and where one of its answers goes.
struct ConfigDatabaseTool {
    const char* installed;    // the tool's installed path: without it there is no database
    const char* program;      // what runs ("ravx", looked up in PATH)
    const char* answer_file;  // its answer, written by it and read back
};

// The router's tool with the answer file of vantorRavxConfig_get.
extern const ConfigDatabaseTool kConfigDatabase;

bool config_database_present(const ConfigDatabaseTool& tool);

// Reads one key into answer (at least 1 byte; 512 hold any answer): the first
// line of the tool's answer, cut to the buffer. The answer is empty first and
// stays empty for an empty key, without the tool, or when nothing was
// answered. 1 when the answer file could be read, else 0.
int vantorRavxConfig_get(const char* key, char* answer, std::size_t size);
int config_database_get(const ConfigDatabaseTool& tool, const char* key, char* answer, std::size_t size);

// Runs "TOOL -s KEY" with its output into the tool's answer file. False when
// the tool did not run, or the answer file was refused (a link or no regular
// file): then nothing may be read from it.
bool ask_config_database(const ConfigDatabaseTool& tool, const char* key);

}  // namespace telvar

#endif
