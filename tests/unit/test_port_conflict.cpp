// SPDX-License-Identifier: MIT
// Port conflict checks against the configuration store, the event values and
// the live sessions listed by the conntrack stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform_env.h"
#include "store_fixture.h"
#include "syscfg.h"
#include "sysevent.h"
#include "test_support.h"
#include "vantorshared/port_conflict.h"

namespace {

using Check = int (*)(const char*, const char*, int, int, int, int);

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

struct Request {
    const char* protocol;
    const char* lan;
    int own_first, own_last, first, last;
};

std::string describe(const Request& r) {
    return std::string(r.protocol ? r.protocol : "(null)") + " " + (r.lan ? r.lan : "(null)") + " own " +
           std::to_string(r.own_first) + ".." + std::to_string(r.own_last) + " range " + std::to_string(r.first) +
           ".." + std::to_string(r.last);
}

int run(Check check, const Request& r) { return check(r.protocol, r.lan, r.own_first, r.own_last, r.first, r.last); }

// A store of its own; the event values point at a port where nothing listens,
// so that UPnP mappings and NAT sessions read as unavailable.
class PortConflict : public vt::StoreFixture {
protected:
    void set(const char* key, const std::string& value) { ASSERT_EQ(0, syscfg_set(nullptr, key, value.c_str())); }
    void set(const std::string& ns, const char* key, const std::string& value) {
        ASSERT_EQ(0, syscfg_set(ns.c_str(), key, value.c_str()));
    }

    ScopedEnv events_{"SYSEVENT_PORT", "1"};
};

TEST(RangeOverlap, ClosedRanges) {
    const struct {
        int first1, last1, first2, last2, expected;
    } cases[] = {
        {80, 80, 80, 90, 1},       {10, 20, 20, 30, 1}, {10, 20, 21, 30, 0},    {21, 30, 10, 20, 0},
        {20, 30, 10, 20, 1},       {15, 16, 10, 20, 1}, {10, 20, 15, 16, 1},    {5, 5, 5, 5, 1},
        {10, 20, 0, 9, 0},         {0, 0, 0, 65535, 1}, {100, 200, 50, 150, 1}, {50, 150, 100, 200, 1},
        {1000, 1000, 999, 999, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first1) + ".." + std::to_string(c.last1) + " / " + std::to_string(c.first2) +
                     ".." + std::to_string(c.last2));
        EXPECT_EQ(c.expected, IsRangeOverlap(c.first1, c.last1, c.first2, c.last2));
    }
}

TEST_F(PortConflict, ForwardingRulesOfOtherHostsWithAMatchingProtocol) {
    set("SinglePortForwardCount", "2");
    set("SinglePortForward_1", "protocol", "TCP");
    set("SinglePortForward_1", "to_ip", "192.168.0.10");
    set("SinglePortForward_1", "external_port", "8080");
    set("SinglePortForward_1", "internal_port", "80");
    set("SinglePortForward_2", "protocol", "both");
    set("SinglePortForward_2", "to_ip", "192.168.0.11");
    set("SinglePortForward_2", "external_port", "9000");
    set("PortRangeForwardCount", "1");
    set("PortRangeForward_1", "protocol", "UDP");
    set("PortRangeForward_1", "to_ip", "192.168.0.12");
    set("PortRangeForward_1", "external_port_range", "5000 5100");

    const struct {
        Request r;
        int expected;
    } cases[] = {
        {{"TCP", "192.168.0.20", 0, 0, 8080, 8080}, 1},
        {{"TCP", "192.168.0.10", 0, 0, 8080, 8080}, 0},  // the rule's own host
        {{"UDP", "192.168.0.20", 0, 0, 8080, 8080}, 0},  // TCP rule
        {{"both", "192.168.0.20", 0, 0, 8080, 8080}, 1},
        {{"tcp", "192.168.0.20", 0, 0, 8000, 8100}, 1},  // any case
        {{"udp", "192.168.0.20", 0, 0, 8000, 8100}, 0},
        {{"udp", "192.168.0.20", 0, 0, 8995, 9005}, 1},  // the rule says both
        {{"UDP", "192.168.0.20", 0, 0, 5100, 5200}, 1},  // range rule, touching at its last port
        {{"UDP", "192.168.0.20", 0, 0, 5101, 5200}, 0},
        {{"BOTH", "192.168.0.12", 0, 0, 5050, 5050}, 0},
        {{"TCP", "192.168.0.20", 0, 0, 5050, 5050}, 0},
        {{"TCP", "192.168.0.20", 0, 0, 1, 7999}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.r));
        EXPECT_EQ(c.expected, run(IsConflictingWithPortForwarding, c.r));
    }

    // A count of 0 or less means no rules, whatever entries remain.
    for (const char* count : {"0", "-3", "x"}) {
        SCOPED_TRACE(count);
        set("SinglePortForwardCount", count);
        set("PortRangeForwardCount", count);
        EXPECT_EQ(0, IsConflictingWithPortForwarding("TCP", "192.168.0.20", 0, 0, 8080, 8080));
        EXPECT_EQ(0, IsConflictingWithPortForwarding("UDP", "192.168.0.20", 0, 0, 5050, 5050));
    }
}

