// Date texts as the date command prints them, in the compact report form.
#ifndef TELVAR_DATE_TEXT_H
#define TELVAR_DATE_TEXT_H

namespace telvar {

// Rewrites "Mon Aug  1 16:19:47 2022" as "2022_08.01_16:19:47" in place (the
// buffer holds at least 128 bytes); 1 when the text was empty, else 0.
int convertDateText(char* text);

}  // namespace telvar

#endif
