// SPDX-License-Identifier: MIT
// The QoS device table kept in the configuration store.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store_fixture.h"
#include "syscfg.h"
#include "test_support.h"
#include "vantorshared/qos_table.h"

namespace {

// Builds an entry from a zeroed struct, so padding and unused label bytes are zero and
// whole-struct memcmp checks compare equal; snprintf cuts the label to its field and always
// terminates it.
QosDevEntry make_entry(unsigned char id, int32_t first, int32_t second, int32_t third, int32_t fourth,
                       const char* label) {
    QosDevEntry e;
    std::memset(&e, 0, sizeof e);
    // The sixth MAC byte is the id itself and the fifth is 0xD4 for ids below 16, else 0xE5, so
    // make_entry(0x0A, …) stores as 001A2BC3D40A and 0xBF as 001A2BC3E5BF; ids 1 to 129 therefore
    // give distinct MACs.
    const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0xC3, static_cast<unsigned char>(id >> 4 == 0 ? 0xD4 : 0xE5), id};
    std::memcpy(e.mac, mac, sizeof mac);
    e.first_number = first;
    e.second_number = second;
    e.third_number = third;
    e.fourth_number = fourth;
    std::snprintf(e.label, sizeof e.label, "%s", label);
    return e;
}

// Device n carries numbers n, n+1, n+2, n+3 and label "devn"; the expected texts show device(3)
// stored as 001A2BC3D403:3:04:5:6:dev3, with the second number written in two digits.
QosDevEntry device(int n) {
    return make_entry(static_cast<unsigned char>(n), n, n + 1, n + 2, n + 3, ("dev" + std::to_string(n)).c_str());
}

// Returns what AddQosDevEntry returns, which the tests expect to be the entry's 1-based place
// after adding, or -1.
int add(const QosDevEntry& e) { return AddQosDevEntry(&e); }

class QosTable : public vt::StoreFixture {
protected:
    // Gives the raw stored text of a key, or "<missing>" when syscfg_get reports failure, so an
    // unset key can be told apart from an empty value.
    std::string stored(const std::string& key) {
        char buf[512];
        return syscfg_get(nullptr, key.c_str(), buf, sizeof buf) == 0 ? buf : "<missing>";
    }
    // Entries are kept under iqos_dev_1 up to iqos_dev_<count>, numbered from 1.
    std::string stored_entry(int n) { return stored("iqos_dev_" + std::to_string(n)); }
    // Stored texts of entries 1..count, one per line.
    std::string table() {
        std::string all;
        // GetQosDevNum is read again on each pass, so the loop follows the stored count, which is
        // capped at QOS_DEV_MAX_ENTRIES.
        for (int i = 1; i <= GetQosDevNum(); ++i) all += stored_entry(i) + "\n";
        return all;
    }
};

// With no count stored, every lookup misses and index 1 already lies past the table.
TEST_F(QosTable, EmptyTable) {
    EXPECT_EQ(0, GetQosDevNum());
    QosDevEntry e = device(1);
    EXPECT_EQ(-1, FindQosDevIndexByMac(e.mac));
    EXPECT_EQ(-1, GetQosDevEntryByMac(e.mac, &e));
    EXPECT_EQ(-1, GetQosDevEntryByIndex(1, &e));
    EXPECT_EQ(-1, DeleteQosDevEntry(1));
}

TEST_F(QosTable, StoredTextAndReadBackSurviveReboot) {
    QosDevEntry a = make_entry(0x0A, 7, 5, -3, 2147483647, "tv");
    QosDevEntry b = make_entry(0xBF, INT32_MIN, -5, 0, 123, "phone:kitchen");
    ASSERT_EQ(1, AddQosDevEntry(&a));
    ASSERT_EQ(2, AddQosDevEntry(&b));

    EXPECT_EQ("001A2BC3D40A:7:05:-3:2147483647:tv", stored_entry(1));
    EXPECT_EQ("001A2BC3E5BF:-2147483648:-5:0:123:phone:kitchen", stored_entry(2));
    EXPECT_EQ("2", stored("qosDevCount"));

    // Only committed values outlive a reboot.
    std::remove(dir.file("live/syscfg.db").c_str());
    // The live store file is gone, so both entries can only come back if adding them also made
    // them outlast that file.
    ASSERT_EQ(0, syscfg_init());
    ASSERT_EQ(2, GetQosDevNum());

    QosDevEntry got;
    // Filling with 0xFF makes any field the read leaves unwritten show up instead of passing as
    // zero.
    std::memset(&got, 0xFF, sizeof got);
    ASSERT_EQ(0, GetQosDevEntryByMac(b.mac, &got));
    EXPECT_EQ(0, std::memcmp(b.mac, got.mac, 6));
    EXPECT_EQ(INT32_MIN, got.first_number);
    EXPECT_EQ(-5, got.second_number);
    EXPECT_EQ(0, got.third_number);
    EXPECT_EQ(123, got.fourth_number);
    // The label keeps its own colon, so it is read as everything after the fifth separator.
    EXPECT_STREQ("phone:kitchen", got.label);

    ASSERT_EQ(0, GetQosDevEntryByIndex(1, &got));
    EXPECT_EQ(0, std::memcmp(a.mac, got.mac, 6));
    EXPECT_EQ(7, got.first_number);
    EXPECT_EQ(5, got.second_number);
    EXPECT_EQ(-3, got.third_number);
    EXPECT_EQ(INT32_MAX, got.fourth_number);
    EXPECT_EQ(2, FindQosDevIndexByMac(b.mac));
}

