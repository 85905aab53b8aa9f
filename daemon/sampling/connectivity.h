// SPDX-License-Identifier: MIT
// Internet connectivity check and traffic watch.
#ifndef TELVAR_CONNECTIVITY_H
#define TELVAR_CONNECTIVITY_H

#include <cstddef>
#include <cstdint>

namespace telvar {

// Failures seen by the connectivity checks since the last published routerInfo.
struct ConnectivityRecord {
    int32_t internet_fail_count;
    int32_t gateway_fail_count;  // failed or impossible gateway pings
    // Epoch seconds, 64 bits wide so that they stay right past 2038-01-19.
    int64_t disconn_time;   // the latest failure of either kind
    int64_t recovery_time;  // the latest reachable reference host
};
extern ConnectivityRecord g_connectivity;

// Clears the connectivity record (failure counts and their time stamps).
void connectivity_reset();

// Pings a host three times over IPv4; the exit status of ping (0 = reachable),
// or -1 when it cannot be run (no shell, or a text that is no host).
int check_connection(const char* host);

// Reads a data-model parameter; false when it cannot be read.
using ParamReader = bool (*)(const char* name, char* out, int size);
// Pings a host: 0 when reachable.
using PingTest = int (*)(const char* host);

// The WAN gateway to ping, chosen by the WAN address mode; "0.0.0.0" when it
// cannot be known.
void choose_gateway(ParamReader read, char* out, std::size_t size);

// One check: the reference host, then the gateway.
void connectivity_check_with(ConnectivityRecord& rec, const char* reference_host, PingTest ping, ParamReader read,
                             int64_t now);
// The daemon's check after each ten-minute wait; returns 0.
int connectivity_check();

// 1 when a traffic period closed and its totals await the trafficMeter report.
extern int g_traffic_report_ready;

// The traffic history files, in the analytics folder.
constexpr const char* kTrafficMinuteName = "traffic_min.txt";
constexpr const char* kTrafficHourName = "traffic_hour.txt";

struct TrafficState {
    int baseline_taken;
    uint64_t prev_tx;
    uint64_t prev_rx;
    int minute_index;       // number of the next ten-minute line
    int hour_count;         // hourly lines since the last period fold
    double uplink_total;    // MB of the last period
    double downlink_total;  // MB of the last period
    long prev_at;           // uptime (s) of the reading the previous counters come from
};
extern TrafficState g_traffic;

// One reading of the WAN byte counters.
struct TrafficReading {
    bool wan_up;
    uint64_t tx;
    uint64_t rx;
    bool failed;  // the counters could not be read (tool failed, no counters, a counter too large)
    long at;      // uptime (s) of the reading
};

// The fastest WAN link the router may have (10 Gbit/s): a counter that grew
// by more than this in the time since the previous reading (at least one
// ten-minute pass) is no reading.
constexpr uint64_t kMaxLinkBytesPerSecond = 1250000000ULL;
constexpr long kTrafficPassSeconds = 600;

// The RX and TX byte counters of `ifconfig` output ("RX bytes:N ... TX bytes:N";
// the last such line wins). A counter without a number reads 0. True only
// when there was such a line and both of its counters were read whole.
bool parse_ifconfig_bytes(const char* text, uint64_t* rx, uint64_t* tx);

// A line of a traffic history file, "N-TX,RX" with N from 0 to max_number;
// false for anything else (no line of ours).
bool parse_traffic_line(const char* line, int max_number, uint64_t* tx, uint64_t* rx);
// Adds such a line's counters to the sums; false, sums untouched, for a line
// that is none or would wrap a sum.
bool fold_traffic_line(const char* line, int max_number, uint64_t* tx_sum, uint64_t* rx_sum);

// Records one reading: the ten-minute line, the hour fold after six lines and
// the period fold after interval_hours hourly lines, in dir. Sets or clears
// the report-ready flag. A failed reading, or one whose counters grew more
// than the link could carry, keeps the previous counters and adds nothing:
// the pass is recorded as one with the WAN down.
void traffic_record(TrafficState& st, int& report_ready, const TrafficReading& r, int interval_hours, const char* dir);

// What one traffic pass needs from the router.
struct TrafficSource {
    bool (*bridge_mode)();
    TrafficReading (*read_counters)();
};
// One traffic pass: nothing while in bridge mode or while a report waits.
void traffic_watch_with(TrafficState& st, int& report_ready, const TrafficSource& src, int interval_hours,
                        const char* dir);
// The daemon's pass; returns 0.
int traffic_watch();

}  // namespace telvar

#endif
