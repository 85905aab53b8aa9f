// SPDX-License-Identifier: MIT
#include "reports/date_text.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "bounded_copy.h"

namespace telvar {

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Returns 1 to 12 for an exact, case-sensitive three-letter month name. Any other word gives 0, so
// the month prints as "00".
int month_number(const char* word) {
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(word, kMonths[i]) == 0) return i + 1;
    return 0;
}

}  // namespace

int convertDateText(char* text) {
    if (text == nullptr || text[0] == '\0') return 1;
    char weekday[16] = "", month[16] = "";
    int day = 0, hours = 0, minutes = 0, seconds = 0, year = 0;
    // The first pattern expects seconds. For a text with only hours and minutes, the ':' after the
    // minutes fails to match, so year stays 0 and the next line parses the text again without
    // seconds.
    std::sscanf(text, "%15s %15s %d %2d:%2d:%2d %d", weekday, month, &day, &hours, &minutes, &seconds, &year);
    if (year == 0) std::sscanf(text, "%15s %15s %d %2d:%2d %d", weekday, month, &day, &hours, &minutes, &year);
    // A text that parses not at all comes out as "0_00.00_00:00:00".
    char out[128];
    vs::format_text(out, sizeof out, "%d_%02d.%02d_%02d:%02d:%02d", year, month_number(month), day, hours, minutes,
                    seconds);
    // Writes the result back over the input, which relies on the caller's buffer holding 128
    // bytes.
    vs::copy_text(text, 128, out);
    return 0;
}

bool shell_date_time(char* out, std::size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    time_t now = std::time(nullptr);
    struct tm tm;
    // Each failure leaves out as an empty string.
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &tm) == nullptr) return false;
    // strftime returns 0 when the text does not fit. "2026-03-02 08:10:00" needs 20 bytes with its
    // terminator.
    return std::strftime(out, size, "%Y-%m-%d %H:%M:%S", &tm) != 0;
}

}  // namespace telvar
