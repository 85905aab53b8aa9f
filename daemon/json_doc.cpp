/*
 * Prints report documents and adds string members that hold valid UTF-8. print_report first walks
 * the tree and replaces each finite number that has a fractional part with a raw two-decimal text
 * under the same key, then prints the tree unformatted; the tree is changed in place. add_text
 * checks the text one sequence at a time and adds it unchanged when all of it is valid; otherwise
 * it rebuilds the text with '?' for each byte that starts no valid sequence.
 */
#include "json_doc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace telvar {

namespace {

// Fractional numbers become raw "%.2f" texts; everything else is left to cJSON.
void fix_fractions(cJSON* item) {
    for (cJSON* c = item != nullptr ? item->child : nullptr; c != nullptr; c = c->next) {
        if (cJSON_IsNumber(c)) {
            double v = c->valuedouble;
            // Whole numbers, NaN and infinities stay cJSON numbers; for example, 3.14159 becomes
            // the raw text 3.14 and 2.5 becomes 2.50.
            if (std::isfinite(v) && v != std::floor(v)) {
                char text[400];
                std::snprintf(text, sizeof text, "%.2f", v);
                cJSON* raw = cJSON_CreateRaw(text);
                // When the raw item cannot be created, the number is left as it was.
                if (raw == nullptr) continue;
                // The member keeps its name: hand the key over to the replacement.
                raw->string = c->string;
                raw->type |= c->type & cJSON_StringIsConst;
                c->string = nullptr;
                cJSON_ReplaceItemViaPointer(item, c, raw);
                // c moves to the replacement so that the loop carries on from its next sibling.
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

namespace {

// Length of the valid UTF-8 sequence at p, or 0 when none begins there.
std::size_t utf8_sequence(const unsigned char* p) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return 0;
    // These second-byte limits reject overlong forms and surrogates, and they cap code points at
    // U+10FFFF.
    if (p[1] < lo || p[1] > hi) return 0;
    // A terminating zero fails these checks, so the scan never reads past the end of the text.
    for (std::size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return len;
}

}  // namespace

cJSON* add_text(cJSON* obj, const char* key, const char* text) {
    if (text == nullptr) text = "";
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t len = std::strlen(text);
    std::size_t i = 0;
    while (i < len) {
        std::size_t n = utf8_sequence(p + i);
        if (n == 0) break;
        i += n;
    }
    if (i == len) return cJSON_AddStringToObject(obj, key, text);
    std::string clean(text, i);
    while (i < len) {
        std::size_t n = utf8_sequence(p + i);
        if (n == 0) {
            clean += '?';
            ++i;
        } else {
            clean.append(text + i, n);
            i += n;
        }
    }
    return cJSON_AddStringToObject(obj, key, clean.c_str());
}

}  // namespace telvar
