// SPDX-License-Identifier: MIT
#include "sampling/connectivity.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <vantorshared.h>

#include "base/commands.h"
#include "base/log.h"
#include "base/own_files.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "config/policy.h"
#include "raii.h"
#include "sampling/event_values.h"
#include "syscfg.h"

namespace telvar {

// Keeps two records. In g_connectivity, each check pings a reference host and the WAN gateway,
// counting failures with disconnection and recovery times. In g_traffic, each traffic pass turns
// successive WAN byte counter readings from ifconfig into differences in a minute file; six steps
// fold into one hour-file line, and interval_hours such lines are summed into megabyte totals
// while g_traffic_report_ready becomes 1. The _with functions take the pinger, reader or counter
// source as arguments, and the plain ones pass the daemon's own.
ConnectivityRecord g_connectivity = {0, 0, 0, 0};
TrafficState g_traffic = {0, 0, 0, 0, 0, 0, 0, 0};
int g_traffic_report_ready = 0;

namespace {

constexpr const char* kNoGateway = "0.0.0.0";
constexpr const char* kIfconfigOutput = "/tmp/ifconfig.txt";
// The history files hold a few lines; anything larger is not ours.
constexpr std::size_t kMaxHistoryFile = 64 * 1024;

bool dm_read(const char* name, char* out, int size) { return getStr(name, out, size) == 0; }

// An interface name that means nothing to the shell: up to 15 characters of
// letters, digits, '.', '_', '-' and ':' (aliases), not starting with '-'.
bool is_interface_name(const char* name) {
    std::size_t n = std::strlen(name);
    if (n == 0 || n > 15 || name[0] == '-') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // The name is passed to ifconfig as an argument, so only these characters are let through,
        // and a leading '-' would read as an option.
        if (!std::isalnum(c) && std::strchr("._-:", c) == nullptr) return false;
    }
    return true;
}

// The difference of a counter since its previous reading. A counter that went
// backwards (interface reset, wrap) starts a new baseline instead of giving
// the huge unsigned difference.
uint64_t counter_step(uint64_t& previous, uint64_t current) {
    // For example previous 1000 and current 1500 give 500, and previous becomes 1500; a current of
    // 200 then gives 0, and 200 becomes the baseline.
    uint64_t diff = current > previous ? current - previous : 0;
    previous = current;
    return diff;
}

void path_in(const char* dir, const char* name, char* out, std::size_t size) {
    vs::format_text(out, size, "%s/%s", dir, name);
}

// How much a counter grew since the previous reading; false when it went
// backwards (see counter_step) or grew by more than the link could carry.
bool plausible_growth(uint64_t previous, uint64_t current, long seconds) {
    // Elapsed time is clamped to at least one pass, so a zero or negative gap between readings
    // still allows one pass's worth of growth, and to at most a million passes.
    if (current <= previous) return true;
    if (seconds < kTrafficPassSeconds) seconds = kTrafficPassSeconds;
    if (seconds > kTrafficPassSeconds * 1000000L) seconds = kTrafficPassSeconds * 1000000L;  // no overflow below
    return current - previous <= kMaxLinkBytesPerSecond * static_cast<uint64_t>(seconds);
}

void append_line(const char* path, int number, uint64_t tx, uint64_t rx) {
    // Written as "number-tx,rx", e.g. "3-1200,4500", the form parse_traffic_line reads back.
    char line[80];
    vs::format_text(line, sizeof line, "%d-%llu,%llu\n", number, static_cast<unsigned long long>(tx),
                    static_cast<unsigned long long>(rx));
    write_own_file(path, line, true);
}

// a += b, false (a unchanged) when the sum would wrap.
bool add_checked(uint64_t& a, uint64_t b) {
    if (b > UINT64_MAX - a) return false;
    a += b;
    return true;
}

// Sums the lines numbered 0 to max_number of a history file. A line that
// would wrap a sum is left out.
void fold_file(const char* path, int max_number, uint64_t* tx_sum, uint64_t* rx_sum) {
    *tx_sum = 0;
    *rx_sum = 0;
    // Both sums start at 0; malformed lines and lines numbered above max_number are skipped by
    // fold_traffic_line.
    FileLineReader lines(path, kMaxHistoryFile);
    char line[256];
    while (lines.next_piece(line, sizeof line)) fold_traffic_line(line, max_number, tx_sum, rx_sum);
}

double to_mb(uint64_t bytes) {
    // For example 3145728 bytes give 3072 KB and then 3.0 MB; the division is done in float before
    // widening to double.
    float kb = static_cast<float>(bytes >> 10);
    return static_cast<float>(kb / 1024);
}

bool daemon_bridge_mode() {
    char mode[128] = "";
    return getStr("Device.X_CISCO_COM_DeviceControl.DeviceMode", mode, sizeof mode) == 0 &&
           std::strcmp(mode, "Bridge") == 0;
}

// Runs ifconfig for the interface into its fixed file; true when it ran and
// exited 0.
bool run_ifconfig(const char* ifname) {
    // Reading the offload table makes the kernel fold offloaded flows into the counters.
    cat_to_nothing("/proc/net/nf_conntrack_offload");
    const char* const ifconfig[] = {"ifconfig", ifname, nullptr};
    vs::SpawnIo io;
    io.stdout_path = kIfconfigOutput;
    // Runs without a shell through run_logged, with its output in kIfconfigOutput; any nonzero
    // status counts as failure.
    return telvar::run_logged(ifconfig, io) == 0;
}

TrafficReading daemon_read_counters() {
    TrafficReading r = {false, 0, 0, false, sys_uptime()};
    char state[128];
    read_event_value("current_wan_state", "current_wan_state", state, sizeof state);
    // Any state but "up" leaves wan_up false, which traffic_record treats as no usable reading.
    if (std::strcmp(state, "up") != 0) return r;
    r.wan_up = true;

    char proto[64];
    if (syscfg_get(nullptr, "wan_proto", proto, sizeof proto) != 0 ||
        (std::strcmp(proto, "dhcp") != 0 && std::strcmp(proto, "static") != 0))
        return r;
    // Without a fresh answer of ifconfig there is no reading (an old file, or
    // a zero, would become the baseline of the next difference).
    r.failed = true;
    char ifname[64];
    if (syscfg_get(nullptr, "wan_physical_ifname", ifname, sizeof ifname) != 0 || ifname[0] == '\0') {
        console("WAN interface name unknown: no traffic reading\n");
        return r;
    }
    if (!is_interface_name(ifname)) {
        console("WAN interface name [%s] refused\n", ifname);
        return r;
    }
    char text[8192];
    // All three steps must succeed: ifconfig exits 0, its file is read into 8 KB, and the last "RX
    // bytes:" line yields both counters.
    if (!run_ifconfig(ifname) || !read_file_text(kIfconfigOutput, text, sizeof text) ||
        !parse_ifconfig_bytes(text, &r.rx, &r.tx)) {
        console("ifconfig %s gave no byte counters: no traffic reading\n", ifname);
        return r;
    }
    r.failed = false;
    console("RX bytes : %llu\n", static_cast<unsigned long long>(r.rx));
    console("TX bytes : %llu\n", static_cast<unsigned long long>(r.tx));
    return r;
}

}  // namespace

