// SPDX-License-Identifier: MIT
// Connectivity check and traffic watch: the gateway choice, the failure
// record, the ifconfig parser and the minute, hour and period folds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "sampling/connectivity.h"

namespace {

using telvar::ConnectivityRecord;
using telvar::TrafficReading;
using telvar::TrafficState;

// ---- gateway choice and the check ----

std::map<std::string, std::string> g_params;  // parameters the fake data model can read
std::map<std::string, int> g_ping_results;    // hosts the fake ping knows; others fail
std::vector<std::string> g_pinged;

bool fake_read(const char* name, char* out, int size) {
    auto it = g_params.find(name);
    if (it == g_params.end()) return false;
    snprintf(out, static_cast<std::size_t>(size), "%s", it->second.c_str());
    return true;
}

int fake_ping(const char* host) {
    g_pinged.push_back(host);
    auto it = g_ping_results.find(host);
    return it == g_ping_results.end() ? 1 : it->second;
}

const char* const kMode = "Device.X_CISCO_COM_DeviceControl.WanAddressMode";
const char* const kRouters = "Device.DHCPv4.Client.1.IPRouters";
const char* const kStatic = "Device.X_CISCO_COM_DeviceControl.WanStaticGatewayIP";

TEST(Gateway, ChosenByTheWanAddressMode) {
    struct Case {
        std::map<std::string, std::string> params;
        const char* gateway;
    } cases[] = {
        {{{kMode, "DHCP"}, {kRouters, "10.0.0.1"}, {kStatic, "192.0.2.1"}}, "10.0.0.1"},
        {{{kRouters, "10.0.0.1"}, {kStatic, "192.0.2.1"}}, "10.0.0.1"},  // mode unreadable
        {{{kMode, "Static"}, {kRouters, "10.0.0.1"}, {kStatic, "192.0.2.1"}}, "192.0.2.1"},
        {{{kMode, "dhcp"}, {kRouters, "10.0.0.1"}, {kStatic, "192.0.2.1"}}, "192.0.2.1"},  // exact comparison
        {{{kMode, "DHCP"}, {kStatic, "192.0.2.1"}}, "0.0.0.0"},                            // list unreadable
        {{{kMode, "Static"}, {kRouters, "10.0.0.1"}}, "0.0.0.0"},
        {{{kMode, "DHCP"}, {kRouters, ""}}, "0.0.0.0"},
        {{{kMode, "DHCP"}, {kRouters, "10.0.0.1,10.0.0.2"}}, "10.0.0.1"},  // the first of several routers
        {{{kMode, "DHCP"}, {kRouters, " 10.0.0.9 "}}, "10.0.0.9"},
    };
    for (const auto& c : cases) {
        g_params = c.params;
        char gw[64];
        telvar::choose_gateway(fake_read, gw, sizeof gw);
        EXPECT_STREQ(c.gateway, gw);
    }
}

TEST(ConnectivityCheck, CountsFailuresAndStampsTheirTimes) {
    ConnectivityRecord rec = {0, 0, 0, 0};
    g_params = {{kMode, "DHCP"}, {kRouters, "10.0.0.1"}};
    g_ping_results = {{"ref.example", 0}, {"10.0.0.1", 0}};
    g_pinged.clear();
    testing::internal::CaptureStdout();
    telvar::connectivity_check_with(rec, "ref.example", fake_ping, fake_read, 1000);
    EXPECT_EQ((std::vector<std::string>{"ref.example", "10.0.0.1"}), g_pinged);
    EXPECT_EQ(0, rec.internet_fail_count);
    EXPECT_EQ(0, rec.gateway_fail_count);
    EXPECT_EQ(0, rec.disconn_time);
    EXPECT_EQ(1000, rec.recovery_time);

    g_ping_results = {{"10.0.0.1", 2}};  // neither answers
    telvar::connectivity_check_with(rec, "ref.example", fake_ping, fake_read, 1600);
    EXPECT_EQ(1, rec.internet_fail_count);
    EXPECT_EQ(1, rec.gateway_fail_count);
    EXPECT_EQ(1600, rec.disconn_time);
    EXPECT_EQ(1000, rec.recovery_time);

    // The gateway cannot be known: counted without a ping.
    g_params.clear();
    g_ping_results = {{"ref.example", 0}};
    g_pinged.clear();
    telvar::connectivity_check_with(rec, "ref.example", fake_ping, fake_read, 2200);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<std::string>{"ref.example"}), g_pinged);
    EXPECT_EQ(1, rec.internet_fail_count);
    EXPECT_EQ(2, rec.gateway_fail_count);
    EXPECT_EQ(2200, rec.disconn_time);
    EXPECT_EQ(2200, rec.recovery_time);
    EXPECT_NE(std::string::npos, said.find("ping ref.example, check internet connection fail count = 1\n")) << said;
    EXPECT_NE(std::string::npos, said.find("ping 10.0.0.1, check gateway connection fail count = 1\n")) << said;
    EXPECT_NE(std::string::npos, said.find("can not get gateway IP address, check gateway connection fail count = 2\n"))
        << said;

    telvar::g_connectivity = rec;
    telvar::connectivity_reset();
    EXPECT_EQ(0, telvar::g_connectivity.internet_fail_count);
    EXPECT_EQ(0, telvar::g_connectivity.gateway_fail_count);
    EXPECT_EQ(0, telvar::g_connectivity.disconn_time);
    EXPECT_EQ(0, telvar::g_connectivity.recovery_time);
}