// Adding a MAC already present removes it from its place, shifts later entries down and appends it
// with the new values; the count stays 3.
TEST_F(QosTable, SameMacMovesToTheEndWithNewValues) {
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(n, add(device(n)));
    QosDevEntry again = make_entry(2, 40, 41, 42, 43, "renamed");
    EXPECT_EQ(3, AddQosDevEntry(&again));
    EXPECT_EQ(3, GetQosDevNum());
    EXPECT_EQ(3, FindQosDevIndexByMac(again.mac));
    EXPECT_EQ(
        "001A2BC3D401:1:02:3:4:dev1\n"
        "001A2BC3D403:3:04:5:6:dev3\n"
        "001A2BC3D402:40:41:42:43:renamed\n",
        table());
}

// A full table of 128 drops entry 1, shifts entries 2 to 128 down by one and puts the newcomer at
// 128; key iqos_dev_129 is never written.
TEST_F(QosTable, FullTableEvictsTheOldest) {
    for (int n = 1; n <= QOS_DEV_MAX_ENTRIES; ++n) ASSERT_EQ(n, add(device(n)));
    ASSERT_EQ(128, GetQosDevNum());

    QosDevEntry newcomer = device(129);
    EXPECT_EQ(128, AddQosDevEntry(&newcomer));
    EXPECT_EQ(128, GetQosDevNum());
    EXPECT_EQ(-1, FindQosDevIndexByMac(device(1).mac));
    EXPECT_EQ(1, FindQosDevIndexByMac(device(2).mac));
    EXPECT_EQ(127, FindQosDevIndexByMac(device(128).mac));
    EXPECT_EQ(128, FindQosDevIndexByMac(newcomer.mac));
    EXPECT_EQ("<missing>", stored_entry(129));

    // Re-adding a present device of a full table evicts nobody.
    QosDevEntry second = device(2);
    // Device 2 sits at place 1 and moves to the end, so device 3 drops to 1 and the newcomer to
    // 127.
    EXPECT_EQ(128, AddQosDevEntry(&second));
    EXPECT_EQ(1, FindQosDevIndexByMac(device(3).mac));
    EXPECT_EQ(127, FindQosDevIndexByMac(newcomer.mac));
}

// Deleting entry 2 moves entry 3 into its place and unsets the old last key.
TEST_F(QosTable, DeleteInTheMiddleShiftsLaterEntries) {
    for (int n = 1; n <= 3; ++n) add(device(n));
    ASSERT_EQ(0, DeleteQosDevEntry(2));
    EXPECT_EQ(2, GetQosDevNum());
    EXPECT_EQ(
        "001A2BC3D401:1:02:3:4:dev1\n"
        "001A2BC3D403:3:04:5:6:dev3\n",
        table());
    EXPECT_EQ("<missing>", stored_entry(3));

    ASSERT_EQ(0, DeleteQosDevEntry(2));
    ASSERT_EQ(0, DeleteQosDevEntry(1));
    EXPECT_EQ(0, GetQosDevNum());
    EXPECT_EQ("<missing>", stored_entry(1));
}

// Indices outside 1..count, including both int extremes, fail without touching the output entry,
// the count or the stored texts.
TEST_F(QosTable, NumbersOutsideTheTableAreRefusedAndChangeNothing) {
    for (int n = 1; n <= 3; ++n) add(device(n));
    const std::string before = table();
    for (int index : {0, -1, -3, INT_MIN, 4, INT_MAX}) {
        QosDevEntry e = device(9);
        const QosDevEntry untouched = e;
        EXPECT_EQ(-1, GetQosDevEntryByIndex(index, &e)) << index;
        EXPECT_EQ(0, std::memcmp(&untouched, &e, sizeof e)) << index;
        EXPECT_EQ(-1, DeleteQosDevEntry(index)) << index;
        EXPECT_EQ(3, GetQosDevNum()) << index;
    }
    EXPECT_EQ(before, table());
    EXPECT_EQ("<missing>", stored_entry(0));

    QosDevEntry e = device(1);
    // A null entry or MAC pointer fails with -1 and leaves the stored texts as they were.
    EXPECT_EQ(-1, GetQosDevEntryByIndex(1, nullptr));
    EXPECT_EQ(-1, GetQosDevEntryByMac(e.mac, nullptr));
    EXPECT_EQ(-1, GetQosDevEntryByMac(nullptr, &e));
    EXPECT_EQ(-1, FindQosDevIndexByMac(nullptr));
    EXPECT_EQ(-1, AddQosDevEntry(nullptr));
    EXPECT_EQ(before, table());
}

