// SPDX-License-Identifier: MIT
// Byte layouts of the library's records and the widths of its interface
// types, on the build machine (x86-64) and on the router (32-bit ARM).
// Records whose bytes other programs depend on are identical on both, and in
// a build for 32-bit time too (none of them holds a time_t); pointer-sized and
// long widths differ by design and are checked against the target's data model
// instead. The layout table is printed so that the builds' outputs can be
// compared side by side.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <vantorshared.h>

namespace {

// Fixed layouts: the same bytes on every target.
static_assert(sizeof(DmExtSetStr_t) == 1088, "name, type and value back to back");
static_assert(alignof(DmExtSetStr_t) == 1, "character arrays only: no padding anywhere");
static_assert(offsetof(DmExtSetStr_t, name) == 0, "name first");
static_assert(offsetof(DmExtSetStr_t, type) == 512, "type after the 512-byte name");
static_assert(offsetof(DmExtSetStr_t, value) == 576, "value after the 64-byte type");
static_assert(sizeof(DmExtSetStr_t{}.value) == 512, "512-byte value");
static_assert(sizeof(dst_pathname_cr) == 64, "registrar name buffer");
static_assert(VANTOR_TOKEN_SLOT == 128, "getTokens slot width");
static_assert(sizeof(router_log_entry) == 776, "log entry: type, two address/port pairs, two MACs, message");
static_assert(alignof(router_log_entry) == 4, "aligned by its 32-bit type only");
static_assert(offsetof(router_log_entry, first_port) == 68, "first port right after its address");
static_assert(offsetof(router_log_entry, second_addr) == 70, "no padding after a 16-bit port");
static_assert(offsetof(router_log_entry, message) == 264, "message after the MAC addresses");
static_assert(sizeof(net_if_counters) == 40, "interface name and seven 32-bit counters");
static_assert(offsetof(net_if_counters, rx_bytes) == 12, "counters after the 12-byte name");

// Widths every supported target agrees on.
static_assert(CHAR_BIT == 8, "octets");
static_assert(sizeof(int) == 4, "int is 32 bits on ILP32 and LP64 alike");
static_assert(sizeof(short) == 2, "hd_cksum returns 16 bits");
static_assert(sizeof(long) == sizeof(void*), "Linux data models: ILP32 or LP64");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "both targets are little-endian");

// Pointer-sized on purpose: a name pointer then the code, padded to two words.
static_assert(offsetof(ccsp_ret_value_name_t, code) == sizeof(void*), "code follows the name pointer");
static_assert(sizeof(ccsp_ret_value_name_t) == 2 * sizeof(void*), "two words per row");

#if defined(__arm__)
constexpr const char* kTarget = "armhf (ILP32)";
constexpr std::size_t kWord = 4;
// 64-bit by default (_TIME_BITS=64); 4 bytes only in a build for firmware
// still on 32-bit time (VANTOR_TIME_BITS=32).
constexpr std::size_t kTimeT = VANTORSHARED_TIME_BITS / 8;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr const char* kTarget = "64-bit (LP64)";
constexpr std::size_t kWord = 8;
constexpr std::size_t kTimeT = 8;
#else
#error "unknown target: add its widths here"
#endif

struct Field {
    const char* name;
    std::size_t offset;
    std::size_t size;
};

struct Record {
    const char* name;
    std::size_t size;
    std::size_t align;
    std::size_t fixed_size;  // 0: the size follows the target's word width
    std::vector<Field> fields;
};