TEST(ConnectivityCheck, StampsPast2038) {
    ConnectivityRecord rec = {0, 0, 0, 0};
    g_params = {{kMode, "DHCP"}, {kRouters, "10.0.0.1"}};
    g_ping_results = {{"10.0.0.1", 0}};  // the reference host does not answer
    testing::internal::CaptureStdout();
    telvar::connectivity_check_with(rec, "ref.example", fake_ping, fake_read, 2147483648LL);
    g_ping_results = {{"ref.example", 0}, {"10.0.0.1", 0}};
    telvar::connectivity_check_with(rec, "ref.example", fake_ping, fake_read, 4102444800LL);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(2147483648LL, rec.disconn_time);
    EXPECT_EQ(4102444800LL, rec.recovery_time);
}

TEST(ConnectivityCheck, PingRunsOnlyForHosts) {
    testing::internal::CaptureStdout();
    // Nothing that is not a host reaches the shell.
    vt::TempDir dir;
    std::string marker = dir.file("ran");
    const std::string bads[] = {"", "-f", "a;touch " + marker, "$(touch " + marker + ")", "a b", "10.0.0.1,10.0.0.2"};
    for (const std::string& bad : bads) EXPECT_EQ(-1, telvar::check_connection(bad.c_str())) << bad;
    EXPECT_EQ(-1, telvar::check_connection(nullptr));
    EXPECT_FALSE(vt::file_exists(marker));
    testing::internal::GetCapturedStdout();
    // A real ping writes its output to /dev/NULL: that one runs in the router simulator only.
}

// ---- ifconfig ----

const char* const kBusyboxIfconfig =
    "erouter0  Link encap:Ethernet  HWaddr 02:FC:00:00:00:01  \n"
    "          inet addr:192.0.2.2  Bcast:192.0.2.255  Mask:255.255.255.0\n"
    "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n"
    "          RX packets:3681 errors:0 dropped:0 overruns:0 frame:0\n"
    "          TX packets:1649 errors:0 dropped:0 overruns:0 carrier:0\n"
    "          collisions:0 txqueuelen:1000 \n"
    "          RX bytes:128889868 (122.9 MiB)  TX bytes:128387 (125.3 KiB)\n"
    "\n";

