// SPDX-License-Identifier: MIT
// Data-model access: the parts that need no bus, and the refusals before
// the program has attached.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <vantorshared.h>

namespace {

// Builds "a\0b\0...\0" as the multi-read writes it.
std::string entries(std::initializer_list<const char*> items) {
    // Each item gets its own NUL, so {"a=1", "b=2"} gives the eight bytes a=1\0b=2\0; std::string
    // keeps the embedded NULs and counts them in size().
    std::string out;
    for (const char* i : items) {
        out += i;
        out += '\0';
    }
    return out;
}

// Only the third entry matches: the first has the name after a leading "X.", and in the second the
// name runs on into "ActiveX" instead of meeting '='.
TEST(GetFormData, NameMustStandAtTheStartOfAnEntryAndBeFollowedByEquals) {
    std::string buf = entries({"X.Device.Hosts.Host.1.Active=no", "Device.Hosts.Host.1.ActiveX=1",
                               "Device.Hosts.Host.1.Active=true", "Device.Hosts.Host.1.Name=pc"});
    // The extra NUL after the last entry's own makes an empty entry, which ends the search.
    buf += '\0';
    // A non-null dummy that is never dereferenced, so the checks below show that GetFormData set
    // next itself.
    char* next = reinterpret_cast<char*>(1);
    char* v = GetFormData(&buf[0], static_cast<int>(buf.size()), "Device.Hosts.Host.1.Active", &next);
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("true", v);
    ASSERT_NE(nullptr, next);
    EXPECT_STREQ("Device.Hosts.Host.1.Name=pc", next);
}

TEST(GetFormData, EndsAtAnEmptyEntryOrTheGivenLength) {
    struct Case {
        std::string buf;
        int len;  // -1: whole buffer
        const char* name;
        const char* want;  // nullptr: not found
    } cases[] = {
        {entries({"a=1", "", "b=2"}), -1, "b", nullptr},  // empty entry ends the search
        {entries({"a=1", "b=2"}), 4, "b", nullptr},       // b lies beyond the length
        {entries({"a=1", "b=2"}), -1, "b", "2"},
        {entries({"a=", "b=2"}), -1, "a", ""},             // empty value
        {std::string("a=1\0bb=22", 9), -1, "bb", "22"},    // last entry unterminated
        {std::string("a=1\0bb=2", 6), -1, "bb", nullptr},  // name cut by the length
        {entries({"a=1"}), -1, "", nullptr},               // "=1" is no empty name match
    };
    for (auto& c : cases) {
        // In the second case the eight bytes a=1\0b=2\0 are searched with length 4, which covers
        // only a=1\0; in the sixth, the six bytes a=1\0bb hold the name but no '=' after it.
        int len = c.len < 0 ? static_cast<int>(c.buf.size()) : c.len;
        char* next = reinterpret_cast<char*>(1);
        char* v = GetFormData(&c.buf[0], len, c.name, &next);
        if (c.want == nullptr) {
            EXPECT_EQ(nullptr, v) << c.name;
            EXPECT_EQ(nullptr, next);
        } else {
            ASSERT_NE(nullptr, v) << c.name;
            // The value is measured with strnlen bounded by the buffer size, so the unterminated
            // last entry of the fifth case reads as "22".
            EXPECT_EQ(std::string(c.want), std::string(v, strnlen(v, c.buf.size())));
        }
    }
    EXPECT_EQ(nullptr, GetFormData(nullptr, 5, "a", nullptr));
}

// Matching is case-sensitive: "eRT." and "eMG." return 0, move the cursor past the prefix and copy
// it with its dot; anything else returns 1 and leaves both alone. A bare "eRT" still yields the
// full prefix while the cursor stops on the NUL.
TEST(CheckAndSetSubsystemPrefix, SplitsKnownPrefixes) {
    struct Case {
        const char* name;
        int rc;
        const char* rest;
        const char* prefix;
    } cases[] = {
        {"eRT.Device.X", 0, "Device.X", "eRT."},
        {"eMG.Device.X", 0, "Device.X", "eMG."},
        {"Device.X", 1, "Device.X", ""},
        {"ert.Device.X", 1, "ert.Device.X", ""},
        {"eRT", 0, "", "eRT."},  // stops at the end, not past it
    };
    for (const auto& c : cases) {
        // The name is copied into a writable buffer because the cursor moves within it; "eRT."
        // with its NUL fills five of prefix's eight bytes.
        char buf[64];
        std::strcpy(buf, c.name);
        char* cursor = buf;
        char prefix[8] = "";
        EXPECT_EQ(c.rc, CheckAndSetSubsystemPrefix(&cursor, prefix)) << c.name;
        EXPECT_STREQ(c.rest, cursor) << c.name;
        EXPECT_STREQ(c.prefix, prefix) << c.name;
    }
}

TEST(CcspReturnValueToString, NamesCodesAndPrefersTheFirstOfDuplicates) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {100, "CCSP_SUCCESS"},
        {102, "CCSP_FAILURE"},
        {9000, "CCSP_ERR_CWMP_BEGINNING"},
        {9005, "CCSP_ERR_INVALID_PARAMETER_NAME"},
        {9031, "CCSP_ERR_VERSION_NOT_SPECIFIED"},
        {9032, "CCSP_ERR_VERSION_EXISTS"},
        {201, "CCSP_CR_ERR_NAMESPACE_OVERLAP"},
        {208, "CCSP_CR_ERR_SESSION_IN_PROGRESS"},
        {12345, "UNKNOWN MESSAGE TYPE"},
        {0, "UNKNOWN MESSAGE TYPE"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.name, ccspReturnValueToString(c.code)) << c.code;
}