TEST_F(PortConflict, TriggeringRulesByTheirForwardRange) {
    EXPECT_EQ(0, IsConflictingWithPortTriggering("TCP", "192.168.0.20", 0, 0, 6000, 6000));  // no count
    set("PortRangeTriggerCount", "1");
    set("PortRangeTrigger_1", "forward_protocol", "TCP");
    set("PortRangeTrigger_1", "to_ip", "192.168.0.30");
    set("PortRangeTrigger_1", "forward_range", "6000 6010");
    set("PortRangeTrigger_1", "trigger_range", "7000 7000");

    const struct {
        Request r;
        int expected;
    } cases[] = {
        {{"TCP", "192.168.0.20", 0, 0, 6005, 6005}, 1}, {{"BOTH", "192.168.0.20", 5990, 6000, 5990, 6000}, 1},
        {{"TCP", "192.168.0.30", 0, 0, 6005, 6005}, 0}, {{"UDP", "192.168.0.20", 0, 0, 6005, 6005}, 0},
        {{"TCP", "192.168.0.20", 0, 0, 7000, 7000}, 0},  // the trigger range is not taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.r));
        EXPECT_EQ(c.expected, run(IsConflictingWithPortTriggering, c.r));
    }
    set("PortRangeTriggerCount", "0");
    EXPECT_EQ(0, IsConflictingWithPortTriggering("TCP", "192.168.0.20", 0, 0, 6005, 6005));
}

TEST_F(PortConflict, ServicesConflictOnlyWhenOnAndInsideTheRange) {
    const struct {
        Check check;
        const char* enable_key;
        const char* port_key;
    } services[] = {
        {IsConflictingWithUsbStorage, "mgmt_wanusb_ftp_enable", "mgmt_wanusb_ftp_port"},
        {IsConflictingWithUsbStorage, "mgmt_wanusb_https_enable", "mgmt_wanusb_https_port"},
        {IsConflictingWithRemoteManagement, "mgmt_wan_httpaccess_ert", "mgmt_wan_httpport_ert"},
        {IsConflictingWithRemoteManagement, "mgmt_wan_httpsaccess", "mgmt_wan_httpsport"},
        {IsConflictingWithReservedPorts, "mgmt_wan_sshaccess", "mgmt_wan_sshport"},
        {IsConflictingWithReservedPorts, "mgmt_wan_telnetaccess", "mgmt_wan_telnetport"},
    };
    const struct {
        const char* enable;
        int first, last, expected;
    } cases[] = {
        {"1", 2100, 2200, 1}, {"1", 2121, 2121, 1}, {"1", 2000, 2121, 1}, {"1", 2122, 2200, 0},
        {"1", 2000, 2120, 0}, {"0", 2100, 2200, 0}, {"2", 2100, 2200, 0}, {"", 2100, 2200, 0},
    };
    for (const auto& s : services) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(s.enable_key) + "=" + c.enable + " range " + std::to_string(c.first) + ".." +
                         std::to_string(c.last));
            set(s.enable_key, c.enable);
            set(s.port_key, "2121");
            // Protocol, address and own range play no part.
            EXPECT_EQ(c.expected, s.check("UDP", "192.168.0.10", 2121, 2121, c.first, c.last));
        }
        set(s.enable_key, "0");
    }
}

