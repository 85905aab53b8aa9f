// SPDX-License-Identifier: MIT
// Port conflict checks: a requested WAN port range against the forwarding and
// triggering rules and services in the configuration store, the UPnP mappings
// and WAN address in the event values, and the live NAT sessions.
#include "vantorshared/port_conflict.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"
#include "conntrack_session.h"
#include "raii.h"
#include "run_program.h"
#include "syscfg.h"
#include "sysevent.h"
#include "vantorshared/string_utils.h"

namespace {

constexpr char kEventServerAddress[] = "127.0.0.1";
constexpr unsigned short kEventServerPort = 52367;
constexpr char kEventClientName[] = "portmap_dyn_pool";

// Rule and mapping counts come from other programs; a damaged count must not
// turn one check into hours of store reads.
constexpr int kMaxEntries = 1024;

// Buffer sizes of the stored values.
constexpr int kProtocolSize = 8;
constexpr int kAddressSize = 64;
constexpr int kNumberSize = 32;
constexpr int kUpnpCountSize = 128;
constexpr int kUpnpRecordSize = 256;
constexpr int kWanAddressSize = 32;
// Longer lines are no session of conntrack's: dropped whole.
constexpr std::size_t kSessionLineMax = 4096;

// Field positions (from 0) of a UPnP mapping record.
enum UpnpField {
    kUpnpState,
    kUpnpUnused,
    kUpnpExternalPort,
    kUpnpClient,
    kUpnpInternalPort,
    kUpnpProtocol,
    kUpnpFields
};

const char* text(const char* s) { return s != nullptr ? s : ""; }

// A leading decimal number as "%d" reads it: blanks, an optional sign, digits.
// Advances p past it. False when there are no digits or the value overflows.
bool scan_int(const char*& p, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    p = end;
    return true;
}

// A whole field of digits (a port in a mapping or session); nothing else.
bool parse_port_field(const char* s, int& out) {
    if (s[0] < '0' || s[0] > '9') return false;
    const char* p = s;
    return scan_int(p, out) && *p == '\0';
}

// Missing or unreadable values read as empty text or 0: no rule, service off.
void read_text(const char* ns, const char* key, char* buf, int size) {
    if (syscfg_get(ns, key, buf, size) != 0) buf[0] = '\0';
}

int read_int(const char* ns, const char* key) {
    char value[kNumberSize];
    read_text(ns, key, value, sizeof value);
    const char* p = value;
    int v = 0;
    return scan_int(p, v) ? v : 0;
}

// Two numbers "first last"; a missing one reads as 0.
void read_range(const char* ns, const char* key, int& first, int& last) {
    char value[kNumberSize];
    read_text(ns, key, value, sizeof value);
    const char* p = value;
    first = last = 0;
    if (scan_int(p, first)) scan_int(p, last);
}

int entry_count(const char* key) {
    int count = read_int(nullptr, key);
    return count < kMaxEntries ? count : kMaxEntries;
}

bool in_range(int port, int first, int last) { return port >= first && port <= last; }

// Either side "both", or the same protocol, in any case.
bool protocols_match(const char* existing, const char* requested) {
    return stricmp(existing, "both") == 0 || stricmp(requested, "both") == 0 || stricmp(existing, requested) == 0;
}

struct RuleTable {
    const char* count_key;
    const char* entry_format;
    const char* protocol_key;
    const char* range_key;  // "first last"; NULL: a single port under port_key
    const char* port_key;
};

constexpr RuleTable kSinglePortForwards = {"SinglePortForwardCount", "SinglePortForward_%d", "protocol", nullptr,
                                           "external_port"};
constexpr RuleTable kPortRangeForwards = {"PortRangeForwardCount", "PortRangeForward_%d", "protocol",
                                          "external_port_range", nullptr};
constexpr RuleTable kPortTriggers = {"PortRangeTriggerCount", "PortRangeTrigger_%d", "forward_protocol",
                                     "forward_range", nullptr};

// A rule of another host whose range overlaps and whose protocol matches.
bool rules_conflict(const RuleTable& table, const char* protocol, const char* lan_addr, int first, int last) {
    int count = entry_count(table.count_key);
    for (int i = 1; i <= count; ++i) {
        char ns[48];
        vs::format_text(ns, sizeof ns, table.entry_format, i);
        char rule_protocol[kProtocolSize];
        char to_ip[kAddressSize];
        read_text(ns, table.protocol_key, rule_protocol, sizeof rule_protocol);
        read_text(ns, "to_ip", to_ip, sizeof to_ip);
        int rule_first = 0, rule_last = 0;
        if (table.range_key != nullptr) {
            read_range(ns, table.range_key, rule_first, rule_last);
        } else {
            rule_first = rule_last = read_int(ns, table.port_key);
        }
        if (IsRangeOverlap(rule_first, rule_last, first, last) && std::strcmp(to_ip, lan_addr) != 0 &&
            protocols_match(rule_protocol, protocol))
            return true;
    }
    return false;
}

// A service that is on and listens on a port inside the range.
bool service_in_range(const char* enable_key, const char* port_key, int first, int last) {
    return read_int(nullptr, enable_key) == 1 && in_range(read_int(nullptr, port_key), first, last);
}

class EventSession {
public:
    EventSession() : fd_(sysevent_open(kEventServerAddress, kEventServerPort, 1, kEventClientName, &token_)) {}
    ~EventSession() {
        if (fd_ > 0) sysevent_close(fd_, token_);
    }
    EventSession(const EventSession&) = delete;
    EventSession& operator=(const EventSession&) = delete;
    bool ok() const { return fd_ > 0; }
    // The value, or empty text when it cannot be read.
    bool get(const char* name, char* buf, int size) const {
        if (sysevent_get(fd_, token_, name, buf, size) != 0) buf[0] = '\0';
        return buf[0] != '\0';
    }

private:
    token_t token_ = 0;
    int fd_ = -1;
};

// Splits a record at every comma in place, keeping empty fields at their
// positions. Returns how many of the first max fields it holds.
int split_fields(char* record, char** fields, int max) {
    int n = 0;
    char* p = record;
    while (n < max) {
        fields[n++] = p;
        char* comma = std::strchr(p, ',');
        if (comma == nullptr) break;
        *comma = '\0';
        p = comma + 1;
    }
    return n;
}

// What the session check needs while conntrack's lines stream in.
struct SessionScan {
    const char* wan_addr;
    const char* protocol;
    const char* lan_addr;
    int own_first, own_last, first, last;
    bool conflict = false;
};

bool session_conflicts(const vs_conntrack::Session& s, const char* protocol, const char* lan_addr, int own_first,
                       int own_last, int first, int last) {
    // Exact comparisons: the sessions' protocols are upper case, and so is
    // the "BOTH" that asks for all of them.
    if (std::strcmp(protocol, s.tcp ? "TCP" : "UDP") != 0 && std::strcmp(protocol, "BOTH") != 0) return false;
    if (!in_range(s.sport, first, last)) return false;
    bool no_own_range = own_first == 0 && own_last == 0;
    return no_own_range || !in_range(s.sport, own_first, own_last) || std::strcmp(s.src, lan_addr) != 0;
}

// A TCP or UDP session to the WAN address (either direction's destination,
// compared whole) that holds a port of the range; stops at the first.
bool scan_session_line(void* context, const char* line, std::size_t len) {
    SessionScan& scan = *static_cast<SessionScan*>(context);
    vs_conntrack::Session s;
    if (!vs_conntrack::parse_session(line, len, s) || !s.tcp_or_udp || !vs_conntrack::goes_to(s, scan.wan_addr))
        return true;
    scan.conflict =
        session_conflicts(s, scan.protocol, scan.lan_addr, scan.own_first, scan.own_last, scan.first, scan.last);
    return !scan.conflict;
}

}  // namespace

