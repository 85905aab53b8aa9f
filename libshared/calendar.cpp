// SPDX-License-Identifier: MIT
// Time-zone index and its storage, the NTP client configuration, days per
// month and the two-part counter arithmetic.
#include "vantorshared/calendar.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bounded_copy.h"
#include "outside_files.h"
#include "raii.h"
#include "syscfg.h"

// The layout is pinned because the counter crosses the C interface; a changed header stops the
// build here instead of breaking callers.
static_assert(sizeof(tvc_t) == 8, "a counter is 8 bytes");
static_assert(offsetof(tvc_t, high) == 0, "high part in the first two bytes");
static_assert(offsetof(tvc_t, low) == 4, "low part at byte 4");
static_assert(sizeof daysofmon == 12, "twelve months");

namespace {

// The NTP client configuration is rebuilt here by create_timesyncd_conf each time it runs.
constexpr const char* kTimesyncdConf = "/tmp/timesyncd.conf";
constexpr std::uint32_t kLowUnit = TVC_LOW_UNIT;
// The mask equals a remainder by the unit only while TVC_LOW_UNIT is a power of two.
constexpr std::uint32_t kLowMask = kLowUnit - 1;

// Zone indexes of the three half-hour zones.
constexpr int kIndexMinus330 = -35;
constexpr int kIndexPlus530 = 55;
constexpr int kIndexPlus930 = 95;
// The bounds that zone_index_for clamps out-of-range whole offsets to.
constexpr int kIndexMin = -12;
constexpr int kIndexMax = 13;

// The fixed 32-byte arrays hold each host name in the table with room for the terminator.
struct NtpServers {
    int index;
    char first[32];
    char second[32];
};

// Regional server pools by zone index; 100 and 101 are menu zones of their own.
const NtpServers kNtpServers[] = {
    {-12, "0.oceania.pool.ntp.org", "1.oceania.pool.ntp.org"},
    {-11, "0.oceania.pool.ntp.org", "1.oceania.pool.ntp.org"},
    {-10, "0.us.pool.ntp.org", "1.us.pool.ntp.org"},
    {-9, "0.us.pool.ntp.org", "1.us.pool.ntp.org"},
    {-8, "0.us.pool.ntp.org", "1.us.pool.ntp.org"},
    {-7, "0.us.pool.ntp.org", "1.us.pool.ntp.org"},
    {-6, "0.us.pool.ntp.org", "1.us.pool.ntp.org"},
    {-5, "0.us.pool.ntp.org", "1.us.pool.ntp.org"},
    {-4, "0.north-america.pool.ntp.org", "1.north-america.pool.ntp.org"},
    {-35, "0.ca.pool.ntp.org", "1.ca.pool.ntp.org"},
    {-3, "0.south-america.pool.ntp.org", "1.south-america.pool.ntp.org"},
    {-2, "0.south-america.pool.ntp.org", "1.south-america.pool.ntp.org"},
    {-1, "0.europe.pool.ntp.org", "1.europe.pool.ntp.org"},
    {0, "0.europe.pool.ntp.org", "1.europe.pool.ntp.org"},
    {1, "0.europe.pool.ntp.org", "1.europe.pool.ntp.org"},
    {100, "2.europe.pool.ntp.org", "3.europe.pool.ntp.org"},
    {2, "0.europe.pool.ntp.org", "1.europe.pool.ntp.org"},
    {3, "0.europe.pool.ntp.org", "1.europe.pool.ntp.org"},
    {4, "0.asia.pool.ntp.org", "1.asia.pool.ntp.org"},
    {5, "0.asia.pool.ntp.org", "1.asia.pool.ntp.org"},
    {55, "0.in.pool.ntp.org", "1.in.pool.ntp.org"},
    {6, "0.asia.pool.ntp.org", "1.asia.pool.ntp.org"},
    {7, "0.asia.pool.ntp.org", "1.asia.pool.ntp.org"},
    {8, "0.asia.pool.ntp.org", "1.asia.pool.ntp.org"},
    {9, "0.asia.pool.ntp.org", "1.asia.pool.ntp.org"},
    {10, "0.oceania.pool.ntp.org", "1.oceania.pool.ntp.org"},
    {101, "2.oceania.pool.ntp.org", "3.oceania.pool.ntp.org"},
    {11, "0.oceania.pool.ntp.org", "1.oceania.pool.ntp.org"},
    {12, "0.oceania.pool.ntp.org", "1.oceania.pool.ntp.org"},
    {13, "0.oceania.pool.ntp.org", "1.oceania.pool.ntp.org"},
};
static_assert(sizeof kNtpServers / sizeof kNtpServers[0] == 30, "one row per NTP zone");
// Used when no index is stored or the stored index has no row, for example 14.
const NtpServers kDefaultNtpServers = {0, "0.pool.ntp.org", "1.pool.ntp.org"};

// A linear search where the first row with the index wins; null when there is none.
const NtpServers* ntp_servers_for(int index) {
    for (const NtpServers& row : kNtpServers)
        if (row.index == index) return &row;
    return nullptr;
}

// The match is exact: 8.0 matches, while 5.5 does not, since the half-hour zones are listed by
// their codes 55, 95 and -35.
bool in_zone_list(double v) {
    for (float zone : index_mapping_zone)
        if (static_cast<double>(zone) == v) return true;
    return false;
}

// An offset in hours: optional blanks and sign, digits, optional decimals,
// optional trailing blanks. Anything else is not an offset.
bool parse_hours(const char* text, double& hours) {
    // " +5.5 " is accepted; "5.", ".5", "5e2" and "" are rejected before strtod sees them.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    const unsigned char* digits = p;
    while (std::isdigit(*p)) ++p;
    if (p == digits) return false;
    if (*p == '.') {
        const unsigned char* decimals = ++p;
        while (std::isdigit(*p)) ++p;
        if (p == decimals) return false;
    }
    while (std::isspace(*p)) ++p;
    if (*p != '\0') return false;
    hours = std::strtod(text, nullptr);
    // A digit string too long for a double gives infinity and is rejected.
    return std::isfinite(hours);
}

int zone_index_for(double hours) {
    // The half-hour offsets are tested first, because the list holds only their codes.
    if (hours == -3.5) return kIndexMinus330;
    if (hours == 5.5) return kIndexPlus530;
    if (hours == 9.5) return kIndexPlus930;
    // A listed whole offset keeps its value, for example 8.0 gives 8.
    if (in_zone_list(hours)) return static_cast<int>(hours);
    // Offsets beyond the listed range are clamped, so 14 gives 13 and -12.5 gives -12.
    if (hours > kIndexMax) return kIndexMax;
    if (hours < kIndexMin) return kIndexMin;
    return static_cast<int>(hours + 1);  // toward zero: 5.75 -> 6, -3.25 -> -2
}

// Reverses the half-hour codes; minutes stay positive and the sign is carried by the hours alone.
void zone_hours_minutes(int index, int& hours, int& minutes) {
    switch (index) {
        case kIndexMinus330:
            hours = -3;
            minutes = 30;
            break;
        case kIndexPlus530:
            hours = 5;
            minutes = 30;
            break;
        case kIndexPlus930:
            hours = 9;
            minutes = 30;
            break;
        default:
            hours = index;
            minutes = 0;
            break;
    }
}

// Store values end up in a configuration file: control characters become blanks.
void make_single_line(char* text) {
    // "a\nb" becomes "a b"; tabs become blanks as well and are then removed at the ends by trim.
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p != '\0'; ++p)
        if (std::iscntrl(*p)) *p = ' ';
}