TEST_F(PortConflict, ValidateRunsTheChecksInOrderAndSkipsTheCallersOwnKind) {
    EXPECT_EQ(PORT_CONFLICT_NONE, ValidatePortConflict("TCP", "192.168.0.20", 0, 0, 1, 65535, 0));

    set("SinglePortForwardCount", "1");
    set("SinglePortForward_1", "protocol", "TCP");
    set("SinglePortForward_1", "to_ip", "192.168.0.10");
    set("SinglePortForward_1", "external_port", "8080");
    set("PortRangeTriggerCount", "1");
    set("PortRangeTrigger_1", "forward_protocol", "TCP");
    set("PortRangeTrigger_1", "to_ip", "192.168.0.10");
    set("PortRangeTrigger_1", "forward_range", "6000 6010");
    set("mgmt_wan_httpsaccess", "1");
    set("mgmt_wan_httpsport", "8443");
    set("mgmt_wanusb_ftp_enable", "1");
    set("mgmt_wanusb_ftp_port", "2121");
    set("mgmt_wan_sshaccess", "1");
    set("mgmt_wan_sshport", "22");

    const struct {
        int first, last, caller_kind, expected;
    } cases[] = {
        {8080, 8080, 0, 1}, {8080, 8080, 1, 0}, {8080, 8080, 2, 1}, {8080, 8080, 3, 1}, {8080, 8080, 4, 1},
        {6005, 6005, 1, 1}, {6005, 6005, 2, 0}, {8443, 8443, 4, 0}, {8443, 8443, 1, 1}, {2121, 2121, 4, 1},
        {22, 22, 1, 1},     {22, 22, 2, 1},     {22, 22, 3, 1},     {22, 22, 4, 1},     {23, 2120, 0, 0},
        {8080, 8443, 1, 1},  // the forwarding rule is skipped, remote management is not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " kind " +
                     std::to_string(c.caller_kind));
        EXPECT_EQ(c.expected, ValidatePortConflict("TCP", "192.168.0.20", 0, 0, c.first, c.last, c.caller_kind));
    }
}

// A running event server with the router's WAN address and UPnP mappings, and
// the conntrack stand-in first on PATH answering from a session table.
class PortConflictLive : public PortConflict {
protected:
    void SetUp() override {
        if (!VANTOR_TARGET_PROGRAMS_RUN) GTEST_SKIP() << "the event server of a cross build cannot run here";
        PortConflict::SetUp();
        // Apart from the other tests' servers and below the ephemeral ports.
        const unsigned short port = static_cast<unsigned short>(20000 + getpid() % 10000);
        ASSERT_TRUE(server_.start(port));
        port_env_.reset(new ScopedEnv("SYSEVENT_PORT", std::to_string(server_.port())));
        const char* old_path = std::getenv("PATH");
        path_env_.reset(new ScopedEnv("PATH", std::string(VANTOR_SOURCE_DIR) +
                                                  "/sim/tools:" + (old_path != nullptr ? old_path : "/usr/bin:/bin")));
        set_event("ipv4_wan_ipaddr", "10.0.0.2");
    }
    void set_event(const char* name, const std::string& value) {
        token_t token = 0;
        int fd = sysevent_open("127.0.0.1", 52367, 1, "test", &token);
        ASSERT_GT(fd, 0);
        EXPECT_EQ(0, sysevent_set(fd, token, name, value.c_str(), 0));
        sysevent_close(fd, token);
    }
    void sessions(const std::string& table) { vt::write_file(table_path_, table); }
    // Argument lists of the conntrack runs so far, one run a line.
    std::string conntrack_runs() { return vt::read_file(log_path_); }
    int listings() {
        std::string runs = conntrack_runs();
        int n = 0;
        for (std::size_t at = 0; (at = runs.find("-L\n", at)) != std::string::npos; at += 3) ++n;
        return n;
    }

