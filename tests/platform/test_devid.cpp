// SPDX-License-Identifier: MIT
// The device-identification stand-in: lookups by MAC from its table file,
// escapes, bounds, and a table that changes while a program runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devid.h"
#include "test_support.h"

namespace {

// Before each test, DEVID_TABLE names a file in a fresh temporary directory. Each test writes the
// table itself, and setenv's overwrite flag replaces the previous test's value.
class DevidTable : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("devid.txt");
        setenv("DEVID_TABLE", path.c_str(), 1);
    }
    vt::TempDir dir;
    std::string path;
};

TEST_F(DevidTable, LooksUpByMacInAnyCase) {
    vt::write_file(path,
                   "# comment\n"
                   "AA:BB:CC:00:00:01 name Kitchen \\x22Tab\\x22 \\\\ 1\n"
                   "aa:bb:cc:00:00:01 type Tablet\n"
                   "aa:bb:cc:00:00:01 customized 1\n"
                   "aa:bb:cc:00:00:01 brand Acme\n"
                   "typeid 12 Tablet\n");
    char buf[64];
    ASSERT_EQ(0, pym_getDeviceNameByPriority("aa:bb:cc:00:00:01", buf, sizeof buf));
    EXPECT_STREQ("Kitchen \"Tab\" \\ 1", buf);
    ASSERT_EQ(0, pym_getDeviceTypeByPriority("AA:bb:CC:00:00:01", buf, sizeof buf));
    EXPECT_STREQ("Tablet", buf);
    EXPECT_EQ(1, pym_customizationType("aa:bb:cc:00:00:01"));
    // The second argument is the name's length: 6 covers "Tablet" and gives 12, while 3 gives 0.
    EXPECT_EQ(12, get_halden_device_id("Tablet", 6));
    EXPECT_EQ(0, get_halden_device_id("Tablet", 3));

    // Unknown: buffers untouched, the record zeroed.
    std::strcpy(buf, "preset");
    EXPECT_NE(0, pym_getDeviceModelByPriority("aa:bb:cc:00:00:01", buf, sizeof buf));
    EXPECT_NE(0, pym_getDeviceNameByPriority("aa:bb:cc:00:00:02", buf, sizeof buf));
    EXPECT_STREQ("preset", buf);
    EXPECT_EQ(0, pym_customizationType("aa:bb:cc:00:00:02"));
    device_info_record_t record;
    // Every byte is set to 0xFF so that zeroing shows: the first byte of user_agent and byte 350
    // of device_type must both be 0.
    std::memset(&record, 0xFF, sizeof record);
    EXPECT_NE(0, get_device_info_by_mac(&record, "aa:bb:cc:00:00:02"));
    EXPECT_EQ(0, record.user_agent[0] | record.device_type[350]);
    ASSERT_EQ(0, get_device_info_by_mac(&record, "aa:bb:cc:00:00:01"));
    EXPECT_STREQ("Acme", record.brand);
    // A field missing from the table reads as an empty string.
    EXPECT_STREQ("", record.os_name);
}

TEST_F(DevidTable, CutToTheBufferAndReadAgainWhenChanged) {
    vt::write_file(path, "aa:bb:cc:00:00:01 name " + std::string(300, 'n') + "\n");
    char buf[8];
    std::memset(buf, 0x7F, sizeof buf);
    // Told the buffer holds 6 bytes, the lookup writes 5 characters and a terminator, and leaves
    // buf[6] as it was.
    ASSERT_EQ(0, pym_getDeviceNameByPriority("aa:bb:cc:00:00:01", buf, 6));
    EXPECT_STREQ("nnnnn", buf);
    EXPECT_EQ(0x7F, buf[6]);
    // The table is rewritten while the program runs, and the next lookup sees the new name without
    // a restart.
    vt::write_file(path, "aa:bb:cc:00:00:01 name Renamed at once\n");
    char name[64];
    ASSERT_EQ(0, pym_getDeviceNameByPriority("aa:bb:cc:00:00:01", name, sizeof name));
    EXPECT_STREQ("Renamed at once", name);
    // With the table gone, lookups fail.
    std::remove(path.c_str());
    EXPECT_NE(0, pym_getDeviceNameByPriority("aa:bb:cc:00:00:01", name, sizeof name));
}

}  // namespace
