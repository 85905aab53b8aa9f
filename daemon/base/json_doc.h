// SPDX-License-Identifier: MIT
// cJSON trees owned by RAII, and the printing rule of the report documents:
// numbers print as cJSON prints them, except that a value with a fractional
// part prints with exactly two decimals.
#ifndef TELVAR_JSON_DOC_H
#define TELVAR_JSON_DOC_H

#include <memory>
#include <string>

#include <cjson/cJSON.h>

namespace telvar {

struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

struct JsonTextDeleter {
    void operator()(char* p) const { cJSON_free(p); }
};
using JsonText = std::unique_ptr<char, JsonTextDeleter>;

// Prints a document unformatted with the report number rule.
JsonText print_report(cJSON* doc);

// Text from outside (a radio's SSID, a tool's answer) as UTF-8: every byte
// that does not belong to a well-formed UTF-8 character becomes U+FFFD, so
// that a document holding it stays valid JSON text. (cJSON escapes quotes,
// backslashes and control characters itself.)
std::string utf8_text(const char* text);
// Adds such a text as a string member.
cJSON* add_text(cJSON* obj, const char* key, const char* text);

}  // namespace telvar

#endif
