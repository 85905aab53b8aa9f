// SPDX-License-Identifier: MIT
#include "reports/router_info_measures.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string>
#include <unistd.h>

#include <vantorshared.h>

#include "base/commands.h"
#include "base/json_doc.h"
#include "base/log.h"
#include "base/own_files.h"
#include "base/service_notify.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "process_names.h"
#include "raii.h"
#include "reports/date_text.h"
#include "sampling/event_values.h"
#include "syscfg.h"

namespace telvar {

namespace {

// Builds the measurement objects of routerInfo: connectivity loss, speed test bandwidth, LAN link
// count, per-core CPU averages and cable modem diagnostics, plus a lookup of an interface's IPv4
// address. Each build_* function gathers its inputs from global counters, event values, the store,
// files or an external program, then hands them to an *_object or parse function. Several builders
// have side effects. The bandwidth builder kills and starts ookla_ra and can block for minutes.
// The cable diagnostic signals cm_diag and sleeps. The CPU builder resets dev_info's accumulators.
constexpr const char* kSpeedTestOutput = "/tmp/speedtest_ra";
constexpr const char* kSpeedTestConfigArg = "--configurl=http://" TELVAR_SPEEDTEST_HOST "/api/embed/trial/config";
// 37 waits of 5 seconds allow about 185 seconds before the speed test is killed.
constexpr int kSpeedTestWaits = 37;  // of 5 seconds each
constexpr unsigned kSpeedTestPollSeconds = 5;
constexpr unsigned kCableDiagSettleSeconds = 7;
constexpr std::size_t kMaxToolOutput = 1024 * 1024;
constexpr const char* kLinkTimeDir = "/var";
// Port numbers of the link-time files read by link_state_with; the reported total is the fixed
// kTotalLanPorts.
constexpr int kLanPorts[] = {0, 1, 2, 3, 7};
constexpr int kTotalLanPorts = 5;

// An empty text is a prefix of anything, so wan_address_missing treats an empty address as
// missing; "0.0" also counts as missing.
bool is_prefix_of(const char* text, const char* whole) {
    std::size_t n = std::strlen(text);
    return n <= std::strlen(whole) && std::strncmp(text, whole, n) == 0;
}

int store_count(const char* key) {
    char buf[32];
    // Returns 0 when the store has no value.
    if (syscfg_get(nullptr, key, buf, sizeof buf) != 0) return 0;
    return leading_int(buf);
}

// Starts the speed test and waits for it; false when it had to be killed.
bool run_speed_test() {
    vs::killall("ookla_ra", SIGKILL);
    // Any earlier run is killed and its output removed, so a stale result is never parsed.
    unlink(kSpeedTestOutput);
    // Started without a shell and watched by its pid: polling for it by name
    // right after a shell put it in the background could miss it.
    vs::SpawnIo io;
    io.stdout_path = kSpeedTestOutput;
    io.stderr_too = true;
    const char* const test[] = {"ookla_ra", kSpeedTestConfigArg, nullptr};
    pid_t pid = start_logged(test, io);
    // The output file was just removed, so the caller's read fails and no bandwidth object is
    // built.
    if (pid < 0) return true;  // nothing ran: its output has no result
    for (int waits = 0;; ++waits) {
        if (vs::program_ended(pid)) return true;
        if (waits == kSpeedTestWaits) {
            // The test is ended by pid and then also by name, in case other copies remain.
            vs::end_program(pid);
            vs::killall("ookla_ra", SIGKILL);
            return false;
        }
        // Up to three minutes: still alive, not hung.
        notify_watchdog();
        sleep(kSpeedTestPollSeconds);
    }
}

void add_number(cJSON* obj, const char* key, double v) { cJSON_AddNumberToObject(obj, key, v); }

}  // namespace

cJSON* build_internet_conn_info() {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    // Each failure count contributes 10 to its duration.
    add_number(obj.get(), "internetDisconnDuration", g_connectivity.internet_fail_count * 10.0);
    add_number(obj.get(), "gwDisconnDuration", g_connectivity.gateway_fail_count * 10.0);
    return obj.release();
}

bool parse_speedtest(const char* text, SpeedTestResult* out) {
    SpeedTestResult r = {0, 0, 0};
    bool valid = false;
    if (text == nullptr) return false;
    char line[256];
    LineReader lines(text);
    while (lines.next_piece(line, sizeof line)) {
        // A HostNotFoundException line anywhere rejects the whole output. Otherwise the result is
        // valid only if a "serverid:" line appears.
        if (std::strstr(line, "HostNotFoundException") != nullptr) return false;
        // Each line is matched against at most one key, in this order. Values never found stay 0.
        if (std::strstr(line, "serverid:") != nullptr) valid = true;
        else if (std::strstr(line, "latency:") != nullptr) int_after(line, "latency:", &r.latency);
        else if (std::strstr(line, "upload:") != nullptr) int_after(line, "upload:", &r.upload);
        else if (std::strstr(line, "download:") != nullptr) int_after(line, "download:", &r.download);
    }
    // out is written only for a valid result.
    if (valid && out != nullptr) *out = r;
    return valid;
}

bool wan_address_missing(const char* ipv4, const char* ipv6) {
    return is_prefix_of(ipv4 != nullptr ? ipv4 : "", "0.0.0.0") && is_prefix_of(ipv6 != nullptr ? ipv6 : "", "::");
}

cJSON* internet_bandwidth_object(const SpeedTestResult& r, const char* test_time) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    // For example, a download of 95000 is reported as 95.
    add_number(obj.get(), "downloadSpeed", static_cast<float>(r.download) / 1000.0f);
    add_number(obj.get(), "uploadSpeed", static_cast<float>(r.upload) / 1000.0f);
    add_number(obj.get(), "averagePing", r.latency);
    if (test_time != nullptr) cJSON_AddStringToObject(obj.get(), "lastTestTime", test_time);
    return obj.release();
}

