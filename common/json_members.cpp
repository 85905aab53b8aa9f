// SPDX-License-Identifier: MIT
#include "json_members.h"

#include <algorithm>
#include <climits>

#include "bounded_copy.h"

namespace vs {

// Decoded bytes kept up to a fixed buffer's size; `cut` tells that more came.
struct JsonMembers::Sink {
    // Neither owned nor terminated: size counts the bytes kept and never exceeds cap.
    char* data;
    std::size_t cap;
    std::size_t size = 0;
    bool cut = false;

    Sink(char* d, std::size_t c) : data(d), cap(c) {}
    // Bytes past cap are dropped and only flagged, so read_string still walks to the closing quote
    // and the scanner stays in step with the text.
    void add(char c) {
        if (size < cap) data[size++] = c;
        else cut = true;
    }
    void add(std::string_view s) {
        for (char c : s) add(c);
    }
    // Encodes one code point as UTF-8, one to four bytes, e.g. U+00E9 gives 0xC0|(0xE9>>6) = 0xC3,
    // then 0x80|(0xE9&0x3F) = 0xA9; read_string passes at most 0x10FFFF.
    void add_utf8(unsigned long cp) {
        if (cp < 0x80) {
            add(static_cast<char>(cp));
        } else if (cp < 0x800) {
            add(static_cast<char>(0xC0 | (cp >> 6)));
            add(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            add(static_cast<char>(0xE0 | (cp >> 12)));
            add(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            add(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            add(static_cast<char>(0xF0 | (cp >> 18)));
            add(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            add(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            add(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
};

// Brackets are counted only outside strings, because read_string consumes a whole string, brackets
// and all; the object's own brace makes depth 1, so a key seen deeper belongs to a nested object.
bool JsonMembers::next_key(std::string_view& key) {
    skip_blanks();
    if (at_end()) return false;
    char c = text_[pos_];
    if (c != '"') {
        // A closer with nothing open leaves depth at 0 instead of wrapping the unsigned counter.
        if (c == '{' || c == '[') ++depth_;
        else if ((c == '}' || c == ']') && depth_ > 0) --depth_;
        ++pos_;
        return false;
    }
    Sink name(key_, sizeof key_);
    // An unclosed string has consumed the rest of the text, so the walk ends here.
    if (!read_string(name)) return false;
    std::size_t after = pos_;
    skip_blanks();
    if (depth_ > 1 || at_end() || text_[pos_] != ':') {
        // A string value, or a key inside a nested object: the scanner resumes right after it.
        pos_ = after;
        return false;
    }
    ++pos_;
    skip_blanks();
    // Passing over an over-long key here is what reporting a key no caller
    // knows would do: the next call starts at its value either way.
    if (name.cut) return false;
    // The view points into key_, so the next call overwrites what it shows.
    key = std::string_view(key_, name.size);
    return true;
}

bool JsonMembers::text_value(char* field, std::size_t size) {
    if (field == nullptr || size == 0) return false;
    // The Sink keeps at most size bytes and the field needs a terminator, so n below ends at size
    // - 1 or less.
    size = std::min(size, kTextFieldMax);
    char buf[kTextFieldMax];
    Sink value(buf, size);
    // Expects pos_ at the value, where next_key leaves it after the colon and the blanks.
    if (!at_end() && text_[pos_] == '"') {
        if (!read_string(value)) return false;
    } else {
        std::string_view bare = bare_value();
        // An object or array gives an empty bare value and is refused with pos_ unmoved.
        if (bare.empty() || bare == "null") return false;
        value.add(bare);
    }
    // When the value is cut, buf[n] is the first byte dropped; a continuation byte there means a
    // character straddles the cut. With size 5 and "abcé" (61 62 63 C3 A9), n starts at 4, buf[4]
    // = 0xA9 steps back to 3, buf[3] = 0xC3 stops it, and "abc" is kept.
    std::size_t n = std::min(value.size, size - 1);
    if (n < value.size)
        while (n > 0 && (static_cast<unsigned char>(buf[n]) & 0xC0) == 0x80) --n;
    copy_text_n(field, size, buf, n);
    return true;
}

// The sign sets the limit: LLONG_MAX + 1 for a negative value so that LLONG_MIN can be reached.
// The test is exact: magnitude * 10 + digit > limit exactly when magnitude > (limit - digit) / 10.
// Once saturated, the value stays at the limit, so "9223372036854775808" gives LLONG_MAX. "1.5e3"
// gives 1, and "-" alone or "true" give false, with the bare text still consumed.
bool JsonMembers::number_value(long long& value) {
    std::string_view bare = bare_value();
    std::size_t i = 0;
    bool negative = i < bare.size() && bare[i] == '-';
    if (i < bare.size() && (bare[i] == '-' || bare[i] == '+')) ++i;
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : static_cast<unsigned long long>(LLONG_MAX);
    unsigned long long magnitude = 0;
    std::size_t first_digit = i;
    for (; i < bare.size() && bare[i] >= '0' && bare[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(bare[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (i == first_digit) return false;
    if (!negative) value = static_cast<long long>(magnitude);
    else if (magnitude == limit) value = LLONG_MIN;
    else value = -static_cast<long long>(magnitude);
    return true;
}

// Digits, signs, the dot and letters cover numbers with exponents as well as true, false and null;
// a comma, a blank or a bracket ends a bare value.
bool JsonMembers::is_bare_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' ||
           c == '.';
}

void JsonMembers::skip_blanks() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
        ++pos_;
}

// The text of a bare value (a number, true, false, null), or empty.
std::string_view JsonMembers::bare_value() {
    std::size_t start = pos_;
    while (!at_end() && is_bare_char(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return text_.substr(start, pos_ - start);
}

// Four hex digits at pos_; false (nothing consumed) otherwise.
bool JsonMembers::read_hex4(unsigned long& value) {
    if (text_.size() - pos_ < 4) return false;
    unsigned long v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        char c = text_[pos_ + i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return false;
        v = v * 16 + static_cast<unsigned long>(digit);
    }
    // Moves only once all four digits are valid, so a broken escape leaves its digits to be read
    // as plain text.
    pos_ += 4;
    value = v;
    return true;
}

// From the opening quote at pos_ to past the closing one. An unknown or
// broken escape keeps its character; a lone surrogate becomes U+FFFD; an
// unclosed string ends the text (false).
bool JsonMembers::read_string(Sink& out) {
    // Skips the opening quote the caller has already checked.
    ++pos_;
    while (!at_end()) {
        char c = text_[pos_++];
        if (c == '"') return true;
        // A backslash as the last byte is kept as itself, and the loop then ends unclosed.
        if (c != '\\' || at_end()) {
            out.add(c);
            continue;
        }
        char e = text_[pos_++];
        switch (e) {
            case 'b':
                out.add('\b');
                break;
            case 'f':
                out.add('\f');
                break;
            case 'n':
                out.add('\n');
                break;
            case 'r':
                out.add('\r');
                break;
            case 't':
                out.add('\t');
                break;
            case 'u': {
                unsigned long cp = 0;
                if (!read_hex4(cp)) {
                    out.add('u');
                    break;
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned long low = 0;
                    std::size_t save = pos_;
                    if (text_.substr(pos_, 2) == "\\u" && (pos_ += 2, read_hex4(low)) && low >= 0xDC00 &&
                        low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        // The high half stands alone: what follows is read again as ordinary text
                        // or its own escape.
                        pos_ = save;
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    // A low half with no high half before it.
                    cp = 0xFFFD;
                }
                out.add_utf8(cp);
                break;
            }
            default:  // '"', '\\', '/' and anything unknown
                out.add(e);
                break;
        }
    }
    return false;
}

}  // namespace vs
