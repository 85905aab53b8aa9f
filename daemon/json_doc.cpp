#include "json_doc.h"

#include <cmath>
#include <cstdio>

namespace telvar {

namespace {

// Fractional numbers become raw "%.2f" texts; everything else is left to cJSON.
void fix_fractions(cJSON* item) {
    for (cJSON* c = item != nullptr ? item->child : nullptr; c != nullptr; c = c->next) {
        if (cJSON_IsNumber(c)) {
            double v = c->valuedouble;
            if (std::isfinite(v) && v != std::floor(v)) {
                char text[400];
                std::snprintf(text, sizeof text, "%.2f", v);
                cJSON* raw = cJSON_CreateRaw(text);
                if (raw == nullptr) continue;
                // The member keeps its name: hand the key over to the replacement.
                raw->string = c->string;
                raw->type |= c->type & cJSON_StringIsConst;
                c->string = nullptr;
                cJSON_ReplaceItemViaPointer(item, c, raw);
                c = raw;
            }
        } else if (cJSON_IsObject(c) || cJSON_IsArray(c)) {
            fix_fractions(c);
        }
    }
}

}  // namespace

JsonText print_report(cJSON* doc) {
    if (doc == nullptr) return JsonText();
    fix_fractions(doc);
    return JsonText(cJSON_PrintUnformatted(doc));
}

}  // namespace telvar