TEST(IfconfigParser, ByteCountersOfTheLastCounterLine) {
    struct Case {
        std::string text;
        uint64_t rx, tx;
        bool whole;  // a reading: both counters of the line were read
    } cases[] = {
        {kBusyboxIfconfig, 128889868, 128387, true},
        {std::string(kBusyboxIfconfig) + "lo  Link encap:Local Loopback\n  RX bytes:7 (7 B)  TX bytes:8 (8 B)\n", 7, 8,
         true},
        {"  RX bytes:18446744073709551615 (16 EiB)  TX bytes:0 (0 B)\n", 18446744073709551615ULL, 0, true},
        {"", 0, 0, false},
        {"ifconfig: nosuch0: error fetching interface information: Device not found\n", 0, 0, false},
        // The full net-tools layout has no "RX bytes:": nothing read.
        {"        RX packets 3681  bytes 128889868 (122.9 MB)\n        TX packets 1649  bytes 128387 (125.3 KB)\n", 0,
         0, false},
        {"  RX bytes:junk  TX bytes:12\n", 0, 12, false},
        {"  RX bytes:99999999999999999999999  TX bytes:12\n", 0, 12, false},  // does not fit
        {"  RX bytes:-5  TX bytes:12\n", 0, 12, false},
        {"  RX bytes:55\n", 55, 0, false},  // no TX on the line
        // The last counter line decides, also when it is the broken one.
        {std::string(kBusyboxIfconfig) + "  RX bytes:1  TX bytes:x\n", 1, 0, false},
    };
    for (const auto& c : cases) {
        uint64_t rx = 1, tx = 1;
        EXPECT_EQ(c.whole, telvar::parse_ifconfig_bytes(c.text.c_str(), &rx, &tx)) << c.text;
        EXPECT_EQ(c.rx, rx) << c.text;
        EXPECT_EQ(c.tx, tx) << c.text;
    }
}

TEST(IfconfigParser, RealBusyboxOutputOfTheLoopback) {
    vt::CommandResult r = vt::run_command("busybox ifconfig lo 2>/dev/null");
    if (r.status != 0) GTEST_SKIP() << "no busybox ifconfig";
    uint64_t rx = 0, tx = 0;
    telvar::parse_ifconfig_bytes(r.output.c_str(), &rx, &tx);
    EXPECT_GT(rx, 0u) << r.output;
    EXPECT_GT(tx, 0u) << r.output;
}

// ---- traffic folds ----

class TrafficFolds : public vt::DaemonFixture {
protected:
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        st = TrafficState{};
        minute = dir.file(telvar::kTrafficMinuteName);
        hour = dir.file(telvar::kTrafficHourName);
    }
    void pass(bool up, uint64_t tx, uint64_t rx, int interval = 24) {
        record(TrafficReading{up, tx, rx, false, 0}, interval);
    }
    void record(const TrafficReading& r, int interval = 24) {
        telvar::traffic_record(st, ready, r, interval, dir.path().c_str());
    }
    TrafficState st{};
    int ready = 0;
    std::string minute, hour;
};

TEST_F(TrafficFolds, BaselineStartsBothFilesOver) {
    vt::write_file(minute, "3-5,5\n");
    vt::write_file(hour, "1-9,9\n");
    pass(true, 5000, 7000);
    EXPECT_EQ("0-0,0\n", vt::read_file(minute));
    EXPECT_FALSE(vt::file_exists(hour));
    EXPECT_EQ(1, st.baseline_taken);
    EXPECT_EQ(5000u, st.prev_tx);
    EXPECT_EQ(7000u, st.prev_rx);
    EXPECT_EQ(0, st.minute_index);
    EXPECT_EQ(0, ready);
}

TEST_F(TrafficFolds, SixTenMinuteLinesMakeAnHour) {
    pass(true, 1000, 2000);
    for (int i = 1; i <= 5; ++i) pass(true, 1000 + 100 * i, 2000 + 200 * i);
    EXPECT_EQ("0-0,0\n1-100,200\n2-100,200\n3-100,200\n4-100,200\n5-100,200\n", vt::read_file(minute));
    EXPECT_EQ(5, st.minute_index);
    pass(true, 1600, 3200);
    EXPECT_EQ("1-600,1200\n", vt::read_file(hour));
    EXPECT_FALSE(vt::file_exists(minute));
    EXPECT_EQ(0, st.minute_index);
    EXPECT_EQ(1, st.hour_count);
    EXPECT_EQ(0, ready);
    // The next hour counts from 1 again.
    pass(true, 1700, 3400);
    EXPECT_EQ("1-100,200\n", vt::read_file(minute));
}