    std::string table_path_ = dir.file("conntrack.table");
    std::string log_path_ = dir.file("conntrack.log");
    ScopedEnv table_env_{"CONNTRACK_TABLE", table_path_};
    ScopedEnv log_env_{"CONNTRACK_LOG", log_path_};
    vt::EventServer server_;
    std::unique_ptr<ScopedEnv> port_env_, path_env_;
};

TEST_F(PortConflictLive, UpnpMappingsThatAreActiveAndNotTheRequestersOwn) {
    set("upnp_igd_enabled", "1");
    set_event("portmap_dyn_count", "6");
    set_event("portmap_dyn_1", "enabled,x,8080,192.168.0.10,80,TCP");
    set_event("portmap_dyn_2", "disabled,x,9090,192.168.0.11,90,TCP");
    set_event("portmap_dyn_3", "");
    set_event("portmap_dyn_4", "enabled,x,7070,192.168.0.12,70");  // five fields
    set_event("portmap_dyn_5", "enabled,,6060,192.168.0.13,6060,both,more,fields");
    // portmap_dyn_6 was never set.

    const struct {
        Request r;
        int expected;
    } cases[] = {
        {{"TCP", "192.168.0.20", 0, 0, 8080, 8080}, 1},
        {{"TCP", "192.168.0.10", 80, 80, 8080, 8080}, 0},  // the host's own mapping onto its own port
        {{"TCP", "192.168.0.10", 70, 79, 8080, 8080}, 1},  // its internal port lies outside the own range
        {{"TCP", "192.168.0.10", 0, 0, 8080, 8080}, 1},
        {{"UDP", "192.168.0.20", 0, 0, 8080, 8080}, 0},
        {{"Both", "192.168.0.20", 0, 0, 8000, 8100}, 1},
        {{"TCP", "192.168.0.20", 0, 0, 8081, 9000}, 0},
        {{"TCP", "192.168.0.20", 0, 0, 9090, 9090}, 0},  // disabled
        {{"TCP", "192.168.0.20", 0, 0, 7070, 7070}, 0},  // too few fields
        {{"udp", "192.168.0.20", 0, 0, 6060, 6060}, 1},  // an empty field keeps the others in place
        {{"UDP", "192.168.0.13", 6060, 6060, 6060, 6060}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.r));
        EXPECT_EQ(c.expected, run(IsConflictingWithUpnpPortmap, c.r));
    }

    set("upnp_igd_enabled", "0");
    EXPECT_EQ(0, IsConflictingWithUpnpPortmap("TCP", "192.168.0.20", 0, 0, 8080, 8080));
    set("upnp_igd_enabled", "1");
    set_event("portmap_dyn_count", "");
    EXPECT_EQ(0, IsConflictingWithUpnpPortmap("TCP", "192.168.0.20", 0, 0, 8080, 8080));
}

// Sessions as `conntrack -L` lists them; the router's WAN address is 10.0.0.2.
const char kSessionTable[] =
    "tcp      6 431999 ESTABLISHED src=192.168.0.10 dst=203.0.113.9 sport=51000 dport=443 src=203.0.113.9 "
    "dst=10.0.0.2 sport=443 dport=51000 [ASSURED] mark=0 use=1\n"
    "udp      17 29 src=192.168.0.11 dst=198.51.100.53 sport=41000 dport=53 src=198.51.100.53 dst=10.0.0.2 "
    "sport=53 dport=41000 mark=0 use=1\n"
    // Inbound through a forwarding rule: the source is the remote host.
    "tcp      6 86399 ESTABLISHED src=198.51.100.7 dst=10.0.0.2 sport=60000 dport=8080 src=192.168.0.10 "
    "dst=198.51.100.7 sport=80 dport=60000 [ASSURED] mark=0 use=1\n"
    // Another WAN address: not the router's.
    "tcp      6 117 SYN_SENT src=192.168.0.12 dst=192.0.2.1 sport=30000 dport=80 [UNREPLIED] src=192.0.2.1 "
    "dst=10.9.9.9 sport=80 dport=30000 mark=0 use=1\n"
    "icmp     1 29 src=192.168.0.13 dst=198.51.100.1 type=8 code=0 id=31000 src=198.51.100.1 dst=10.0.0.2 "
    "type=0 code=0 id=31000 mark=0 use=1\n"
    // Longer than a line buffer: what lies beyond it is not a session of its own.
    "tcp      6 300 ESTABLISHED src=192.168.0.14 dst=203.0.113.10 sport=52000 dport=443 src=203.0.113.10 "
    "dst=10.0.0.2 sport=443 dport=52000 [ASSURED] mark=0 "
    "secctx=system_u:object_r:unlabeled_t:s0-s0:c0.c1023"
    "............................................................................................ "
    "tcp src=192.168.0.99 sport=7777 use=1\n";

