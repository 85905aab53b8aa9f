// SPDX-License-Identifier: MIT
#include "reports/connected_device_lookups.h"

#include <cstdint>
#include <cstring>
#include <unistd.h>

#include <vantorshared.h>

#include "base/dm_table.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "devid.h"

namespace telvar {

// Zero-initialised as a global, so every refresh time starts at 0 and the first lookup of each
// kind reads its table.
LookupCaches g_lookup_caches;

namespace {

constexpr const char* kManagedDevices = "Device.X_Comcast_com_ParentalControl.ManagedDevices.Device.";
// Association tables Device.WiFi.AccessPoint.1 to .4 are scanned, in that order.
constexpr int kAccessPoints = 4;
// Link rates are in thousands while the band-steering daemon runs.
constexpr const char* kBandSteeringDaemon = "/usr/local/sbin/bsd";

// True when the cache refreshed at *refreshed is to be read again; a clock
// that went back starts the period over.
bool cache_expired(time_t* refreshed, time_t period, time_t now) {
    // Example: refreshed 100, period 10: now 110 gives 10 > 10, still valid; now 111 expires. A
    // clock set back to 50 resets refreshed to 0, so the cache expires at once.
    if (now < *refreshed) *refreshed = 0;
    return now - *refreshed > period;
}

// MACs match regardless of letter case, so "AA:bb" equals "aa:BB".
bool same_mac(const char* a, const char* b) { return stricmp(a, b) == 0; }

void rebuild_names(LookupCaches& c) {
    c.name_count = 0;
    unsigned ids[kMaxTableInstances];
    int n = list_instances(kHostTable, ids);
    TableRow row;
    // Only active rows with a PhysAddress are kept, and rows past kLookupCacheRows are ignored.
    for (int i = 0; i < n && c.name_count < kLookupCacheRows; ++i) {
        if (!row.read(kHostTable, ids[i])) continue;
        const char* active = row.value("Active");
        const char* mac = row.value("PhysAddress");
        if (active == nullptr || std::strcmp(active, "true") != 0 || mac == nullptr) continue;
        NameCacheRow& r = c.names[c.name_count++];
        vs::copy_text(r.mac, mac);
        const char* name = row.text("HostName");
        std::size_t len = std::strlen(name);
        // One trailing newline is dropped from HostName before the bounded copy.
        if (len > 0 && name[len - 1] == '\n') --len;
        vs::copy_text_n(r.name, sizeof r.name, name, len);
    }
}

void rebuild_associations(LookupCaches& c) {
    c.association_count = 0;
    // Checked once per rebuild; a daemon started or stopped later takes effect at the next
    // refresh.
    bool in_thousands = access(kBandSteeringDaemon, F_OK) == 0;
    TableRow row;
    for (int ap = 1; ap <= kAccessPoints; ++ap) {
        char table[64];
        vs::format_text(table, sizeof table, "Device.WiFi.AccessPoint.%d.AssociatedDevice.", ap);
        unsigned ids[kMaxTableInstances];
        int n = list_instances(table, ids);
        for (int i = 0; i < n && c.association_count < kLookupCacheRows; ++i) {
            if (!row.read(table, ids[i])) continue;
            const char* mac = row.value("MACAddress");
            if (mac == nullptr) continue;
            AssociationCacheRow& r = c.associations[c.association_count++];
            vs::copy_text(r.mac, mac);
            association_link_rate(row.value("LastDataUplinkRate"), in_thousands, r.link_rate, sizeof r.link_rate);
            const char* signal = row.value("SignalStrength");
            vs::copy_text(r.signal, signal != nullptr ? signal_bucket(signal) : "");
        }
    }
}

void rebuild_parental(LookupCaches& c) {
    c.parental_count = 0;
    unsigned ids[kMaxTableInstances];
    int n = list_instances(kManagedDevices, ids);
    TableRow row;
    for (int i = 0; i < n && c.parental_count < kLookupCacheRows; ++i) {
        if (!row.read(kManagedDevices, ids[i])) continue;
        const char* mac = row.value("MACAddress");
        if (mac == nullptr) continue;
        ParentalCacheRow& r = c.parental[c.parental_count++];
        vs::copy_text(r.mac, mac);
        const char* type = row.value("Type");
        // Only the exact Type "Block" blocks; a missing or other Type counts as listed and
        // allowed.
        r.block = type != nullptr && std::strcmp(type, "Block") == 0 ? 1 : 0;
    }
}

}  // namespace

// Zeroes counts and refresh times, so the next lookup of each kind rebuilds.
void lookup_caches_reset() { std::memset(&g_lookup_caches, 0, sizeof g_lookup_caches); }

void association_link_rate(const char* value, bool in_thousands, char* out, std::size_t size) {
    uint64_t rate = 0;
    const char* end = nullptr;
    // Example: "54000" with in_thousands gives "54", without it "54000"; "0", "54k" or a missing
    // value give "100".
    if (value == nullptr || !parse_u64(value, &rate, &end) || *end != '\0' || rate == 0) {
        vs::copy_text(out, size, "100");
        return;
    }
    vs::format_text(out, size, "%llu", static_cast<unsigned long long>(in_thousands ? rate / 1000 : rate));
}

const char* signal_bucket(const char* value) {
    int dbm = leading_int(value);
    // Example: a value read as -65 fails the -59 test and passes -69, giving "80"; -95 gives "20".
    if (dbm >= -59) return "100";
    if (dbm >= -69) return "80";
    if (dbm >= -79) return "60";
    if (dbm >= -89) return "40";
    return "20";
}

int lookup_device_name(const char* mac, char* name) {
    char found[kDeviceNameSize];
    std::memset(found, 0, sizeof found);
    // The library's name wins; the host-table cache is consulted only when that call fails or
    // returns an empty name.
    if (pym_getDeviceNameByPriority(mac, found, sizeof found) == 0 && found[0] != '\0') {
        vs::copy_text(name, kDeviceNameSize, found);
        return 1;
    }
    LookupCaches& c = g_lookup_caches;
    time_t now = std::time(nullptr);
    // The refresh time is set after the rebuild, so a rebuild that found no rows still serves its
    // empty cache for the whole period.
    if (cache_expired(&c.names_refreshed, kNameCachePeriod, now)) {
        rebuild_names(c);
        c.names_refreshed = now;
    }
    for (int i = 0; i < c.name_count; ++i) {
        const NameCacheRow& r = c.names[i];
        std::size_t len = std::strlen(r.name);
        if (!same_mac(r.mac, mac) || (len > 0 && r.name[len - 1] == '\n')) continue;
        vs::copy_text(name, kDeviceNameSize, r.name);
        return 1;
    }
    return 0;
}

const char* lookup_wifi_association(const char* mac, char* signal) {
    LookupCaches& c = g_lookup_caches;
    time_t now = std::time(nullptr);
    if (cache_expired(&c.associations_refreshed, kAssociationCachePeriod, now)) {
        rebuild_associations(c);
        c.associations_refreshed = now;
    }
    // The first row with the MAC wins; the returned text lives in the cache and changes at the
    // next rebuild.
    for (int i = 0; i < c.association_count; ++i) {
        const AssociationCacheRow& r = c.associations[i];
        if (!same_mac(r.mac, mac)) continue;
        vs::copy_text(signal, kSignalSize, r.signal);
        return r.link_rate;
    }
    return "100";
}

int lookup_parental_control(const char* mac) {
    LookupCaches& c = g_lookup_caches;
    time_t now = std::time(nullptr);
    if (cache_expired(&c.parental_refreshed, kParentalCachePeriod, now)) {
        rebuild_parental(c);
        c.parental_refreshed = now;
    }
    for (int i = 0; i < c.parental_count; ++i)
        if (same_mac(c.parental[i].mac, mac)) return c.parental[i].block;
    return -1;
}

}  // namespace telvar