cJSON* build_internet_bandwidth(dev_info*) {
    // These defaults count as missing, so with no event session no speed test is run.
    char ipv4[16] = "0.0.0.0";
    char ipv6[64] = "::";
    {
        EventSession s("current_wan_ipaddr");
        if (s.handle() > 0) {
            char v4[16], v6[64];
            if (s.get("current_wan_ipaddr", v4, sizeof v4)) vs::copy_text(ipv4, v4);
            if (s.get("wan6_ipaddr", v6, sizeof v6)) vs::copy_text(ipv6, v6);
        }
    }
    // Without a WAN address, no speed test is run and internetBandwidth is left out.
    if (wan_address_missing(ipv4, ipv6)) return nullptr;
    if (!run_speed_test()) return nullptr;

    std::string output;
    SpeedTestResult r;
    if (!read_file_capped(kSpeedTestOutput, output, kMaxToolOutput) || !parse_speedtest(output.c_str(), &r))
        return nullptr;

    // The text "TZ=GMT`syscfg get time_offset` echo `date +%F` `date +%T`"
    // gives: the zone assignment reaches only echo, so the dates are those of
    // the process time zone.
    char when[256];
    bool have_time = shell_date_time(when, sizeof when);
    // When the date cannot be read, lastTestTime is left out and the rest is still reported.
    return internet_bandwidth_object(r, have_time ? when : nullptr);
}

const char* link_state_with(const char* dir, int port) {
    char path[256];
    char text[64];
    // A path that does not fit, or an unreadable file, counts as "Link Down".
    if (!vs::format_text(path, sizeof path, "%s/lan%d_time", dir, port)) return "Link Down";
    if (!read_file_text(path, text, sizeof text)) return "Link Down";
    text[std::strcspn(text, "\n")] = '\0';
    // The file's first line is read as a number; any value above 0 means the link is up.
    return leading_int(text) > 0 ? "Link Up" : "Link Down";
}

int lan_ports_up(const char* dir) {
    int up = 0;
    for (int port : kLanPorts)
        if (std::strcmp(link_state_with(dir, port), "Link Up") == 0) ++up;
    return up;
}

cJSON* lan_port_object(const char* dir) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    add_number(obj.get(), "lanPortUsed", lan_ports_up(dir));
    add_number(obj.get(), "totalLanPort", kTotalLanPorts);
    return obj.release();
}

cJSON* build_lan_port() { return lan_port_object(kLinkTimeDir); }

cJSON* build_cpu_ave_utilizations(dev_info* info) {
    JsonPtr obj(cJSON_CreateObject());
    JsonPtr cores(cJSON_CreateArray());
    if (!obj || !cores) return nullptr;

    float average[4];
    int total = 0;
    for (int n = 0; n < 4; ++n) {
        double sum = info->core_usage_sum[n];
        double count = info->core_usage_count[n];
        // A core with no samples, or a zero sum, averages 0.
        average[n] = sum > 0 && count > 0 ? static_cast<float>(sum / count) : 0.0f;
        // total counts cores marked present, not cores that were sampled.
        if (info->core_present[n] != 0) ++total;
    }
    // No core sampled: no average rather than a division by zero.
    float all = total > 0 ? (average[0] + average[1] + average[2] + average[3]) / total : 0.0f;
    for (int n = 0; n < 4; ++n) {
        // The sums restart after each report, so each average covers one reporting period.
        info->core_usage_sum[n] = 0;
        info->core_usage_count[n] = 0;
    }
    trace(" cpu_ave_all = %f, cpu0_ave = %f, cpu1_ave = %f, cpu2_ave = %f, cpu3_ave = %f,cpu_usage_count_all=%d\n", all,
          average[0], average[1], average[2], average[3], total);

    add_number(obj.get(), "cpuAveAll", all);
    add_number(obj.get(), "totalCoreNumber", total);
    // The array lists the first total averages, those of cores 0 to total-1.
    for (int n = 0; n < total; ++n) {
        cJSON* v = cJSON_CreateNumber(average[n]);
        // An element the array refuses is deleted here to avoid a leak.
        if (v != nullptr && !cJSON_AddItemToArray(cores.get(), v)) cJSON_Delete(v);
    }
    // If the array cannot be added, it stays owned by cores and is freed on return.
    if (cJSON_AddItemToObject(obj.get(), "cpuAveByCores", cores.get())) cores.release();
    add_number(obj.get(), "highCpuTime", info->high_cpu_count * 10.0);
    info->high_cpu_count = 0;
    return obj.release();
}