void connectivity_reset() { std::memset(&g_connectivity, 0, sizeof g_connectivity); }

// The host must pass is_safe_host. cmd is built only for the log line, while the ping runs from
// argv without a shell, sending three IPv4 requests. Returns the status from run_logged, or -1 for
// a refused host or a command too long for cmd.
int check_connection(const char* host) {
    if (host == nullptr || !is_safe_host(host)) {
        console("check_connection: [%s] is no host\n", host != nullptr ? host : "");
        return -1;
    }
    char cmd[320];
    if (!vs::format_text(cmd, sizeof cmd, "ping -4 -c 3 %s 1>/dev/NULL", host)) return -1;
    console("check_connection: [%s]\n", cmd);
    const char* const argv[] = {"ping", "-4", "-c", "3", host, nullptr};
    vs::SpawnIo io;
    io.stdout_path = "/dev/NULL";  // sic: a plain file, as on the router
    return telvar::run_logged(argv, io);
}

void choose_gateway(ParamReader read, char* out, std::size_t size) {
    vs::copy_text(out, size, kNoGateway);
    char mode[8] = "";
    bool dhcp =
        !read("Device.X_CISCO_COM_DeviceControl.WanAddressMode", mode, sizeof mode) || std::strcmp(mode, "DHCP") == 0;
    const char* param =
        dhcp ? "Device.DHCPv4.Client.1.IPRouters" : "Device.X_CISCO_COM_DeviceControl.WanStaticGatewayIP";
    char value[128] = "";
    if (!read(param, value, sizeof value)) return;
    // The router list may name several gateways: the first one is pinged.
    char* first = value;
    while (*first == ' ') ++first;
    first[std::strcspn(first, ", \r\n")] = '\0';
    if (*first != '\0') vs::copy_text(out, size, first);
}

