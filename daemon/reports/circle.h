// SPDX-License-Identifier: MIT
// The Circle parental-control agent: its status keys in routerInfo, its
// configuration keys and the "circleParentalControl" object in routerConfig.
#ifndef TELVAR_CIRCLE_H
#define TELVAR_CIRCLE_H

#include <cstddef>

#include <cjson/cJSON.h>

#include "sampling/dev_info.h"

namespace telvar {

// Room for any answer of the status query: the whole-status label gives up
// to 2048 bytes.
constexpr std::size_t kCircleAnswerSize = 2049;

// The status tool and the file its output goes to (deleted after each query).
struct CircleStatusTool {
    const char* program;
    const char* output_file;
};
extern const CircleStatusTool kCircleStatusTool;

// Asks the status tool afresh and puts the answer for one label into answer
// (cleared by the caller): the word after "Circle Running:" or "Circle
// Provisioned:", the word after "rclient:" on the line after "Circle Cloud
// Connectivity:", or for "ALL_INFO" the first 2048 bytes of the whole output.
// Without output the answer stays as it was. Always 0.
int circle_status_query(const char* key, char* answer, std::size_t size);
int circle_status_query_with(const CircleStatusTool& tool, const char* key, char* answer, std::size_t size);
// The answer for one label in the tool's output text.
void circle_status_answer(const char* output, const char* key, char* answer, std::size_t size);

// How the Circle keys read the status tool and the configuration database.
using CircleStatusReader = int (*)(const char* key, char* answer, std::size_t size);
using ConfigDatabaseReader = int (*)(const char* key, char* answer, std::size_t size);

// Adds the nine Circle status keys to routerInfo. Always 0.
int add_circle_status_with(cJSON* router_info, CircleStatusReader status, ConfigDatabaseReader config);

// Adds "circleFeatureVersion" and the eight Circle configuration keys to
// routerConfig (empty where the database has no value). Always 0.
int add_circle_config(cJSON* router_config);
int add_circle_config_with(cJSON* router_config, ConfigDatabaseReader config);

// Where the parental-control object finds the agent's versions.
struct CircleVersionFiles {
    const char* loader_program;  // prints the loader version with "-v"
    const char* loader_version;  // that output
    const char* firmware_version;
    const char* database_version;
};
extern const CircleVersionFiles kCircleVersionFiles;

// "circleParentalControl": the tracked value (always "off") with the agent's
// versions when it changed since the last report or full_report is 1 (then
// routerconfig_item_count grows by one); else an empty object. Null when no
// object can be made.
cJSON* build_circle_parental_control(dev_info* info, int full_report);
cJSON* circle_parental_control_with(dev_info* info, int full_report, const CircleVersionFiles& files);

}  // namespace telvar

#endif
