// SPDX-License-Identifier: MIT
#include "base/json_doc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace telvar {

namespace {

// Fractional numbers become raw "%.2f" texts; everything else is left to cJSON.
void fix_fractions(cJSON* item) {
    // Walks the direct children; recursion into objects and arrays reaches nested numbers. A null
    // item does nothing.
    for (cJSON* c = item != nullptr ? item->child : nullptr; c != nullptr; c = c->next) {
        if (cJSON_IsNumber(c)) {
            double v = c->valuedouble;
            // Whole numbers, infinities and NaN are left to cJSON. For example, 3.14159 becomes
            // raw "3.14" and 2.5 becomes "2.50", while 2.0 is untouched.
            if (std::isfinite(v) && v != std::floor(v)) {
                char text[400];
                std::snprintf(text, sizeof text, "%.2f", v);
                cJSON* raw = cJSON_CreateRaw(text);
                // If the raw item cannot be made, the number stays and prints as cJSON prints it.
                if (raw == nullptr) continue;
                // The member keeps its name: hand the key over to the replacement.
                raw->string = c->string;
                // The const-key flag travels with the key, so that deleting the replacement later
                // frees or skips the key exactly as it would have for the original.
                raw->type |= c->type & cJSON_StringIsConst;
                // Replacing deletes the old item; without nulling its key, that delete would free
                // the name now held by raw.
                c->string = nullptr;
                cJSON_ReplaceItemViaPointer(item, c, raw);
                // c was freed by the replace, so the walk continues from raw's next.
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

std::string utf8_text(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        unsigned char c = *p;
        // need is the count of continuation bytes the lead byte announces; 99 marks bytes that
        // cannot start a character (0x80–0xC1, 0xF5–0xFF). For example, 0xC3 needs 1 and 0xF0
        // needs 3.
        std::size_t need = c < 0x80                   ? 0
                           : (c >= 0xC2 && c <= 0xDF) ? 1
                           : (c >= 0xE0 && c <= 0xEF) ? 2
                           : (c >= 0xF0 && c <= 0xF4) ? 3
                                                      : 99;
        // The second byte's range rules out overlong forms, surrogates and
        // code points past U+10FFFF.
        unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        bool ok = need != 99;
        // A terminating NUL is outside every accepted range, so the check stops there and never
        // reads past the string.
        for (std::size_t i = 1; ok && i <= need; ++i) {
            unsigned char n = p[i];
            ok = i == 1 ? (n >= lo && n <= hi) : (n >= 0x80 && n <= 0xBF);
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(p), need + 1);
            p += need + 1;
        } else {
            // Only the lead byte is consumed. A cut-off "\xE2\x82" at the end yields two U+FFFD:
            // one for 0xE2, whose third byte is missing, and one for the stray 0x82.
            out += "\xEF\xBF\xBD";
            ++p;
        }
    }
    return out;
}

cJSON* add_text(cJSON* obj, const char* key, const char* text) {
    return cJSON_AddStringToObject(obj, key, utf8_text(text).c_str());
}

}  // namespace telvar