// The two pings are independent. A reference success sets recovery_time even when the gateway then
// fails and sets disconn_time to the same now. A missing gateway counts as a gateway failure
// without any ping.
void connectivity_check_with(ConnectivityRecord& rec, const char* reference_host, PingTest ping, ParamReader read,
                             int64_t now) {
    if (ping(reference_host) != 0) {
        rec.internet_fail_count += 1;
        rec.disconn_time = now;
        console("ping %s, check internet connection fail count = %d\n", reference_host, rec.internet_fail_count);
    } else {
        rec.recovery_time = now;
    }

    char gateway[128];
    choose_gateway(read, gateway, sizeof gateway);
    if (std::strcmp(gateway, kNoGateway) != 0) {
        if (ping(gateway) != 0) {
            rec.gateway_fail_count += 1;
            rec.disconn_time = now;
            console("ping %s, check gateway connection fail count = %d\n", gateway, rec.gateway_fail_count);
        }
    } else {
        rec.gateway_fail_count += 1;
        rec.disconn_time = now;
        console("can not get gateway IP address, check gateway connection fail count = %d\n", rec.gateway_fail_count);
    }
}

int connectivity_check() {
    connectivity_check_with(g_connectivity, kPingHost, check_connection, dm_read,
                            static_cast<int64_t>(std::time(nullptr)));
    return 0;
}

// Accepts "N-tx,rx" followed only by whitespace, with N at most max_number. With max_number 6,
// "4-1200,4500\n" gives tx 1200 and rx 4500, while "7-1,1" and "4-1200" are refused.
bool parse_traffic_line(const char* line, int max_number, uint64_t* tx, uint64_t* rx) {
    uint64_t number = 0;
    const char* p = line;
    if (!parse_u64(p, &number, &p) || number > static_cast<uint64_t>(max_number) || *p != '-') return false;
    if (!parse_u64(p + 1, tx, &p) || *p != ',') return false;
    if (!parse_u64(p + 1, rx, &p)) return false;
    while (*p != '\0')
        if (!std::isspace(static_cast<unsigned char>(*p++))) return false;
    return true;
}

bool fold_traffic_line(const char* line, int max_number, uint64_t* tx_sum, uint64_t* rx_sum) {
    uint64_t tx = 0, rx = 0;
    if (!parse_traffic_line(line, max_number, &tx, &rx)) return false;
    // The sums go through copies, so a line whose tx or rx would wrap changes neither sum.
    uint64_t t = *tx_sum, r = *rx_sum;
    if (!add_checked(t, tx) || !add_checked(r, rx)) return false;
    *tx_sum = t;
    *rx_sum = r;
    return true;
}

// Every line containing "RX bytes:" overwrites both outputs, so the last such line wins. True
// needs both values on that line, as in "RX bytes:1200 ... TX bytes:4500".
bool parse_ifconfig_bytes(const char* text, uint64_t* rx, uint64_t* tx) {
    *rx = 0;
    *tx = 0;
    if (text == nullptr) return false;
    bool whole = false;
    char line[512];
    LineReader lines(text);
    while (lines.next(line, sizeof line)) {
        if (std::strstr(line, "RX bytes:") == nullptr) continue;
        uint64_t r = 0, t = 0;
        bool got_rx = u64_after(line, "RX bytes:", &r);
        bool got_tx = u64_after(line, "TX bytes:", &t);
        *rx = got_rx ? r : 0;
        *tx = got_tx ? t : 0;
        whole = got_rx && got_tx;
    }
    return whole;
}

