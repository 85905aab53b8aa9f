// cJSON trees owned by RAII, and the printing rule of the report documents:
// numbers print as cJSON prints them, except that a value with a fractional
// part prints with exactly two decimals.
#ifndef TELVAR_JSON_DOC_H
#define TELVAR_JSON_DOC_H

#include <memory>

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

// Adds a string member whose text is valid UTF-8 whatever the source held
// (names from clients, texts cut to a field inside a character): each byte
// that begins no valid UTF-8 sequence becomes '?'. Null when it could not be
// added.
cJSON* add_text(cJSON* obj, const char* key, const char* text);

}  // namespace telvar

#endif