TEST_F(TrafficFolds, WanDownRepeatsTheMinuteIndexWithZeroes) {
    pass(true, 1000, 2000);
    pass(true, 1100, 2200);
    pass(true, 1200, 2400);
    pass(false, 9999, 9999);
    pass(false, 0, 0);
    EXPECT_EQ("0-0,0\n1-100,200\n2-100,200\n2-0,0\n2-0,0\n", vt::read_file(minute));
    EXPECT_EQ(2, st.minute_index);
    EXPECT_EQ(1200u, st.prev_tx);
    // Back up: the difference covers the time the WAN was down.
    pass(true, 1500, 3000);
    EXPECT_EQ(3, st.minute_index);
    EXPECT_NE(std::string::npos, vt::read_file(minute).find("3-300,600\n"));
}

TEST_F(TrafficFolds, WanDownBeforeAnyBaselineTakesNone) {
    vt::write_file(hour, "1-9,9\n");
    pass(false, 5, 5);
    EXPECT_EQ(0, st.baseline_taken);
    EXPECT_EQ("0-0,0\n", vt::read_file(minute));
    EXPECT_TRUE(vt::file_exists(hour));
}

TEST_F(TrafficFolds, CountersGoingBackwardsStartANewBaseline) {
    pass(true, 5000, 5000);
    pass(true, 100, 5100);  // TX reset by the interface
    pass(true, 300, 5200);
    EXPECT_EQ("0-0,0\n1-0,100\n2-200,100\n", vt::read_file(minute));
    EXPECT_EQ(300u, st.prev_tx);
}

TEST_F(TrafficFolds, FailedReadingKeepsTheBaselineAndAddsNothing) {
    testing::internal::CaptureStdout();
    // Before any baseline: a failed reading takes none.
    record(TrafficReading{true, 0, 0, true, 0});
    EXPECT_EQ(0, st.baseline_taken);
    pass(true, 1000000, 2000000);
    pass(true, 1000100, 2000200);
    // ifconfig failed: the pass is like one with the WAN down.
    record(TrafficReading{true, 0, 0, true, 0});
    EXPECT_EQ(1, st.minute_index);
    EXPECT_EQ(1000100u, st.prev_tx);
    EXPECT_EQ(2000200u, st.prev_rx);
    // The next good reading covers both passes, not the whole counter.
    pass(true, 1000300, 2000600);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("0-0,0\n1-100,200\n1-0,0\n2-200,400\n", vt::read_file(minute));
}

TEST_F(TrafficFolds, GrowthNoLinkCouldCarryIsRefused) {
    const uint64_t per_pass = telvar::kMaxLinkBytesPerSecond * telvar::kTrafficPassSeconds;
    testing::internal::CaptureStdout();
    record(TrafficReading{true, 5000, 7000, false, 3600});
    // A counter near 2^64 on the next pass: no link moved that much.
    record(TrafficReading{true, 18446744073709551000ULL, 7100, false, 4200});
    EXPECT_EQ(0, st.minute_index);
    EXPECT_EQ(5000u, st.prev_tx);
    EXPECT_EQ(7000u, st.prev_rx);
    // As much as the link carries in a pass is still a reading.
    record(TrafficReading{true, 5000 + per_pass, 7100, false, 4800});
    EXPECT_EQ(1, st.minute_index);
    // After a long gap (a report waiting, the WAN down) the allowance grows with the time.
    record(TrafficReading{true, 5000 + 3 * per_pass, 7200, false, 4800 + 2 * telvar::kTrafficPassSeconds});
    EXPECT_EQ(2, st.minute_index);
    record(TrafficReading{true, 5000 + 5 * per_pass, 7300, false, 4800 + 3 * telvar::kTrafficPassSeconds});
    EXPECT_EQ(2, st.minute_index);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, said.find("beyond what the link carries")) << said;
    EXPECT_EQ(
        "0-0,0\n0-0,0\n1-" + std::to_string(per_pass) + ",100\n2-" + std::to_string(2 * per_pass) + ",100\n2-0,0\n",
        vt::read_file(minute));
}

TEST_F(TrafficFolds, FoldsLeaveOutLinesThatWouldWrapTheSums) {
    pass(true, 0, 0);
    for (int i = 1; i <= 5; ++i) pass(true, 100 * i, 100 * i);
    {
        FILE* f = fopen(minute.c_str(), "a");
        fputs("3-18446744073709551615,1\n4-1,18446744073709551615\n", f);
        fclose(f);
    }
    pass(true, 600, 600);
    EXPECT_EQ("1-600,600\n", vt::read_file(hour));
}