TEST(CcspReturnValueToString, TableRunsOneToOneFrom9001To9031) {
    // The scan assumes 9001 is in retValueToString; from there the 31 codes through 9031 must sit
    // in consecutive entries.
    int i = 0;
    while (retValueToString[i].code != 9001) ++i;
    for (int code = 9001; code <= 9031; ++code, ++i) EXPECT_EQ(code, retValueToString[i].code);
    while (retValueToString[i].name[0] != '\0') ++i;
    // The first entry with an empty name ends the table; at index 50 it means 50 named entries
    // precede it.
    EXPECT_EQ(50, i);
}

// With bus_handle still null every request returns -1, and shutdown_cosa still returns 0.
TEST(DataModelBeforeAttach, EveryRequestFails) {
    ASSERT_EQ(nullptr, bus_handle);
    char buf[16];
    // The 0x5A fill lets the check after getStr show the buffer was left as it was.
    std::memset(buf, 0x5A, sizeof buf);
    EXPECT_EQ(-1, getStr("Device.DeviceInfo.SerialNumber", buf, sizeof buf));
    EXPECT_EQ(0x5A, static_cast<unsigned char>(buf[0]));
    EXPECT_EQ(-1, setStr("Device.X", "1", 1));
    EXPECT_EQ(-1, setStrIfDifferentFromCurrentCfg("Device.X", "1", 1));
    EXPECT_EQ(-1, getInstanceIds("Device.Hosts.Host.", buf, sizeof buf));
    unsigned ids[2], count = 0;
    EXPECT_EQ(-1, DmExtGetInstanceIds("Device.Hosts.Host.", ids, 2, &count));
    char names[1][512] = {"Device.Hosts.Host.1."};
    EXPECT_EQ(-1, DmExtGetStrsWithRootObj("Device.Hosts.Host.1.", names, 1, buf, sizeof buf));
    DmExtSetStr_t e{};
    EXPECT_EQ(-1, DmExtSetStrsWithRootObj("Device.X.", 1, &e, 1));
    int inst = 0;
    EXPECT_EQ(-1, addTblObj("Device.Hosts.Host.", &inst));
    EXPECT_EQ(-1, delTblObj("Device.Hosts.Host.1."));
    EXPECT_EQ(-1, getStr("", buf, sizeof buf));
    EXPECT_EQ(-1, getStr(nullptr, buf, sizeof buf));
    EXPECT_EQ(0, shutdown_cosa());
}

// The multi-set record is 1088 bytes with type at offset 512 and value at 576, leaving 512 bytes
// from value to the end; the asserts catch any change to that layout.
static_assert(sizeof(DmExtSetStr_t) == 1088, "entry record of the multi-set");
static_assert(offsetof(DmExtSetStr_t, type) == 512 && offsetof(DmExtSetStr_t, value) == 576, "entry layout");

}  // namespace
