// SPDX-License-Identifier: MIT
#include "reports/config_database.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/commands.h"
#include "base/log.h"
#include "base/text_read.h"
#include "bounded_copy.h"

namespace telvar {

// Presence is judged by the installed path, while the run uses the bare name looked up in PATH;
// every query shares one answer file.
const ConfigDatabaseTool kConfigDatabase = {"/usr/bin/ravx", "ravx", "/tmp/tmp_ravx_file"};

bool config_database_present(const ConfigDatabaseTool& tool) {
    struct stat st;
    return tool.installed != nullptr && stat(tool.installed, &st) == 0;
}

bool ask_config_database(const ConfigDatabaseTool& tool, const char* key) {
    const char* argv[] = {tool.program, "-s", key, nullptr};
    vs::SpawnIo io;
    io.stdout_path = tool.answer_file;
    return telvar::run_logged(argv, io) != -1;
}

int config_database_get(const ConfigDatabaseTool& tool, const char* key, char* answer, std::size_t size) {
    if (answer == nullptr || size == 0) return 0;
    // Cleared before any check, so each return of 0 leaves answer empty.
    answer[0] = '\0';
    if (!config_database_present(tool) || key == nullptr || key[0] == '\0') return 0;
    int result = 0;
    char line[512];
    // The result is 1 once the file reads, even when its first line is empty; only that first
    // line, cut to the buffer, is copied.
    if (ask_config_database(tool, key) && read_file_text(tool.answer_file, line, sizeof line)) {
        result = 1;
        line[std::strcspn(line, "\n")] = '\0';
        vs::copy_text(answer, size, line);
        console("vantorRavxConfig_get(1018) %s=%s\n", key, answer);
    }
    // Removed after every query, answered or not, so a later run that fails cannot leave this
    // answer to be read.
    unlink(tool.answer_file);
    return result;
}

int vantorRavxConfig_get(const char* key, char* answer, std::size_t size) {
    return config_database_get(kConfigDatabase, key, answer, size);
}

}  // namespace telvar