cJSON* cable_diagnostic_object(int gui_count, int app_count, const CableDiagValues& v) {
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) return nullptr;
    // Any of the five non-zero flags marks the diagnosis as poor.
    bool poor = leading_int(v.ds_power) != 0 || leading_int(v.ds_snr) != 0 || leading_int(v.us_power) != 0 ||
                leading_int(v.ds_partial) != 0 || leading_int(v.us_partial) != 0;
    cJSON* o = obj.get();
    add_number(o, "triggerCountByGui", gui_count);
    add_number(o, "triggerCountByApp", app_count);
    cJSON_AddStringToObject(o, "diagnosticStatus", poor ? "poor" : "good");
    add_number(o, "dsInfo", leading_int(v.ds_channels));
    add_number(o, "dsInfoOFDM", leading_int(v.ds_ofdm_channels));
    cJSON_AddStringToObject(o, "dsPartialService", leading_int(v.ds_partial) != 0 ? "true" : "false");
    add_number(o, "dsPower", leading_double(v.ds_power_worst));
    add_number(o, "dsSnr", leading_double(v.ds_snr_worst));
    add_number(o, "usInfo", leading_int(v.us_channels));
    add_number(o, "usInfoOFDMA", leading_int(v.us_ofdma_channels));
    cJSON_AddStringToObject(o, "usPartialService", leading_int(v.us_partial) != 0 ? "true" : "false");
    add_number(o, "usPower", leading_double(v.us_power_worst));
    return obj.release();
}

cJSON* build_cable_diagnostic(dev_info*) {
    int gui = store_count("cmdiag_triggerCountGui");
    int app = store_count("cmdiag_triggerCountApp");
    CableDiagValues v;
    // Zeroed so that values not read are empty strings when parsed.
    std::memset(&v, 0, sizeof v);
    EventSession s("cmdiag_dsPower");
    // Without an event session, the object is built from the empty values.
    if (s.handle() >= 0) {
        // The diagnostics daemon refreshes its values on this signal.
        vs::killall("cm_diag", SIGUSR1);
        // Waits for cm_diag to refresh its values before reading them.
        sleep(kCableDiagSettleSeconds);
        s.get("cmdiag_dsPower", v.ds_power, sizeof v.ds_power);
        s.get("cmdiag_dsSNR", v.ds_snr, sizeof v.ds_snr);
        s.get("cmdiag_usPower", v.us_power, sizeof v.us_power);
        s.get("cmdiag_dsPartial", v.ds_partial, sizeof v.ds_partial);
        s.get("cmdiag_usPartial", v.us_partial, sizeof v.us_partial);
        s.get("cmdiag_dsChannelNum", v.ds_channels, sizeof v.ds_channels);
        s.get("cmdiag_dsOfdmChannelNum", v.ds_ofdm_channels, sizeof v.ds_ofdm_channels);
        s.get("cmdiag_usChannelNum", v.us_channels, sizeof v.us_channels);
        s.get("cmdiag_usOfdmaChannelNum", v.us_ofdma_channels, sizeof v.us_ofdma_channels);
        s.get("cmdiag_dsPowerWorst", v.ds_power_worst, sizeof v.ds_power_worst);
        s.get("cmdiag_dsSNRWorst", v.ds_snr_worst, sizeof v.ds_snr_worst);
        s.get("cmdiag_usPowerWorst", v.us_power_worst, sizeof v.us_power_worst);
    }
    return cable_diagnostic_object(gui, app, v);
}

int interface_ipv4_address(const char* ifname, char* buf, std::size_t size) {
    // buf must hold at least INET_ADDRSTRLEN bytes. The result is 1 for the first IPv4 address of
    // ifname and 0 otherwise.
    if (ifname == nullptr || buf == nullptr || size < INET_ADDRSTRLEN) return 0;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int found = 0;
    for (struct ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr) continue;
        if (std::strcmp(a->ifa_name, ifname) != 0) continue;
        const auto* in = reinterpret_cast<const struct sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buf, static_cast<socklen_t>(size)) != nullptr) found = 1;
    }
    // Reached on every path after getifaddrs succeeds, so the list is always freed.
    freeifaddrs(list);
    return found;
}

}  // namespace telvar