extern "C" {

VANTOR_API int IsRangeOverlap(int first1, int last1, int first2, int last2) {
    if (last1 == last2 || first1 == first2) return 1;
    if (first2 <= first1) return first1 <= last2 ? 1 : 0;
    return first2 <= last1 ? 1 : 0;
}

VANTOR_API int IsConflictingWithPortForwarding(const char* protocol, const char* lan_addr, int, int, int first,
                                               int last) {
    protocol = text(protocol);
    lan_addr = text(lan_addr);
    return rules_conflict(kSinglePortForwards, protocol, lan_addr, first, last) ||
                   rules_conflict(kPortRangeForwards, protocol, lan_addr, first, last)
               ? 1
               : 0;
}

VANTOR_API int IsConflictingWithPortTriggering(const char* protocol, const char* lan_addr, int, int, int first,
                                               int last) {
    return rules_conflict(kPortTriggers, text(protocol), text(lan_addr), first, last) ? 1 : 0;
}

VANTOR_API int IsConflictingWithUpnpPortmap(const char* protocol, const char* lan_addr, int own_first, int own_last,
                                            int first, int last) {
    protocol = text(protocol);
    lan_addr = text(lan_addr);
    if (read_int(nullptr, "upnp_igd_enabled") == 0) return 0;
    EventSession events;
    if (!events.ok()) return 0;
    char count_text[kUpnpCountSize];
    events.get("portmap_dyn_count", count_text, sizeof count_text);
    const char* p = count_text;
    int count = 0;
    if (!scan_int(p, count)) return 0;
    if (count > kMaxEntries) count = kMaxEntries;
    for (int i = 1; i <= count; ++i) {
        char name[32];
        vs::format_text(name, sizeof name, "portmap_dyn_%d", i);
        char record[kUpnpRecordSize];
        if (!events.get(name, record, sizeof record)) continue;
        char* field[kUpnpFields];
        if (split_fields(record, field, kUpnpFields) < kUpnpFields) continue;
        if (std::strcmp(field[kUpnpState], "disabled") == 0) continue;
        int external_port = 0, internal_port = 0;
        if (!parse_port_field(field[kUpnpExternalPort], external_port) ||
            !parse_port_field(field[kUpnpInternalPort], internal_port))
            continue;
        bool other_host_or_port =
            std::strcmp(field[kUpnpClient], lan_addr) != 0 || !in_range(internal_port, own_first, own_last);
        if (in_range(external_port, first, last) && other_host_or_port &&
            protocols_match(field[kUpnpProtocol], protocol))
            return 1;
    }
    return 0;
}

VANTOR_API int IsConflictingWithUsbStorage(const char*, const char*, int, int, int first, int last) {
    return service_in_range("mgmt_wanusb_ftp_enable", "mgmt_wanusb_ftp_port", first, last) ||
                   service_in_range("mgmt_wanusb_https_enable", "mgmt_wanusb_https_port", first, last)
               ? 1
               : 0;
}

VANTOR_API int IsConflictingWithRemoteManagement(const char*, const char*, int, int, int first, int last) {
    return service_in_range("mgmt_wan_httpaccess_ert", "mgmt_wan_httpport_ert", first, last) ||
                   service_in_range("mgmt_wan_httpsaccess", "mgmt_wan_httpsport", first, last)
               ? 1
               : 0;
}

VANTOR_API int IsConflictingWithReservedPorts(const char*, const char*, int, int, int first, int last) {
    return service_in_range("mgmt_wan_sshaccess", "mgmt_wan_sshport", first, last) ||
                   service_in_range("mgmt_wan_telnetaccess", "mgmt_wan_telnetport", first, last)
               ? 1
               : 0;
}

VANTOR_API int IsConflictingWithNatSession(const char* protocol, const char* lan_addr, int own_first, int own_last,
                                           int first, int last) {
    protocol = text(protocol);
    lan_addr = text(lan_addr);
    char wan_addr[kWanAddressSize];
    {
        EventSession events;
        if (!events.ok() || !events.get("ipv4_wan_ipaddr", wan_addr, sizeof wan_addr)) return 0;
    }
    // Only a dotted quad can be the router's address.
    if (!isValidNetworkAddr(wan_addr)) return 0;
    SessionScan scan{wan_addr, protocol, lan_addr, own_first, own_last, first, last};
    const char* const argv[] = {"conntrack", "-L", nullptr};
    vs::SpawnIo io;
    io.on_line = scan_session_line;
    io.line_context = &scan;
    io.line_max = kSessionLineMax;
    vs::run_program(argv, io);
    return scan.conflict ? 1 : 0;
}

VANTOR_API int ValidatePortConflict(const char* protocol, const char* lan_addr, int own_first, int own_last, int first,
                                    int last, int caller_kind) {
    if (syscfg_init() != 0) return PORT_CONFLICT_NONE;
    using Check = int (*)(const char*, const char*, int, int, int, int);
    struct Step {
        Check check;
        int skipped_for;  // the caller kind that does not run it; 0: never skipped
        int result;
    };
    static const Step kSteps[] = {
        {IsConflictingWithPortForwarding, PORT_CALLER_FORWARDING, PORT_CONFLICT_CONFIGURED},
        {IsConflictingWithPortTriggering, PORT_CALLER_TRIGGERING, PORT_CONFLICT_CONFIGURED},
        {IsConflictingWithUpnpPortmap, 0, PORT_CONFLICT_CONFIGURED},
        {IsConflictingWithUsbStorage, 0, PORT_CONFLICT_CONFIGURED},
        {IsConflictingWithRemoteManagement, PORT_CALLER_REMOTE_MANAGEMENT, PORT_CONFLICT_CONFIGURED},
        {IsConflictingWithNatSession, PORT_CALLER_NO_NAT_SESSIONS, PORT_CONFLICT_NAT_SESSION},
        {IsConflictingWithReservedPorts, 0, PORT_CONFLICT_CONFIGURED},
    };
    for (const Step& step : kSteps) {
        if (step.skipped_for != 0 && step.skipped_for == caller_kind) continue;
        if (step.check(protocol, lan_addr, own_first, own_last, first, last)) return step.result;
    }
    return PORT_CONFLICT_NONE;
}

}  // extern "C"