#define VT_FIELD(type, member) \
    Field { #member, offsetof(type, member), sizeof(type{}.member) }
#define VT_RECORD(type, fixed, ...)                                \
    Record {                                                       \
#type, sizeof(type), alignof(type), fixed, { __VA_ARGS__ } \
    }

// One row per record of the public interface.
const std::vector<Record>& records() {
    static const std::vector<Record> table = {
        VT_RECORD(DmExtSetStr_t, 1088, VT_FIELD(DmExtSetStr_t, name), VT_FIELD(DmExtSetStr_t, type),
                  VT_FIELD(DmExtSetStr_t, value)),
        VT_RECORD(ccsp_ret_value_name_t, 0, VT_FIELD(ccsp_ret_value_name_t, name),
                  VT_FIELD(ccsp_ret_value_name_t, code)),
        VT_RECORD(router_log_entry, 776, VT_FIELD(router_log_entry, event_type), VT_FIELD(router_log_entry, first_addr),
                  VT_FIELD(router_log_entry, first_port), VT_FIELD(router_log_entry, second_addr),
                  VT_FIELD(router_log_entry, second_port), VT_FIELD(router_log_entry, first_mac),
                  VT_FIELD(router_log_entry, second_mac), VT_FIELD(router_log_entry, message)),
        VT_RECORD(net_if_counters, 40, VT_FIELD(net_if_counters, name), VT_FIELD(net_if_counters, rx_bytes),
                  VT_FIELD(net_if_counters, rx_packets), VT_FIELD(net_if_counters, rx_frame),
                  VT_FIELD(net_if_counters, rx_multicast), VT_FIELD(net_if_counters, tx_bytes),
                  VT_FIELD(net_if_counters, tx_packets), VT_FIELD(net_if_counters, collisions)),
        VT_RECORD(skyrelay_sync_info_t, 40, VT_FIELD(skyrelay_sync_info_t, type),
                  VT_FIELD(skyrelay_sync_info_t, timestamp), VT_FIELD(skyrelay_sync_info_t, zoneOffset)),
        VT_RECORD(skyrelay_wan_info_t, 260, VT_FIELD(skyrelay_wan_info_t, type), VT_FIELD(skyrelay_wan_info_t, country),
                  VT_FIELD(skyrelay_wan_info_t, timeZone), VT_FIELD(skyrelay_wan_info_t, zoneOffset),
                  VT_FIELD(skyrelay_wan_info_t, region), VT_FIELD(skyrelay_wan_info_t, city),
                  VT_FIELD(skyrelay_wan_info_t, zip), VT_FIELD(skyrelay_wan_info_t, ip),
                  VT_FIELD(skyrelay_wan_info_t, isp)),
    };
    return table;
}

struct Width {
    const char* what;
    std::size_t size;
    std::size_t want;
    const char* note;  // why it differs between the router and the build machine, if it does
};

const std::vector<Width>& widths() {
    static const std::vector<Width> table = {
        {"void* (bus_handle, retValueToString names)", sizeof(bus_handle), kWord, "pointer: 4 on armhf, 8 on LP64"},
        {"long (sys_uptime)", sizeof(long), kWord, "4 on armhf, 8 on LP64"},
        {"size_t (strlcpy, strlcat, strnicmp)", sizeof(std::size_t), kWord, "4 on armhf, 8 on LP64"},
        // The library and its callers must agree on the width: time_t is
        // passed by value to the time-text calls (time_abi.h enforces it).
        {"time_t (cal_time_to_string*)", sizeof(time_t), kTimeT, "8; 4 on armhf built with VANTOR_TIME_BITS=32"},
        {"struct timeval (connectWithTimeout)", sizeof(struct timeval), 2 * kTimeT, "two time_t-wide fields"},
        // 64-bit inode and offset on both with _FILE_OFFSET_BITS=64, which
        // callers of qx_scandir must build with as well.
        {"struct dirent (qx_scandir)", sizeof(struct dirent), 280, nullptr},
        {"int", sizeof(int), 4, nullptr},
        {"unsigned int (instance ids, inet_ntoa_b)", sizeof(unsigned int), 4, nullptr},
        {"unsigned short (hd_cksum)", sizeof(unsigned short), 2, nullptr},
    };
    return table;
}

TEST(Layout, RecordsMatchTheirFixedSizesAndArePrinted) {
    std::printf("target: %s, plain char is %s\n", kTarget, CHAR_MIN < 0 ? "signed" : "unsigned");
    for (const Record& r : records()) {
        std::printf("%-24s size %4zu align %zu%s\n", r.name, r.size, r.align,
                    r.fixed_size ? "" : "  (follows the word width)");
        std::size_t end = 0;
        for (const Field& f : r.fields) {
            std::printf("    %-12s offset %4zu size %4zu\n", f.name, f.offset, f.size);
            EXPECT_GE(f.offset, end) << r.name << "." << f.name << " overlaps the field before it";
            end = f.offset + f.size;
        }
        EXPECT_LE(end, r.size) << r.name;
        if (r.fixed_size) {
            EXPECT_EQ(r.fixed_size, r.size) << r.name;
        } else {
            EXPECT_EQ(0u, r.size % kWord) << r.name;
        }
    }
}

TEST(Layout, InterfaceTypeWidthsFollowTheTarget) {
    for (const Width& w : widths()) {
        std::printf("%-44s %zu bytes%s%s%s\n", w.what, w.size, w.note ? "  (" : "", w.note ? w.note : "",
                    w.note ? ")" : "");
        EXPECT_EQ(w.want, w.size) << w.what;
    }
}

// Plain char is signed on x86 and unsigned on ARM: bytes above 0x7F must be
// classed and compared the same way on both.
TEST(Layout, HighBitCharactersBehaveTheSameOnBothTargets) {
    const char high = static_cast<char>(0xE9);
    EXPECT_EQ(0, isHexDigit(high));
    EXPECT_EQ(0, base64val(high));
    EXPECT_EQ(0, isNumber("1\xE9"));
    // Compared as unsigned bytes, as the C library compares text.
    EXPECT_EQ(1, stricmp("\xE9", "a"));
    EXPECT_EQ(-1, strnicmp("a", "\xE9", 1));
}

}  // namespace
