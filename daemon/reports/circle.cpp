// SPDX-License-Identifier: MIT
#include "reports/circle.h"

#include <cstring>
#include <unistd.h>

#include "base/commands.h"
#include "base/json_doc.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "reports/config_database.h"

namespace telvar {

namespace {

// The ALL_INFO answer cap; with the terminator it fills kCircleAnswerSize exactly.
constexpr std::size_t kWholeStatus = 2048;
// The most status output read back from the tool's file.
constexpr std::size_t kMaxStatusOutput = 1024 * 1024;
// The value stored in the backup and compared against; since it is not "on", circleEnabled is
// reported as false.
constexpr const char* kTrackedValue = "off";

// The word after a label that opens the line (none when it does not).
void word_after(const char* line, const char* label, char* answer, std::size_t size) {
    // The answer is left untouched when the line does not start with the label.
    std::size_t n = std::strlen(label);
    if (std::strncmp(line, label, n) == 0) first_word(line + n, answer, size);
}

// A cut that split a multi-byte UTF-8 character drops its first bytes, so
// that the document stays valid text.
void drop_split_character(char* text, std::size_t len) {
    // Walks back over at most three trailing continuation bytes (10xxxxxx) to the lead byte, whose
    // top bits give the sequence length. E.g. "abc" then E2 82, len 5: lead stops at 4, E2 needs 3
    // bytes but only 2 remain, so text[3] is cut. Nothing is cut when only continuation bytes
    // reach the start.
    std::size_t lead = len;
    while (lead > 0 && len - lead < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return;
    unsigned char c = static_cast<unsigned char>(text[lead - 1]);
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len - (lead - 1) < need) text[lead - 1] = '\0';
}

// The first line of a file without its line end; empty when it cannot be read.
void first_line_of(const char* path, char* out, std::size_t size) {
    // Lines longer than the 128-byte buffer are cut there, and a read failure copies an empty
    // text.
    char line[128];
    if (!read_file_text(path, line, sizeof line)) line[0] = '\0';
    line[std::strcspn(line, "\n")] = '\0';
    vs::copy_text(out, size, line);
}

// Equal only when both texts match in their first 32 characters, so "trueX" is not "true".
bool text_is(const char* answer, const char* want) { return std::strncmp(answer, want, 32) == 0; }

struct ConfigKey {
    const char* database_key;
    const char* report_key;
};
// Database key to routerConfig key; rows are added in this order.
constexpr ConfigKey kCircleConfigKeys[] = {
    {"circlecfg.action", "circleV2ActivationConfig"},
    {"dalspcra.circleV2EnableConfig", "circleV2EnableConfig"},
    {"circlecfg.provisionHardwareURL", "circleV2ProvisionHardwareURL"},
    {"circlecfg.circleId", "circleV2CircleID"},
    {"circlecfg.cuuid", "circleV2Cuuid"},
    {"dalspcra.circleV2AgentVersion", "circleV2AgentVersion"},
    {"dalspcra.circleV2DBVersion", "circleV2DBVersion"},
    {"circlecfg.cloudhost", "circleV2CloudHost"},
};

}  // namespace

const CircleStatusTool kCircleStatusTool = {"circlectl", "/tmp/circlectl_info.txt"};
const CircleVersionFiles kCircleVersionFiles = {"circled", "/tmp/circleLoaderVersion",
                                                "/mnt/shares/usr/bin/platforms.ver", "/mnt/shares/DATABASE_VERSION"};

// Any key containing "ALL_INFO" takes the whole-output path. A split character is only trimmed
// when the output went on past the cut.
void circle_status_answer(const char* output, const char* key, char* answer, std::size_t size) {
    if (output == nullptr || key == nullptr || answer == nullptr || size == 0) return;
    if (std::strstr(key, "ALL_INFO") != nullptr) {
        std::size_t len = strnlen(output, kWholeStatus);
        if (len > size - 1) len = size - 1;
        vs::copy_text_n(answer, size, output, len);
        if (output[len] != '\0') drop_split_character(answer, len);
        return;
    }
    LineReader lines(output);
    char line[512];
    // The first line that contains the key ends the search, even when the label is not at its
    // start and word_after therefore leaves the answer unchanged.
    while (lines.next_piece(line, sizeof line)) {
        if (std::strstr(line, key) == nullptr) continue;
        if (std::strstr(key, "Circle Running:") != nullptr) {
            word_after(line, "Circle Running:", answer, size);
        } else if (std::strstr(key, "Circle Cloud Connectivity:") != nullptr) {
            char next[512];
            // The connectivity word is taken from the line after the label, not the label's own
            // line.
            if (lines.next_piece(next, sizeof next)) word_after(next, "rclient:", answer, size);
        } else if (std::strstr(key, "Circle Provisioned:") != nullptr) {
            word_after(line, "Circle Provisioned:", answer, size);
        }
        return;
    }
}

// The answer is parsed only when the run did not return -1 and the file was read within
// kMaxStatusOutput. The output file is unlinked in every case, so each query runs the tool afresh.
int circle_status_query_with(const CircleStatusTool& tool, const char* key, char* answer, std::size_t size) {
    const char* argv[] = {tool.program, "status", nullptr};
    vs::SpawnIo io;
    io.stdout_path = tool.output_file;
    std::string output;
    if (telvar::run_logged(argv, io) != -1 && read_file_capped(tool.output_file, output, kMaxStatusOutput))
        circle_status_answer(output.c_str(), key, answer, size);
    unlink(tool.output_file);
    return 0;
}

int circle_status_query(const char* key, char* answer, std::size_t size) {
    return circle_status_query_with(kCircleStatusTool, key, answer, size);
}

// answer is cleared before each reader because a reader with no output leaves it as it was, which
// would otherwise carry the previous key's value into the next one.
int add_circle_status_with(cJSON* router_info, CircleStatusReader status, ConfigDatabaseReader config) {
    char answer[kCircleAnswerSize] = "";
    status("Circle Running:", answer, sizeof answer);
    cJSON_AddStringToObject(router_info, "circleV2AgentIsStart", text_is(answer, "true") ? "yes" : "no");
    answer[0] = '\0';
    status("Circle Cloud Connectivity:", answer, sizeof answer);
    cJSON_AddStringToObject(router_info, "circleV2AgentIsOnline", text_is(answer, "connected") ? "yes" : "no");
    answer[0] = '\0';
    status("Circle Provisioned:", answer, sizeof answer);
    cJSON_AddStringToObject(router_info, "circleV2AgentIsProvisioned", text_is(answer, "true") ? "yes" : "no");

    answer[0] = '\0';
    config("circlestatus.activationStatus", answer, sizeof answer);
    cJSON_AddStringToObject(router_info, "circleV2ActivationStatus", answer);
    answer[0] = '\0';
    config("circlestatus.spcStatus", answer, sizeof answer);
    cJSON_AddStringToObject(router_info, "circleV2EnableStatus", answer);
    answer[0] = '\0';
    config("circleDebug.lastTimestamp", answer, sizeof answer);
    // lastTimestamp is read as a 64-bit integer and stored as a double; errorId is read as an int.
    cJSON_AddNumberToObject(router_info, "circleV2CSHLastTimestamp", static_cast<double>(leading_int64(answer)));
    answer[0] = '\0';
    config("circleDebug.errorId", answer, sizeof answer);
    cJSON_AddNumberToObject(router_info, "circleV2CSHErrorID", leading_int(answer));
    answer[0] = '\0';
    config("circleDebug.errorMessage", answer, sizeof answer);
    cJSON_AddStringToObject(router_info, "circleV2CSHErrorMessage", answer);

    answer[0] = '\0';
    // Read last, into the same 2049-byte buffer, which is large enough for the 2048-byte
    // whole-status cap.
    status("ALL_INFO", answer, sizeof answer);
    cJSON_AddStringToObject(router_info, "circleV2CtlStatusLog", answer);
    return 0;
}

int add_circle_config_with(cJSON* router_config, ConfigDatabaseReader config) {
    cJSON_AddStringToObject(router_config, "circleFeatureVersion", "2");
    // A fresh empty buffer per key, so a key without a database value is reported as "".
    for (const ConfigKey& k : kCircleConfigKeys) {
        char answer[kCircleAnswerSize] = "";
        config(k.database_key, answer, sizeof answer);
        cJSON_AddStringToObject(router_config, k.report_key, answer);
    }
    return 0;
}

int add_circle_config(cJSON* router_config) { return add_circle_config_with(router_config, vantorRavxConfig_get); }

cJSON* circle_parental_control_with(dev_info* info, int full_report, const CircleVersionFiles& files) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    RouterConfigBackup& backup = info->routerconfigbackup;
    // The agent is never reported as switched on, bridge mode or not.
    char last[sizeof backup.circle_parental_control + 1];
    vs::copy_text_n(last, sizeof last, backup.circle_parental_control, sizeof backup.circle_parental_control);
    // If the value is unchanged and this is not a full report, an empty object is returned; no
    // version is read and the item count is not changed.
    if (std::strcmp(kTrackedValue, last) == 0 && full_report != 1) return obj.release();

