// Small text files and command outputs read whole into a caller's buffer,
// and the number readers the watchers share.
#ifndef TELVAR_FILE_TEXT_H
#define TELVAR_FILE_TEXT_H

#include <cstddef>
#include <cstdint>

namespace telvar {

// Reads at most size - 1 bytes of a file and terminates them; false when the
// file cannot be opened (out is then empty).
bool read_file_text(const char* path, char* out, std::size_t size);

// The leading decimal integer of a text the way atoi reads it (blanks, sign,
// digits; anything else ends it), but without overflow: out-of-range values
// and texts without digits give 0.
int leading_int(const char* text);
// The leading decimal number of a text the way atof reads it; no number, an
// infinite or a NaN value gives 0.
double leading_double(const char* text);
// Unsigned decimal digits at text (no sign, no blanks); false when there are
// none or they overflow. end, when given, receives the first unread character.
bool parse_u64(const char* text, uint64_t* value, const char** end);

}  // namespace telvar

#endif