// An all-blank text ends up empty, and the memmove also moves the terminator.
void trim(char* text) {
    std::size_t len = std::strlen(text);
    while (len > 0 && std::isspace(static_cast<unsigned char>(text[len - 1]))) text[--len] = '\0';
    std::size_t lead = 0;
    while (std::isspace(static_cast<unsigned char>(text[lead]))) ++lead;
    if (lead > 0) std::memmove(text, text + lead, len - lead + 1);
}

}  // namespace

extern "C" {

// The 45 entries repeat some offsets, and the three half-hour zones appear as the codes -35, 55
// and 95.
VANTOR_API extern const float index_mapping_zone[45] = {-12, -11, -10, -9, -8, -7, -7, -6, -6, -5, -5, -5, -4, -35, -3,
                                                        -2,  -1,  0,   0,  1,  1,  1,  1,  2,  2,  2,  3,  4,  4,   5,
                                                        55,  6,   7,   8,  8,  9,  95, 10, 10, 10, 11, 11, 12, 12,  13};

// February is listed as 28; get_days_of_month works out leap years itself.
VANTOR_API extern const unsigned char daysofmon[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Chooses the NTP servers from the user's setting, or else from the stored zone index, and
// replaces the configuration file as a whole.
VANTOR_API int create_timesyncd_conf(void) {
    int err = syscfg_init();
    if (err != 0) return err;

    const NtpServers* servers = nullptr;
    // At most seven characters plus the terminator are read, which covers every index in the
    // server table, such as "-35" or "101".
    char index_text[8] = "";
    if (syscfg_get(nullptr, "timeZoneIndex", index_text, sizeof index_text) == 0) {
        char* end = nullptr;
        // Only a leading number is needed: "5x" gives 5, while a text with no digits leaves
        // servers null and the default pool is used.
        long index = std::strtol(index_text, &end, 10);
        if (end != index_text) servers = ntp_servers_for(static_cast<int>(index));
    }
    char user_servers[256] = "";
    // A key that cannot be read counts as no user servers.
    if (syscfg_get(nullptr, "ntpServer", user_servers, sizeof user_servers) != 0) user_servers[0] = '\0';
    make_single_line(user_servers);
    trim(user_servers);

    std::string conf = "[Time]\n";
    // The user's own server list wins over the regional pool for the stored zone index.
    if (user_servers[0] != '\0') {
        conf += std::string("NTP=") + user_servers + "\n";
    } else {
        if (servers == nullptr) servers = &kDefaultNtpServers;
        conf += std::string("NTP=") + servers->first + " " + servers->second + "\n";
    }
    // An empty FallbackNTP= clears systemd-timesyncd's built-in fallback list, so only the servers
    // named on the NTP line are asked.
    conf += "FallbackNTP=\n";
    // Replaced whole under a new name: /tmp is open to every local program,
    // and a link planted at the name must not lead this write elsewhere.
    vs::replace_file(kTimesyncdConf, conf.data(), conf.size(), 0644);
    // The result is 0 once the store opened, whether or not the file could be replaced.
    return 0;
}

// Parses an hour offset, overwrites the caller's text with its zone index, stores hours, minutes
// and the POSIX offset, and returns 1 only when a different index was stored.
VANTOR_API int set_timezone_to_nvram(char* offset) {
    // A null or empty offset returns 0 with nothing touched.
    if (offset == nullptr || offset[0] == '\0') return 0;
    double hours = 0;
    if (!parse_hours(offset, hours)) return 0;

    int index = zone_index_for(hours);
    // An index text is never longer than the offset text it comes from.
    std::size_t room = std::strlen(offset) + 1;
    // For "+5.5", room is 5 and the text becomes "55"; for "-3.5" it becomes "-35".
    vs::format_text(offset, room < 8 ? room : 8, "%d", index);

    // By this point the caller's text already holds the index, even when the store cannot be
    // opened.
    if (syscfg_init() != 0) return 0;
    int h = 0;
    int m = 0;
    zone_hours_minutes(index, h, m);
    char text[16];
    vs::format_text(text, sizeof text, "%d", h);
    syscfg_set(nullptr, "timeZoneOffsetHrs", text);
    vs::format_text(text, sizeof text, "%d", m);
    syscfg_set(nullptr, "timeZoneOffsetMins", text);
    // POSIX sign: positive west of Greenwich.
    vs::format_text(text, sizeof text, "%+d:%d", -h, m);
    syscfg_set(nullptr, "time_offset", text);

    int changed = 0;
    char index_text[16];
    vs::format_text(index_text, sizeof index_text, "%d", index);
    char stored[16] = "";
    // A missing stored index counts as a change, just as a differing text does.
    if (syscfg_get(nullptr, "timeZoneIndex", stored, sizeof stored) != 0 || std::strcmp(stored, index_text) != 0) {
        // The state is marked automatic only when the index differs.
        syscfg_set(nullptr, "time_zone_state", "AutoConfigured");
        changed = syscfg_set(nullptr, "timeZoneIndex", index_text) == 0 ? 1 : 0;
    }
    // The store is committed even when nothing changed.
    syscfg_commit();
    return changed;
}

VANTOR_API int is_in_timezone_list(float offset) { return in_zone_list(offset) ? 1 : 0; }

// Returns 0 for a null time or a month outside 0..11, and February's length is computed from
// tm_year.
VANTOR_API int get_days_of_month(const struct tm* t) {
    if (t == nullptr || t->tm_mon < 0 || t->tm_mon > 11) return 0;
    if (t->tm_mon != 1) return daysofmon[t->tm_mon];
    int year = t->tm_year;
    // tm_year 123 gives 28; tm_year 124 passes every test and gives 29.
    if (year % 4 != 0) return 28;
    return (year % 100 != 0 || year % 400 == 0) ? 29 : 28;
}

// The reserved bytes are cleared too, so copies and comparisons see no leftovers.
VANTOR_API void tvc_init(tvc_t* c) {
    if (c == nullptr) return;
    c->high = 0;
    c->reserved = 0;
    c->low = 0;
}

// Bits of low from bit 30 up are carried into high, and the mask keeps the rest; the cast makes
// high wrap modulo 65536.
VANTOR_API tvc_t* tvc_normalize(tvc_t* c) {
    if (c == nullptr) return c;
    if (c->low >= kLowUnit) {
        c->high = static_cast<std::uint16_t>(c->high + (c->low >> 30));
        c->low &= kLowMask;
    }
    return c;
}

// The copy is normalized, so dst is always in carried form even if src was not.
VANTOR_API tvc_t* tvc_copy(tvc_t* dst, const tvc_t* src) {
    if (dst == nullptr || src == nullptr) return dst;
    *dst = *src;
    return tvc_normalize(dst);
}

// Both arguments are normalized in place, which is why they are not const; high decides first, and
// low only on a tie.
VANTOR_API int tvc_compare(tvc_t* a, tvc_t* b) {
    if (a == nullptr || b == nullptr) return 0;
    tvc_normalize(a);
    tvc_normalize(b);
    if (a->high != b->high) return a->high > b->high ? 1 : -1;
    if (a->low != b->low) return a->low > b->low ? 1 : -1;
    return 0;
}

// The inputs are normalized in place first; the sum of the high parts wraps through the 16-bit
// cast.
VANTOR_API tvc_t* tvc_add(tvc_t* result, tvc_t* a, tvc_t* b) {
    if (result == nullptr || a == nullptr || b == nullptr) return result;
    tvc_normalize(a);
    tvc_normalize(b);
    // Both low parts are below 2^30, so their sum fits.
    std::uint16_t high = static_cast<std::uint16_t>(a->high + b->high);
    std::uint32_t low = a->low + b->low;
    result->high = high;
    result->low = low;
    return tvc_normalize(result);
}

// A larger low part in b borrows one unit from high, and when b exceeds a the high part wraps
// through the 16-bit cast.
VANTOR_API tvc_t* tvc_sub(tvc_t* result, tvc_t* a, tvc_t* b) {
    if (result == nullptr || a == nullptr || b == nullptr) return result;
    tvc_normalize(a);
    tvc_normalize(b);
    std::uint16_t high;
    std::uint32_t low;
    if (a->low < b->low) {
        // Example: with low parts 5 and 10, low becomes 5 + unit - 10 and the difference of the
        // high parts loses 1.
        low = a->low + kLowUnit - b->low;
        high = static_cast<std::uint16_t>(a->high - b->high - 1);
    } else {
        low = a->low - b->low;
        high = static_cast<std::uint16_t>(a->high - b->high);
    }
    result->high = high;
    result->low = low;
    return tvc_normalize(result);
}

}  // extern "C"
