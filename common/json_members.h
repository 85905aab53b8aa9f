// SPDX-License-Identifier: MIT
// The top-level members of one small JSON object, as the cloud service prints
// it: pretty-printed or on one line. A member counts only as a quoted key, its
// colon and a value at the top of the document: a key's letters inside a value
// ("ip" in "Zippy Net"), in a longer key or in a nested object are not that
// member. Nothing is allocated (keys and values are decoded into fixed
// buffers), so the daemon's pass can use it as well as the library.
#ifndef VANTOR_JSON_MEMBERS_H
#define VANTOR_JSON_MEMBERS_H

#include <cstddef>
#include <string_view>

namespace vs {

class JsonMembers {
public:
    // Longest decoded key reported; a longer one is no member anyone asks for.
    static constexpr std::size_t kKeyMax = 64;
    // Largest text field text_value fills; a larger one is filled this far.
    static constexpr std::size_t kTextFieldMax = 256;

    // The text is not copied: it must outlive the scanner.
    explicit JsonMembers(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }

    // Moves past one item (a string, a bracket, any other byte) and reports a
    // string at the top that a colon follows as the key of a member, the
    // scanner then at its value. The key is decoded and lasts until the next
    // call. Walk a document with
    //     while (!doc.at_end()) if (doc.next_key(key)) ...
    bool next_key(std::string_view& key);

    // The member's value as text into a field of `size` bytes, terminated and
    // cut without splitting a UTF-8 character: a string (decoded) or a bare
    // value as it is written. A null, a missing value or an unclosed string
    // leave the field as it is (false).
    bool text_value(char* field, std::size_t size);

    // The member's value as a whole number: a bare value starting with
    // digits, after an optional sign (what follows the digits is ignored, a
    // value out of range gives the nearest long long). A quoted number is
    // text, not a number (false, value untouched).
    bool number_value(long long& value);

private:
    struct Sink;

    static bool is_bare_char(unsigned char c);
    void skip_blanks();
    std::string_view bare_value();
    bool read_hex4(unsigned long& value);
    bool read_string(Sink& out);

    std::string_view text_;
    std::size_t pos_ = 0;
    unsigned depth_ = 0;
    char key_[kKeyMax];
};

}  // namespace vs

#endif