TEST_F(PortConflictLive, NatSessionsOfOtherHostsOrPortsInTheRange) {
    sessions(kSessionTable);
    const struct {
        Request r;
        int expected;
    } cases[] = {
        {{"TCP", "192.168.0.10", 51000, 51000, 51000, 51000}, 0},  // the requester's own session on its own port
        {{"TCP", "192.168.0.10", 50000, 52000, 50500, 51500}, 0},
        {{"TCP", "192.168.0.10", 0, 0, 51000, 51000}, 1},          // no own range
        {{"TCP", "192.168.0.10", 50000, 50999, 51000, 51000}, 1},  // outside the own range
        {{"TCP", "192.168.0.20", 51000, 51000, 51000, 51000}, 1},  // another host's session
        {{"UDP", "192.168.0.20", 0, 0, 51000, 51000}, 0},
        {{"UDP", "192.168.0.20", 0, 0, 41000, 41000}, 1},
        {{"TCP", "192.168.0.20", 0, 0, 41000, 41000}, 0},
        {{"BOTH", "192.168.0.20", 0, 0, 41000, 41000}, 1},
        {{"BOTH", "192.168.0.20", 0, 0, 50000, 51000}, 1},
        // Compared exactly here, unlike the other checks.
        {{"both", "192.168.0.20", 0, 0, 41000, 41000}, 0},
        {{"tcp", "192.168.0.20", 0, 0, 51000, 51000}, 0},
        {{"TCP", "192.168.0.20", 0, 0, 443, 443}, 0},       // destination and reply ports are not looked at
        {{"TCP", "192.168.0.20", 0, 0, 60000, 60000}, 1},   // inbound session from a remote host
        {{"TCP", "192.168.0.20", 0, 0, 30000, 30000}, 0},   // to another WAN address
        {{"BOTH", "192.168.0.20", 0, 0, 31000, 31000}, 0},  // neither TCP nor UDP
        {{"TCP", "192.168.0.20", 0, 0, 52000, 52000}, 1},   // a long line, read from its start
        {{"TCP", "192.168.0.20", 0, 0, 7777, 7777}, 0},     // and not from its rest
        {{nullptr, nullptr, 0, 0, 1, 65535}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.r));
        EXPECT_EQ(c.expected, run(IsConflictingWithNatSession, c.r));
    }
    EXPECT_EQ(static_cast<int>(std::size(cases)), listings()) << conntrack_runs();

    sessions("");
    EXPECT_EQ(0, IsConflictingWithNatSession("TCP", "192.168.0.20", 0, 0, 1, 65535));
}

