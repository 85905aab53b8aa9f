// SPDX-License-Identifier: MIT
// Date texts as the date command prints them, in the compact report form.
#ifndef TELVAR_DATE_TEXT_H
#define TELVAR_DATE_TEXT_H

#include <cstddef>

namespace telvar {

// Rewrites "Mon Aug  1 16:19:47 2022" as "2022_08.01_16:19:47" in place (the
// buffer holds at least 128 bytes); 1 when the text was empty, else 0.
int convertDateText(char* text);

// The local date and time of now as "echo `date +%F` `date +%T`" prints them
// (without the line end): "2026-03-02 08:10:00". The process time zone (TZ)
// is the one date would be given; false when the clock cannot be read.
bool shell_date_time(char* out, std::size_t size);

}  // namespace telvar

#endif