// Reading by MAC keeps only the label text up to its first blank.
TEST_F(QosTable, LabelsAreCutAtBlanksAndToTheStoredText) {
    QosDevEntry spaced = make_entry(1, 1, 2, 3, 4, "living room tv");
    AddQosDevEntry(&spaced);
    QosDevEntry got;
    std::memset(&got, 0xFF, sizeof got);
    ASSERT_EQ(0, GetQosDevEntryByMac(spaced.mac, &got));
    EXPECT_STREQ("living", got.label);

    // By number, the caller's label stays as it was.
    std::strcpy(got.label, "caller's own");
    // By index, the numbers are filled in but the caller's label is left as it was.
    ASSERT_EQ(0, GetQosDevEntryByIndex(1, &got));
    EXPECT_STREQ("caller's own", got.label);
    EXPECT_EQ(1, got.first_number);

    // A label filling its whole field without a terminator: the stored text
    // stays within 127 characters and reads back terminated.
    QosDevEntry full = make_entry(2, 1, 2, 3, 4, "");
    // The label now fills its whole field with no terminator.
    std::memset(full.label, 'x', sizeof full.label);
    AddQosDevEntry(&full);
    const std::string text = stored_entry(2);
    EXPECT_EQ(127u, text.size());
    std::memset(&got, 0xFF, sizeof got);
    ASSERT_EQ(0, GetQosDevEntryByMac(full.mac, &got));
    // The stored text is 127 characters and its prefix "001A2BC3D402:1:02:3:4:" takes 22, so 105
    // x's remain for the label.
    EXPECT_EQ(std::string(127 - 22, 'x'), got.label);

    QosDevEntry empty = make_entry(3, 1, 2, 3, 4, "");
    AddQosDevEntry(&empty);
    std::memset(&got, 0xFF, sizeof got);
    ASSERT_EQ(0, GetQosDevEntryByMac(empty.mac, &got));
    EXPECT_STREQ("", got.label);
}

// A malformed MAC, a number beyond int32 and a missing key each make that entry unreadable.
TEST_F(QosTable, UnreadableStoredEntriesCountAsAbsent) {
    for (int n = 1; n <= 3; ++n) add(device(n));
    syscfg_set(nullptr, "iqos_dev_1", "not-a-mac-at-all");
    syscfg_set(nullptr, "iqos_dev_2", "001A2BC3D402:99999999999:00:0:0:big");
    syscfg_unset(nullptr, "iqos_dev_3");

    QosDevEntry e = device(9);
    const QosDevEntry untouched = e;
    for (int index : {1, 2, 3}) {
        // Each unreadable entry fails to read and leaves the caller's entry byte for byte
        // unchanged.
        EXPECT_EQ(-1, GetQosDevEntryByIndex(index, &e)) << index;
        EXPECT_EQ(0, std::memcmp(&untouched, &e, sizeof e)) << index;
    }
    EXPECT_EQ(-1, FindQosDevIndexByMac(device(1).mac));
    // Finding by MAC reads only the MAC part, so entry 2's oversized number does not hide it.
    EXPECT_EQ(2, FindQosDevIndexByMac(device(2).mac)) << "the MAC alone still finds it";
    EXPECT_EQ(-1, GetQosDevEntryByMac(device(2).mac, &e));

    // Deleting entry 2 moves the gap of entry 3 down instead of copying stale text.
    ASSERT_EQ(0, DeleteQosDevEntry(2));
    // Entry 3 was unset, so moving it down leaves key 2 unset rather than holding stale text.
    EXPECT_EQ("<missing>", stored_entry(2));
    EXPECT_EQ(2, GetQosDevNum());
}

// An empty, non-numeric, negative or overflowing count reads as 0, while a plain number is taken
// as it is.
TEST_F(QosTable, CountThatIsNotANumberReadsAsZero) {
    for (const char* bad : {"", "abc", "-4", "99999999999999999999"}) {
        syscfg_set(nullptr, "qosDevCount", bad);
        EXPECT_EQ(0, GetQosDevNum()) << '"' << bad << '"';
    }
    syscfg_set(nullptr, "qosDevCount", "12");
    EXPECT_EQ(12, GetQosDevNum());
}

TEST_F(QosTable, CountPastTheTableIsTheTableSize) {
    // A corrupt count must not make lookups walk two billion missing keys.
    syscfg_set(nullptr, "qosDevCount", "2000000000");
    // A count past the table is capped at QOS_DEV_MAX_ENTRIES, so lookups walk at most 128 keys.
    EXPECT_EQ(QOS_DEV_MAX_ENTRIES, GetQosDevNum());
    const unsigned char absent[6] = {0x02, 0, 0, 0, 0, 0x99};
    EXPECT_EQ(-1, FindQosDevIndexByMac(absent));
    // Adding evicts the oldest and appends at the last place, as in a full table.
    EXPECT_EQ(QOS_DEV_MAX_ENTRIES, add(device(1)));
    // After the eviction the count is still the table size.
    EXPECT_EQ(QOS_DEV_MAX_ENTRIES, GetQosDevNum());
}

}  // namespace