// The WAN address is compared whole: an address it is a prefix of, or one
// that matches it only with "." as any character, is another host's.
TEST_F(PortConflictLive, SessionsToOtherAddressesThatLookAlikeAreNotTheRouters) {
    sessions(
        "tcp      6 100 ESTABLISHED src=192.168.0.15 dst=203.0.113.9 sport=53000 dport=443 src=203.0.113.9 "
        "dst=10.0.0.21 sport=443 dport=53000 mark=0 use=1\n"
        "tcp      6 100 ESTABLISHED src=192.168.0.16 dst=203.0.113.9 sport=53001 dport=443 src=203.0.113.9 "
        "dst=10x0y0z2 sport=443 dport=53001 mark=0 use=1\n"
        "udp      17 29 src=192.168.0.17 dst=198.51.100.53 sport=53002 dport=53 src=198.51.100.53 "
        "dst=10.0.0.2.7 sport=53 dport=53002 mark=0 use=1\n"
        "tcp      6 100 ESTABLISHED src=192.168.0.18 dst=203.0.113.9 sport=53003 dport=443 src=203.0.113.9 "
        "dst=10.0.0.2 sport=443 dport=53003 mark=0 use=1\n");
    const struct {
        int port;
        int expected;
    } cases[] = {{53000, 0}, {53001, 0}, {53002, 0}, {53003, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(c.expected, IsConflictingWithNatSession("BOTH", "192.168.0.20", 0, 0, c.port, c.port));
    }
    // The same router at 10.0.0.21 sees only its own session.
    set_event("ipv4_wan_ipaddr", "10.0.0.21");
    EXPECT_EQ(1, IsConflictingWithNatSession("BOTH", "192.168.0.20", 0, 0, 53000, 53000));
    EXPECT_EQ(0, IsConflictingWithNatSession("BOTH", "192.168.0.20", 0, 0, 53003, 53003));
}

TEST_F(PortConflictLive, WanAddressNotADottedQuadRunsNothing) {
    sessions(kSessionTable);
    // Each would still list sessions if it reached the shell.
    const char* addresses[] = {
        "10.0.0.2\" -e \"x", "$(true)10.0.0.2", "10.0.0.2;true", "10.0.0.2 ", " 10.0.0.2",    "10.0.0",
        "10.0.0.2.5",        "10.0.0.256",      "::1",           "",          "10.0.0.2|cat",
    };
    for (const char* wan : addresses) {
        SCOPED_TRACE(wan);
        set_event("ipv4_wan_ipaddr", wan);
        EXPECT_EQ(0, IsConflictingWithNatSession("TCP", "192.168.0.20", 0, 0, 51000, 51000));
        EXPECT_EQ(PORT_CONFLICT_NONE, ValidatePortConflict("TCP", "192.168.0.20", 0, 0, 51000, 51000, 0));
    }
    EXPECT_EQ("", conntrack_runs());

    set_event("ipv4_wan_ipaddr", "10.0.0.2");
    EXPECT_EQ(1, IsConflictingWithNatSession("TCP", "192.168.0.20", 0, 0, 51000, 51000));
    EXPECT_EQ("-L\n", conntrack_runs());
}

TEST_F(PortConflictLive, ValidateReportsSessionsAsTheirOwnKind) {
    sessions(kSessionTable);
    set("mgmt_wan_sshaccess", "1");
    set("mgmt_wan_sshport", "51000");
    EXPECT_EQ(PORT_CONFLICT_NAT_SESSION, ValidatePortConflict("TCP", "192.168.0.20", 0, 0, 51000, 51000, 0));
    EXPECT_EQ(PORT_CONFLICT_NAT_SESSION, ValidatePortConflict("BOTH", "192.168.0.20", 0, 0, 41000, 41000, 1));
    // Kind 3 leaves the sessions out; the reserved ports are still checked.
    EXPECT_EQ(PORT_CONFLICT_CONFIGURED, ValidatePortConflict("TCP", "192.168.0.20", 0, 0, 51000, 51000, 3));
    EXPECT_EQ(PORT_CONFLICT_NONE, ValidatePortConflict("UDP", "192.168.0.20", 0, 0, 41000, 41000, 3));
    // A UPnP mapping comes before the sessions.
    set("upnp_igd_enabled", "1");
    set_event("portmap_dyn_count", "1");
    set_event("portmap_dyn_1", "enabled,x,41000,192.168.0.11,41000,UDP");
    EXPECT_EQ(PORT_CONFLICT_CONFIGURED, ValidatePortConflict("UDP", "192.168.0.20", 0, 0, 41000, 41000, 0));

    // An unusable store stops everything before the first check.
    const std::string blocker = dir.file("blocker");
    vt::write_file(blocker, "");
    const std::string runs = conntrack_runs();
    {
        ScopedEnv store("SYSCFG_STORE", blocker + "/live/syscfg.db");
        ScopedEnv nvram("SYSCFG_NVRAM", blocker + "/nvram/syscfg.db");
        EXPECT_EQ(PORT_CONFLICT_NONE, ValidatePortConflict("TCP", "192.168.0.20", 0, 0, 51000, 51000, 0));
    }
    EXPECT_EQ(runs, conntrack_runs());
}

}  // namespace