void traffic_record(TrafficState& st, int& report_ready, const TrafficReading& r, int interval_hours, const char* dir) {
    if (interval_hours < 1) interval_hours = 1;
    char minute_file[256], hour_file[256];
    path_in(dir, kTrafficMinuteName, minute_file, sizeof minute_file);
    path_in(dir, kTrafficHourName, hour_file, sizeof hour_file);

    bool usable = r.wan_up && !r.failed;
    // Growth is checked only once a baseline exists, against the time since the last usable
    // reading; prev_at moves only with usable ones.
    if (usable && st.baseline_taken &&
        (!plausible_growth(st.prev_tx, r.tx, r.at - st.prev_at) ||
         !plausible_growth(st.prev_rx, r.rx, r.at - st.prev_at))) {
        console("WAN counters %llu/%llu beyond what the link carries since %llu/%llu: no traffic reading\n",
                static_cast<unsigned long long>(r.tx), static_cast<unsigned long long>(r.rx),
                static_cast<unsigned long long>(st.prev_tx), static_cast<unsigned long long>(st.prev_rx));
        usable = false;
    }
    uint64_t tx = 0, rx = 0;
    if (usable) {
        st.prev_at = r.at;
        if (st.baseline_taken) {
            tx = counter_step(st.prev_tx, r.tx);
            rx = counter_step(st.prev_rx, r.rx);
            st.minute_index += 1;
        } else {
            // Totals never span a restart: start over from this reading.
            st.hour_count = 0;
            st.minute_index = 0;
            st.prev_tx = r.tx;
            st.prev_rx = r.rx;
            st.baseline_taken = 1;
            // The old files are deleted, and this pass writes "0-0,0" as the first minute line.
            unlink(minute_file);
            unlink(hour_file);
        }
    }
    // An unusable reading still writes a zero line under the unchanged minute_index, so it adds
    // nothing to the sums and does not bring the hour fold closer.
    append_line(minute_file, st.minute_index, tx, rx);

    if (st.minute_index > 5) {
        uint64_t hour_tx = 0, hour_rx = 0;
        fold_file(minute_file, st.minute_index, &hour_tx, &hour_rx);
        unlink(minute_file);
        st.hour_count += 1;
        append_line(hour_file, st.hour_count, hour_tx, hour_rx);
        st.minute_index = 0;
    }

    // With interval_hours 24 the report becomes ready in the pass that writes the 24th hour line
    // (numbered from 1). The totals are the MB sum of that file, and the hour file then starts
    // over.
    if (st.hour_count < interval_hours) {
        report_ready = 0;
    } else {
        report_ready = 1;
        uint64_t day_tx = 0, day_rx = 0;
        fold_file(hour_file, st.hour_count, &day_tx, &day_rx);
        st.uplink_total = to_mb(day_tx);
        st.downlink_total = to_mb(day_rx);
        run_log("one day - tx traffic %.2f MB, rx traffic %.2f MB\n", st.uplink_total, st.downlink_total);
        unlink(hour_file);
        st.hour_count = 0;
    }
    console("min:%d\n", st.minute_index);
}

void traffic_watch_with(TrafficState& st, int& report_ready, const TrafficSource& src, int interval_hours,
                        const char* dir) {
    // Once report_ready is 1, nothing is read or written until it is set back to 0, so the totals
    // stay as computed.
    if (src.bridge_mode() || report_ready == 1) return;
    traffic_record(st, report_ready, src.read_counters(), interval_hours, dir);
}

int traffic_watch() {
    static const TrafficSource kDaemonSource = {daemon_bridge_mode, daemon_read_counters};
    // The history files go only into a folder of ours (a missing one takes none).
    static bool refusal_told = false;
    struct stat st;
    // Refused only when the directory cannot be prepared yet something exists at the path; the
    // refusal is logged once per process.
    if (!prepare_own_directory(kAnalyticsDir, false) && lstat(kAnalyticsDir, &st) == 0) {
        if (!refusal_told) console("%s refused: a link, no directory or not ours\n", kAnalyticsDir);
        refusal_told = true;
        return 0;
    }
    traffic_watch_with(g_traffic, g_traffic_report_ready, kDaemonSource, g_policy.traffic_period_hours, kAnalyticsDir);
    return 0;
}

}  // namespace telvar