TEST_F(TrafficFolds, IntervalOneFoldsThePeriodAtTheFirstHour) {
    for (int i = 0; i <= 6; ++i) pass(true, 1000 + 100 * i, 2000 + 200 * i, 1);
    EXPECT_EQ(1, ready);
    EXPECT_EQ(0.0, st.uplink_total);                  // 600 bytes: (600 >> 10) is 0 KB
    EXPECT_DOUBLE_EQ(1.0 / 1024, st.downlink_total);  // 1200 bytes: 1 KB
    EXPECT_FALSE(vt::file_exists(hour));
    EXPECT_EQ(0, st.hour_count);
}

TEST_F(TrafficFolds, PeriodTotalsInMegabytes) {
    const uint64_t mib = 1024 * 1024;
    // Two hours of 6 x 5 MiB up and 6 x 10.5 MiB down.
    pass(true, 0, 0, 2);
    uint64_t tx = 0, rx = 0;
    for (int i = 0; i < 12; ++i) {
        tx += 5 * mib;
        rx += 10 * mib + mib / 2;
        pass(true, tx, rx, 2);
        if (i == 5) {
            EXPECT_EQ(0, ready);
        }
    }
    EXPECT_EQ(1, ready);
    EXPECT_DOUBLE_EQ(60.0, st.uplink_total);
    EXPECT_DOUBLE_EQ(126.0, st.downlink_total);
    EXPECT_NE(std::string::npos, vt::read_file(dir.file("ra_run_log"))
                                     .find("one day - tx traffic 60.00 MB, rx "
                                           "traffic 126.00 MB\n"));
}

TEST_F(TrafficFolds, FoldsTakeOnlyTheirOwnLines) {
    pass(true, 0, 0);
    for (int i = 1; i <= 5; ++i) pass(true, 100 * i, 100 * i);
    // Foreign lines: numbers beyond the index, junk, negative counts.
    {
        FILE* f = fopen(minute.c_str(), "a");
        fputs("16-7000,7000\n99-7000,7000\ngarbage\n3-x,1\n-1-5,5\n2-5,-5\n4-1,1 trailing\n", f);
        fclose(f);
    }
    pass(true, 600, 600);
    EXPECT_EQ("1-600,600\n", vt::read_file(hour));
}

TEST_F(TrafficFolds, IntervalBelowOneIsOneHour) {
    pass(true, 0, 0, 0);
    EXPECT_EQ(0, ready);  // no hour yet: nothing to report
}

// ---- the traffic pass and the report flag ----

std::vector<TrafficReading> g_readings;
std::size_t g_next_reading = 0;
bool g_bridge = false;

bool fake_bridge() { return g_bridge; }
TrafficReading fake_counters() { return g_readings.at(g_next_reading++); }

TEST_F(TrafficFolds, ReportFlagIsSetOnceAndHoldsThePassesUntilCleared) {
    const telvar::TrafficSource src = {fake_bridge, fake_counters};
    g_bridge = false;
    g_next_reading = 0;
    g_readings.clear();
    for (uint64_t i = 0; i <= 9; ++i) g_readings.push_back({true, 100 * i, 200 * i, false, 0});

    for (int i = 0; i <= 6; ++i) telvar::traffic_watch_with(st, ready, src, 1, dir.path().c_str());
    EXPECT_EQ(1, ready);
    EXPECT_EQ(7u, g_next_reading);

    // While the report waits, nothing is read or written.
    telvar::traffic_watch_with(st, ready, src, 1, dir.path().c_str());
    EXPECT_EQ(7u, g_next_reading);
    EXPECT_FALSE(vt::file_exists(minute));
    EXPECT_EQ(1, ready);

    // The report stage took the totals: the next pass reads against the last stored counters.
    ready = 0;
    g_next_reading = 9;
    telvar::traffic_watch_with(st, ready, src, 1, dir.path().c_str());
    EXPECT_EQ("1-300,600\n", vt::read_file(minute));
    EXPECT_EQ(0, ready);

    // Bridge mode: nothing at all.
    g_bridge = true;
    telvar::traffic_watch_with(st, ready, src, 1, dir.path().c_str());
    EXPECT_EQ(10u, g_next_reading);
    EXPECT_EQ("1-300,600\n", vt::read_file(minute));
}

}  // namespace