    // Storing the tracked value means the next call without a full report takes the early return
    // above.
    ++backup.routerconfig_item_count;
    vs::copy_text(backup.circle_parental_control, kTrackedValue);
    cJSON_AddBoolToObject(obj.get(), "circleEnabled", std::strcmp(kTrackedValue, "on") == 0);

    char version[128] = "";
    const char* argv[] = {files.loader_program, "-v", nullptr};
    vs::SpawnIo io;
    io.stdout_path = files.loader_version;
    // If the loader run returns -1, the loader version stays empty. The later first_line_of calls
    // always overwrite version, with "" when their file cannot be read.
    if (telvar::run_logged(argv, io) != -1) first_line_of(files.loader_version, version, sizeof version);
    cJSON_AddStringToObject(obj.get(), "circleLoaderVersion", version);
    first_line_of(files.firmware_version, version, sizeof version);
    cJSON_AddStringToObject(obj.get(), "circleFirmwareVersion", version);
    first_line_of(files.database_version, version, sizeof version);
    cJSON_AddStringToObject(obj.get(), "circleDBVersion", version);
    return obj.release();
}

cJSON* build_circle_parental_control(dev_info* info, int full_report) {
    return circle_parental_control_with(info, full_report, kCircleVersionFiles);
}

}  // namespace telvar
