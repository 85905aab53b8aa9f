// SPDX-License-Identifier: MIT
// The routerInfo measurement objects: speed-test output, LAN ports, CPU
// averages, the disconnection event, the cable diagnosis, and the command,
// link and address readers they use.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/commands.h"
#include "base/json_doc.h"
#include "daemon_fixture.h"
#include "report_helpers.h"
#include "reports/internet_disconn_event.h"
#include "reports/router_info_measures.h"
#include "reports/traffic_meter.h"

using vt::printed;

namespace {

// Each test that needs device state takes a newly made dev_info from this, so sums, counts and
// flags set by one case never reach the next.
const auto fresh = vt::fresh_dev_info;

using telvar::dev_info;
using telvar::JsonPtr;
using telvar::SpeedTestResult;

// ---- speed test ----

TEST(SpeedTest, OutputsAndWhatTheyGive) {
    // Each case pairs raw output with the expected return and, only when that return is true, the
    // download, upload and latency figures in that order. In the padded case, leading blanks are
    // skipped and trailing units cut off: "download: 3", "upload: 12kbps" and "latency:  7 ms"
    // give 3, 12 and 7.
    struct Case {
        std::string text;
        bool ok;
        SpeedTestResult r;
    } cases[] = {
        {"serverid: 1\nlatency: 12\nupload: 5500\ndownload: 98765\n", true, {98765, 5500, 12}},
        {"download: 98765\nupload: 5500\nserverid: 77\n", true, {98765, 5500, 0}},  // order does not matter
        {"latency: 12\nupload: 5500\ndownload: 98765\n", false, {}},                // no server: no result
        {"serverid: 1\nlatency: 12\nerror: HostNotFoundException: x\ndownload: 5\n", false, {}},
        {"error: HostNotFoundException\nserverid: 1\n", false, {}},
        {"serverid: 1\n", true, {0, 0, 0}},
        {"", false, {}},
        // Junk numbers give no value; the line with the server id is not a figure.
        {"serverid: 1 latency: 99\nlatency: abc\nupload: -5\ndownload: 99999999999\n", true, {0, 0, 0}},
        {"  serverid:3\n\tlatency:  7 ms\nupload: 12kbps\r\ndownload: 3\r\n", true, {3, 12, 7}},
        {"serverid: 1\nlatency: 5\nlatency: 6\n", true, {0, 0, 6}},  // the last line wins
        // A long line is read in pieces; the figure in its last piece still counts.
        {std::string("serverid: 1\n") + std::string(1000, 'x') + "download: 42\n", true, {42, 0, 0}},
    };
    // In the junk case, "abc", "-5" and the eleven-digit download each leave 0. The "latency: 99"
    // that shares the server line is not read as a latency.
    for (const auto& c : cases) {
        // Starting every figure at -1 makes a field the parser forgets to set fail the check. The
        // case with only a server line expects 0, 0, 0, so the parser must clear all three itself.
        SpeedTestResult r = {-1, -1, -1};
        EXPECT_EQ(c.ok, telvar::parse_speedtest(c.text.c_str(), &r)) << c.text;
        // A failed parse promises nothing about the figures, so they are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(c.r.download, r.download) << c.text;
        EXPECT_EQ(c.r.upload, r.upload) << c.text;
        EXPECT_EQ(c.r.latency, r.latency) << c.text;
    }
    // The string is built with an explicit length of 16 so the four raw bytes follow the server
    // line. None of them is NUL, so c_str() hands the parser all 16.
    std::string binary("serverid: 1\n\x01\x02\xff\xfe", 16);
    // Bytes that are not text do not undo a found server line. A null result pointer is accepted
    // when only the verdict is wanted.
    EXPECT_TRUE(telvar::parse_speedtest(binary.c_str(), nullptr));
}

TEST(SpeedTest, ResultObjectInSinglePrecision) {
    // Speeds go in as whole units and come out divided by 1000 in float. 98765 gives 98.765f,
    // which is stored as about 98.76499939 and so prints as 98.76, not 98.77.
    JsonPtr obj(telvar::internet_bandwidth_object({98765, 5500, 12}, "2026-12-12 05:29:39"));
    ASSERT_TRUE(obj);
    // The item holds the float quotient widened to double, so a comparison with the double 98.765
    // would fail.
    EXPECT_EQ(static_cast<double>(98765.0f / 1000.0f), cJSON_GetObjectItem(obj.get(), "downloadSpeed")->valuedouble);
    EXPECT_EQ(static_cast<double>(5.5f), cJSON_GetObjectItem(obj.get(), "uploadSpeed")->valuedouble);
    // Whole values print without decimals and others with two, as averagePing 12 beside
    // uploadSpeed 5.50 shows.
    EXPECT_EQ(R"({"downloadSpeed":98.76,"uploadSpeed":5.50,"averagePing":12,"lastTestTime":"2026-12-12 05:29:39"})",
              printed(obj.get()));
    // With a null time, lastTestTime is left out entirely, and 1000 and 2000 become 1 and 2.
    JsonPtr no_time(telvar::internet_bandwidth_object({1000, 2000, 3}, nullptr));
    EXPECT_EQ(R"({"downloadSpeed":1,"uploadSpeed":2,"averagePing":3})", printed(no_time.get()));
}

TEST(SpeedTest, NoWanAddressNoTest) {
    struct Case {
        const char* v4;
        const char* v6;
        bool missing;
    } cases[] = {
        {"0.0.0.0", "::", true},
        {"", "", true},
        {"0.0", ":", true},
        {"10.0.0.2", "::", false},
        {"0.0.0.0", "2001:db8::1", false},
        {"0.0.0.0.", "::", false},
        {"0.0.0.0", ":::", false},
    };
    // The result is missing only when neither address is usable, so one real address of either
    // family is enough. The short forms "0.0" and ":" count as no address, while "0.0.0.0." and
    // ":::" do not.
    for (const auto& c : cases) EXPECT_EQ(c.missing, telvar::wan_address_missing(c.v4, c.v6)) << c.v4 << " " << c.v6;
}

// ---- LAN ports ----

TEST(LanPort, LinkTimeFilesGiveThePortsInUse) {
    vt::TempDir dir;
    // Each lanN_time file holds the link time of port N, and port 5 has no file at all.
    vt::write_file(dir.file("lan0_time"), "1234\n");
    vt::write_file(dir.file("lan7_time"), "5");
    vt::write_file(dir.file("lan1_time"), "0\n");
    vt::write_file(dir.file("lan2_time"), "-40\n");
    vt::write_file(dir.file("lan4_time"), "99\n");  // not one of the counted ports
    vt::write_file(dir.file("lan3_time"), "");
    struct Case {
        int port;
        const char* state;
    } cases[] = {{0, "Link Up"},   {1, "Link Down"}, {2, "Link Down"},
                 {3, "Link Down"}, {7, "Link Up"},   {5, "Link Down"}};
    // A port is up only when its file parses to a positive number. Zero, -40, an empty file and a
    // missing file all read as down.
    for (const auto& c : cases) EXPECT_STREQ(c.state, telvar::link_state_with(dir.path().c_str(), c.port)) << c.port;
    // Only ports 0 and 7 are up among the counted ports, giving 2 of 5. lan4's positive time adds
    // nothing.
    JsonPtr obj(telvar::lan_port_object(dir.path().c_str()));
    EXPECT_EQ(R"({"lanPortUsed":2,"totalLanPort":5})", printed(obj.get()));

    // Text that is no number and a value too large to parse both read as down, so rewriting ports
    // 3 and 1 leaves the count at 2.
    vt::write_file(dir.file("lan3_time"), "abc\n");
    vt::write_file(dir.file("lan1_time"), "99999999999999999999\n");
    EXPECT_EQ(2, telvar::lan_ports_up(dir.path().c_str()));
}

// ---- CPU averages ----

struct Cores {
    // Each core's average is sum divided by count, but only cores whose present flag is set are
    // reported. high feeds highCpuTime.
    double sum[4];
    double count[4];
    int present[4];
    int high;
};

// Copies the four cores' sums, counts and present flags, and the high-load count, into a new
// dev_info.
std::unique_ptr<dev_info> with_cores(const Cores& c) {
    auto d = fresh();
    for (int n = 0; n < 4; ++n) {
        d->core_usage_sum[n] = c.sum[n];
        d->core_usage_count[n] = c.count[n];
        d->core_present[n] = c.present[n];
    }
    d->high_cpu_count = c.high;
    return d;
}

TEST(CpuAverages, PerCoreAveragesOfThePresentCores) {
    struct Case {
        Cores cores;
        const char* json;
    } cases[] = {
        {{{80, 40, 0, 0}, {2, 2, 0, 0}, {1, 1, 0, 0}, 3},
         R"({"cpuAveAll":30,"totalCoreNumber":2,"cpuAveByCores":[40,20],"highCpuTime":30})"},
        // Cores 0 and 2: the array holds the first two averages, core 1's being 0.
        {{{40, 0, 60, 0}, {1, 0, 1, 0}, {1, 0, 1, 0}, 0},
         R"({"cpuAveAll":50,"totalCoreNumber":2,"cpuAveByCores":[40,0],"highCpuTime":0})"},
        {{{10, 20, 30, 40}, {1, 1, 1, 1}, {1, 1, 1, 1}, 1},
         R"({"cpuAveAll":25,"totalCoreNumber":4,"cpuAveByCores":[10,20,30,40],"highCpuTime":10})"},
        // No core sampled: 0, not a division by zero.
        {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
         R"({"cpuAveAll":0,"totalCoreNumber":0,"cpuAveByCores":[],"highCpuTime":0})"},
        {{{50, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}, 0},
         R"({"cpuAveAll":0,"totalCoreNumber":0,"cpuAveByCores":[],"highCpuTime":0})"},
        // A sum without a count is no average.
        {{{50, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, 0},
         R"({"cpuAveAll":0,"totalCoreNumber":1,"cpuAveByCores":[0],"highCpuTime":0})"},
        {{{10, 0, 0, 0}, {3, 0, 0, 0}, {1, 0, 0, 0}, 0},
         R"({"cpuAveAll":3.33,"totalCoreNumber":1,"cpuAveByCores":[3.33],"highCpuTime":0})"},
    };
    // In the first case, cores 0 and 1 average 80/2=40 and 40/2=20, cpuAveAll is their mean 30,
    // and a high count of 3 gives highCpuTime 30, ten per count. In the second, cpuAveAll averages
    // cores 0 and 2 to 50, but the array takes the first totalCoreNumber slots by index, so it
    // shows core 1's 0 and drops core 2's 60. A core with samples but no present flag is not
    // counted, and 10/3 prints as 3.33.
    for (const auto& c : cases) {
        auto d = with_cores(c.cores);
        JsonPtr obj(telvar::build_cpu_ave_utilizations(d.get()));
        EXPECT_EQ(c.json, printed(obj.get()));
    }
}

TEST(CpuAverages, ReportResetsTheAccumulatorsButNotPresence) {
    // Building the report consumes the samples. Sums, counts and the high count go back to 0 while
    // the present flags stay, so the second report still lists two cores, with averages of 0.
    auto d = with_cores({{80, 40, 0, 0}, {2, 2, 0, 0}, {1, 1, 0, 0}, 3});
    JsonPtr first(telvar::build_cpu_ave_utilizations(d.get()));
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(0, d->core_usage_sum[n]);
        EXPECT_EQ(0, d->core_usage_count[n]);
    }
    EXPECT_EQ(1, d->core_present[0]);
    EXPECT_EQ(0, d->high_cpu_count);
    JsonPtr second(telvar::build_cpu_ave_utilizations(d.get()));
    EXPECT_EQ(R"({"cpuAveAll":0,"totalCoreNumber":2,"cpuAveByCores":[0,0],"highCpuTime":0})", printed(second.get()));
}

// ---- disconnection event ----

TEST(DisconnectEvent, ReasonsAndStamps) {
    // rec holds the internet and gateway failure counts, then the disconnection and recovery
    // stamps. mode is the configuration name to print, stop is the traffic-meter state and has_ip
    // picks the no-IP reason.
    struct Case {
        telvar::ConnectivityRecord rec;
        const char* mode;
        int stop;
        bool has_ip;
        const char* json;
    } cases[] = {
        {{2, 1, 5000, 4000},
         "DHCP",
         0,
         true,
         R"({"disconnTimeStamp":5000,"recoveredTimeStamp":4000,"internetDisconnDuration":20,"gwDisconnDuration":10,)"
         R"("internetConfig":"DHCP","InternetDisconnReason":"ISP gateway no response"})"},
        // No failures: the stamps are 0 whatever is stored.
        {{0, 0, 5000, 4000},
         "Static",
         0,
         true,
         R"({"disconnTimeStamp":0,"recoveredTimeStamp":0,"internetDisconnDuration":0,"gwDisconnDuration":0,)"
         R"("internetConfig":"Static","InternetDisconnReason":"NA"})"},
        {{0, 3, 5000, 0},
         nullptr,
         1,
         false,
         R"({"disconnTimeStamp":5000,"recoveredTimeStamp":0,"internetDisconnDuration":0,"gwDisconnDuration":30,)"
         R"("internetConfig":"DHCP","InternetDisconnReason":"Reach traffic meter limitation"})"},
        {{0, 0, 0, 0},
         "",
         -2,
         true,
         R"({"disconnTimeStamp":0,"recoveredTimeStamp":0,"internetDisconnDuration":0,"gwDisconnDuration":0,)"
         R"("internetConfig":"Static","InternetDisconnReason":"Reach traffic meter limitation"})"},
        {{0, 0, 0, 0},
         "DHCP",
         0,
         false,
         R"({"disconnTimeStamp":0,"recoveredTimeStamp":0,"internetDisconnDuration":0,"gwDisconnDuration":0,)"
         R"("internetConfig":"DHCP","InternetDisconnReason":"EROUTER0 no IP"})"},
        {{1, 0, 7, 8},
         "DHCP",
         0,
         false,
         R"({"disconnTimeStamp":7,"recoveredTimeStamp":8,"internetDisconnDuration":10,"gwDisconnDuration":0,)"
         R"("internetConfig":"DHCP","InternetDisconnReason":"EROUTER0 no IP"})"},
        // Past 2038-01-19 03:14:07 and in 2100 the stamps keep their value.
        {{1, 0, 2147483648LL, 4102444800LL},
         "DHCP",
         0,
         true,
         R"({"disconnTimeStamp":2147483648,"recoveredTimeStamp":4102444800,"internetDisconnDuration":10,)"
         R"("gwDisconnDuration":0,"internetConfig":"DHCP","InternetDisconnReason":"ISP gateway no response"})"},
    };
    // Each duration is ten times its failure count, so 2 and 1 give 20 and 10. The reason is
    // chosen in order: any nonzero stop, even -2, gives the traffic-meter reason; then a false
    // has_ip gives the no-IP reason even with no failures; then any failure gives the gateway
    // reason; otherwise NA. Stamps are zeroed only when both counts are 0, so a gateway count of 3
    // keeps 5000. A null mode prints DHCP while an empty one prints Static. 2147483648 and
    // 4102444800, beyond the 32-bit signed range, print whole.
    for (const auto& c : cases) {
        JsonPtr obj(telvar::internet_disconn_event_object(c.rec, c.mode, c.stop, c.has_ip));
        EXPECT_EQ(c.json, printed(obj.get()));
    }
}

TEST(ConnectivityObjects, DurationsAndTrafficTotalsAsStored) {
    // The connectivity and traffic figures are globals, so resetting before and after keeps them
    // out of other tests.
    vt::reset_daemon_state();
    telvar::g_connectivity = {3, 0, 100, 200};
    JsonPtr conn(telvar::build_internet_conn_info());
    // Three internet failures give 30, as in the event object. The stored stamps 100 and 200 do
    // not appear in this object.
    EXPECT_EQ(R"({"internetDisconnDuration":30,"gwDisconnDuration":0})", printed(conn.get()));
    telvar::connectivity_reset();

    telvar::g_traffic.uplink_total = 60;
    telvar::g_traffic.downlink_total = 126.5;
    // With no source, the traffic object prints the stored totals: 60 as a whole number and 126.5
    // as 126.50.
    JsonPtr traffic(telvar::build_traffic_meter(nullptr, 0));
    EXPECT_EQ(R"({"Uplink":60,"Downlink":126.50})", printed(traffic.get()));
    vt::reset_daemon_state();
}

// ---- cable diagnosis ----

TEST(CableDiagnostic, StatusAndFiguresFromTheDaemonsValues) {
    telvar::CableDiagValues good;
    // Zeroing the struct first makes every field not copied below an empty string.
    std::memset(&good, 0, sizeof good);
    std::strcpy(good.ds_power, "0");
    std::strcpy(good.ds_snr, "0");
    std::strcpy(good.us_power, "0");
    std::strcpy(good.ds_partial, "0");
    std::strcpy(good.us_partial, "0");
    std::strcpy(good.ds_channels, "32");
    std::strcpy(good.ds_ofdm_channels, "2");
    std::strcpy(good.us_channels, "8");
    std::strcpy(good.us_ofdma_channels, "1");
    std::strcpy(good.ds_power_worst, "-3.5");
    std::strcpy(good.ds_snr_worst, "38.25");
    std::strcpy(good.us_power_worst, "45");
    // The status is good because every power, SNR and partial-service field reads 0. The figures
    // come from the channel counts and the three worst values, printed as numbers.
    JsonPtr obj(telvar::cable_diagnostic_object(4, 1, good));
    EXPECT_EQ(R"({"triggerCountByGui":4,"triggerCountByApp":1,"diagnosticStatus":"good","dsInfo":32,"dsInfoOFDM":2,)"
              R"("dsPartialService":"false","dsPower":-3.50,"dsSnr":38.25,"usInfo":8,"usInfoOFDMA":1,)"
              R"("usPartialService":"false","usPower":45})",
              printed(obj.get()));

    using V = telvar::CableDiagValues;
    const struct {
        // Each case picks one field through a captureless lambda, which converts to a plain
        // function pointer, and gives the text to write there.
        char* (*pick)(V&);
        const char* value;
        const char* status;
    } cases[] = {
        {[](V& v) { return v.ds_power; }, "1", "poor"},   {[](V& v) { return v.ds_snr; }, "-2", "poor"},
        {[](V& v) { return v.us_power; }, "7", "poor"},   {[](V& v) { return v.ds_partial; }, "1", "poor"},
        {[](V& v) { return v.us_partial; }, "3", "poor"}, {[](V& v) { return v.ds_power; }, "0.9", "good"},
        {[](V& v) { return v.ds_power; }, "abc", "good"}, {[](V& v) { return v.ds_power; }, "", "good"},
    };
    for (const auto& c : cases) {
        V v = good;
        // Starting each case from a copy of good changes only the picked field. Any of these
        // fields reading as a nonzero number, including -2, makes the line poor, while "0.9",
        // "abc" and an empty string read as 0 and keep it good.
        std::strcpy(c.pick(v), c.value);
        JsonPtr o(telvar::cable_diagnostic_object(0, 0, v));
        EXPECT_STREQ(c.status, cJSON_GetObjectItem(o.get(), "diagnosticStatus")->valuestring) << c.value;
    }
    V partial = good;
    std::strcpy(partial.us_partial, "1");
    JsonPtr p(telvar::cable_diagnostic_object(0, 0, partial));
    // A partial-service value of "1" prints as the string "true", not a JSON boolean, and the
    // other flag stays "false".
    EXPECT_STREQ("true", cJSON_GetObjectItem(p.get(), "usPartialService")->valuestring);
    EXPECT_STREQ("false", cJSON_GetObjectItem(p.get(), "dsPartialService")->valuestring);
}

TEST(CableDiagnostic, UnreachableEventServerGivesTheDefaults) {
    telvar::CableDiagValues none;
    std::memset(&none, 0, sizeof none);
    std::strcpy(none.ds_power_worst, "inf");  // never a number the document cannot print
    // With every field empty, the counts and figures print as 0 and the status is good, and a
    // worst power of "inf" also prints as 0.
    JsonPtr obj(telvar::cable_diagnostic_object(0, 0, none));
    EXPECT_EQ(R"({"triggerCountByGui":0,"triggerCountByApp":0,"diagnosticStatus":"good","dsInfo":0,"dsInfoOFDM":0,)"
              R"("dsPartialService":"false","dsPower":0,"dsSnr":0,"usInfo":0,"usInfoOFDMA":0,)"
              R"("usPartialService":"false","usPower":0})",
              printed(obj.get()));
}

// ---- interface address ----

TEST(InterfaceAddress, ExactNameAndRoomForTheAddress) {
    // The 46-byte buffer has room for any address text. The 16- and 15-byte buffers then probe the
    // least room the function accepts.
    char buf[46];
    if (telvar::interface_ipv4_address("lo", buf, sizeof buf) == 0) GTEST_SKIP() << "no IPv4 loopback";
    EXPECT_STREQ("127.0.0.1", buf);
    char exact[16];
    EXPECT_EQ(1, telvar::interface_ipv4_address("lo", exact, sizeof exact));
    char small[15];
    EXPECT_EQ(0, telvar::interface_ipv4_address("lo", small, sizeof small));
    // The name must match exactly: neither the prefix "l" nor the longer "lo0" finds the loopback.
    EXPECT_EQ(0, telvar::interface_ipv4_address("l", buf, sizeof buf));
    EXPECT_EQ(0, telvar::interface_ipv4_address("lo0", buf, sizeof buf));
    EXPECT_EQ(0, telvar::interface_ipv4_address("no-such-if9", buf, sizeof buf));
}

}  // namespace
