// SPDX-License-Identifier: MIT
// What the connectedDeviceDetails entries learn about a client by its MAC:
// its name, its Wi-Fi link and its parental-control verdict. Each lookup keeps
// a cache of one data-model table for the whole run and reads the table again
// only when its cache is older than its period, however many clients ask.
#ifndef TELVAR_CONNECTED_DEVICE_LOOKUPS_H
#define TELVAR_CONNECTED_DEVICE_LOOKUPS_H

#include <cstddef>
#include <ctime>

namespace telvar {

constexpr int kLookupCacheRows = 256;
constexpr std::size_t kDeviceNameSize = 256;
constexpr std::size_t kSignalSize = 32;

// Seconds a cache serves before the next lookup reads its table again: more
// than these must have passed.
constexpr time_t kNameCachePeriod = 6;
constexpr time_t kAssociationCachePeriod = 10;
constexpr time_t kParentalCachePeriod = 10;

struct NameCacheRow {
    char name[64];
    char mac[32];
};
struct AssociationCacheRow {
    char mac[32];
    char link_rate[64];
    char signal[64];
};
struct ParentalCacheRow {
    char mac[32];
    int block;
};

// The caches, process-wide; a refresh time of 0 means never read.
struct LookupCaches {
    NameCacheRow names[kLookupCacheRows];
    int name_count;
    time_t names_refreshed;
    AssociationCacheRow associations[kLookupCacheRows];
    int association_count;
    time_t associations_refreshed;
    ParentalCacheRow parental[kLookupCacheRows];
    int parental_count;
    time_t parental_refreshed;
};
extern LookupCaches g_lookup_caches;
// Empties the caches, as at start.
void lookup_caches_reset();

// 1 with a name in name (kDeviceNameSize bytes) when one is known: from the
// device-identification library, else from the host table's HostName. 0 and
// name untouched otherwise.
int lookup_device_name(const char* mac, char* name);

// The link-rate text of the client's association row ("100" when it has
// none); its signal-strength text goes into signal (kSignalSize bytes) when
// a row matches, else signal is left as it is.
const char* lookup_wifi_association(const char* mac, char* signal);

// 1 blocked, 0 listed and not blocked, -1 not listed.
int lookup_parental_control(const char* mac);

// The link-rate text of a LastDataUplinkRate value (null when absent): "100"
// unless it is a positive decimal number, else the number, in thousands when
// the band-steering daemon runs.
void association_link_rate(const char* value, bool in_thousands, char* out, std::size_t size);
// The signal-strength text of a SignalStrength value in dBm: "100", "80",
// "60", "40" or "20".
const char* signal_bucket(const char* value);

}  // namespace telvar

#endif
