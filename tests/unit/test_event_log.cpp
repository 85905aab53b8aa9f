// SPDX-License-Identifier: MIT
// The event log ring in the configuration store: filter, burst rule, merge,
// wrap with the mail trigger, and clearing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <vector>

#include "private_mounts.h"
#include "recorded_commands.h"
#include "syscfg.h"
#include "test_support.h"
#include "timed_lock.h"
#include "vantorshared/event_log.h"

namespace {

// Twelve low bits, covering every category bit the type table below uses, 0x1 through 0x800.
constexpr unsigned kAllCategories = 0xFFF;

// Entries are kept under 1-based indexes, 1 up to ROUTER_LOG_MAX_ENTRIES.
std::string key_of(int index) { return "routerLogentry_" + std::to_string(index); }

std::string get(const std::string& key) {
    char buf[4096];
    std::memset(buf, 0xFF, sizeof buf);
    // A failed read yields the marker "<missing>", which no stored entry in these tests equals.
    return syscfg_get(nullptr, key.c_str(), buf, sizeof buf) == 0 ? buf : "<missing>";
}

void set(const std::string& key, const std::string& value) {
    ASSERT_EQ(0, syscfg_set(nullptr, key.c_str(), value.c_str())) << key;
}

// Splits on every '|' and keeps empty fields: "a||b|" gives "a", "", "b" and "". A stored entry
// has nine fields.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        out.push_back(text.substr(start, bar - start));
    out.push_back(text.substr(start));
    return out;
}

// The stored entry without its time: "count|addr|port|addr|port|mac|mac|message".
std::string untimed(int index) {
    std::string text = get(key_of(index));
    if (text == "<missing>") return text;
    std::vector<std::string> f = split(text);
    if (f.size() != 9) return "<malformed: " + text + ">";
    std::string out = f[0];
    for (std::size_t i = 2; i < f.size(); ++i) out += "|" + f[i];
    return out;
}

// Seconds between the stored time of an entry and now (-1 when unreadable).
long age_of(int index) {
    std::vector<std::string> f = split(get(key_of(index)));
    if (f.size() != 9) return -1;
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    // The time is parsed in the ctime layout, %e taking the space-padded day; any trailing text
    // makes the entry unreadable.
    const char* end = strptime(f[1].c_str(), "%a %b %e %H:%M:%S %Y", &tm);
    if (end == nullptr || *end != '\0') return -1;
    // The store has no time_offset: the entries are written in GMT.
    return static_cast<long>(std::time(nullptr) - timegm(&tm));
}

router_log_entry event(int type, const char* message, const char* addr1 = "10.0.0.1", int port1 = 80,
                       const char* addr2 = "10.0.0.2", int port2 = 443) {
    // logEntryInit runs first, so fields not set here keep its zero addresses and MACs; snprintf
    // cuts each text to its field.
    router_log_entry e;
    logEntryInit(&e);
    e.event_type = type;
    std::snprintf(e.message, sizeof e.message, "%s", message);
    std::snprintf(e.first_addr, sizeof e.first_addr, "%s", addr1);
    std::snprintf(e.second_addr, sizeof e.second_addr, "%s", addr2);
    e.first_port = static_cast<uint16_t>(port1);
    e.second_port = static_cast<uint16_t>(port2);
    return e;
}

class EventLog : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_store();
        // The burst rule remembers the last type per process: start from a
        // type no case here logs twice.
        router_log_entry marker = event(33, "start");
        set("logFilter", std::to_string(kAllCategories));
        // The marker goes into a throwaway store; a second fresh store follows so each test starts
        // empty with every category enabled.
        addLogEntry(&marker);
        fresh_store();
        set("logFilter", std::to_string(kAllCategories));
    }
    void fresh_store() {
        // Each call gets a new directory from the counter, so nothing from an earlier store
        // carries over; syscfg_init then opens the paths named in the environment.
        ++stores;
        std::string base = dir.file("store" + std::to_string(stores));
        setenv("SYSCFG_STORE", (base + "/live/syscfg.db").c_str(), 1);
        setenv("SYSCFG_NVRAM", (base + "/nvram/syscfg.db").c_str(), 1);
        live = base + "/live/syscfg.db";
        ASSERT_EQ(0, syscfg_init());
    }
    // Only committed values outlive a reboot.
    void reboot() {
        // Removing the live file and reopening leaves only what was committed to the nvram path.
        std::remove(live.c_str());
        ASSERT_EQ(0, syscfg_init());
    }
    // numOfLogEntry(0) reports the index of the newest entry, 0 when the log is empty.
    int newest() { return numOfLogEntry(0); }
    vt::TempDir dir;
    std::string live;
    int stores = 0;
};

TEST(EventLogEntry, InitSetsTheZeroAddressesAndClearsTheRest) {
    router_log_entry e;
    // The 0xAB fill shows which bytes logEntryInit writes.
    std::memset(&e, 0xAB, sizeof e);
    EXPECT_EQ(0, logEntryInit(&e));
    EXPECT_EQ(0, e.event_type);
    EXPECT_STREQ("0.0.0.0", e.first_addr);
    EXPECT_STREQ("0.0.0.0", e.second_addr);
    EXPECT_STREQ("00:00:00:00:00:00", e.first_mac);
    EXPECT_STREQ("00:00:00:00:00:00", e.second_mac);
    EXPECT_EQ(0, e.first_port);
    EXPECT_EQ(0, e.second_port);
    for (char c : e.message) ASSERT_EQ('\0', c);
    for (std::size_t i = sizeof "0.0.0.0"; i < sizeof e.first_addr; ++i) ASSERT_EQ('\0', e.first_addr[i]);
    EXPECT_EQ(0, logEntryInit(nullptr));
}

// ---- storing and merging ----

TEST_F(EventLog, FirstEntryGoesToIndexOneAndIsCommitted) {
    EXPECT_EQ(0, newest());
    router_log_entry e = event(5, "Port scan");
    std::snprintf(e.first_mac, sizeof e.first_mac, "aa:bb:cc:dd:ee:01");
    EXPECT_EQ(0, addLogEntry(&e));
    // The reboot shows addLogEntry committed both routerLogNum and the entry.
    reboot();
    EXPECT_EQ("1", get("routerLogNum"));
    EXPECT_EQ(1, newest());
    EXPECT_EQ("1|10.0.0.1|80|10.0.0.2|443|aa:bb:cc:dd:ee:01|00:00:00:00:00:00|Port scan", untimed(1));
    long age = age_of(1);
    // The stored time is the moment of writing, so its age lies within 0 to 2 seconds.
    EXPECT_GE(age, 0);
    EXPECT_LE(age, 2);
}

TEST_F(EventLog, RepeatOfTheNewestEntryRaisesItsCountAndTakesTheNewTime) {
    set("routerLogNum", "2");
    set(key_of(1), "1|Mon Jan  1 00:00:00 2024|10.0.0.9|1|10.0.0.9|2|m|m|older");
    set(key_of(2), "4|Mon Jan  1 00:00:00 2024|10.0.0.1|80|10.0.0.2|443|aa|bb|Port scan");
    router_log_entry e = event(5, "Port scan");
    std::snprintf(e.first_mac, sizeof e.first_mac, "11:22:33:44:55:66");  // MAC addresses are not compared
    // The event matches entry 2 in message, addresses and ports, so the count goes from 4 to 5,
    // the time is replaced and the MAC fields come from the new event; entry 1 stays as it was.
    EXPECT_EQ(0, _addLogEntry(&e));
    reboot();
    EXPECT_EQ(2, newest());
    EXPECT_EQ("5|10.0.0.1|80|10.0.0.2|443|11:22:33:44:55:66|00:00:00:00:00:00|Port scan", untimed(2));
    EXPECT_LE(age_of(2), 2);
    EXPECT_GE(age_of(2), 0);
    EXPECT_EQ("1|Mon Jan  1 00:00:00 2024|10.0.0.9|1|10.0.0.9|2|m|m|older", get(key_of(1)));
    EXPECT_EQ("<missing>", get(key_of(3)));
}

TEST_F(EventLog, AnyOtherMessageAddressOrPortMakesANewEntry) {
    const router_log_entry base = event(5, "Port scan");
    const struct {
        const char* what;
        router_log_entry entry;
    } cases[] = {
        {"message", event(5, "Port scan!")},
        {"first address", event(5, "Port scan", "10.0.0.7")},
        {"first port", event(5, "Port scan", "10.0.0.1", 81)},
        {"second address", event(5, "Port scan", "10.0.0.1", 80, "10.0.0.8")},
        {"second port", event(5, "Port scan", "10.0.0.1", 80, "10.0.0.2", 444)},
    };
    for (const auto& c : cases) {
        fresh_store();
        ASSERT_EQ(0, _addLogEntry(&base));
        // _addLogEntry stores two type-5 events within one second, so the burst rule of
        // addLogEntry does not act here.
        ASSERT_EQ(0, _addLogEntry(&c.entry));
        EXPECT_EQ(2, newest()) << c.what;
        EXPECT_EQ('1', untimed(1)[0]) << c.what;
        EXPECT_EQ('1', untimed(2)[0]) << c.what;
    }
    // Only the newest entry is merged into: A, B, A gives three entries.
    fresh_store();
    router_log_entry other = event(5, "other");
    _addLogEntry(&base);
    _addLogEntry(&other);
    _addLogEntry(&base);
    EXPECT_EQ(3, newest());
}

TEST_F(EventLog, EmptyMessagesAndFieldsStillMerge) {
    router_log_entry e;
    logEntryInit(&e);
    e.first_addr[0] = '\0';
    ASSERT_EQ(0, _addLogEntry(&e));
    ASSERT_EQ(0, _addLogEntry(&e));
    EXPECT_EQ(1, newest());
    // The empty first address and the empty message are stored as empty fields; the two equal
    // events give count 2.
    EXPECT_EQ("2||0|0.0.0.0|0|00:00:00:00:00:00|00:00:00:00:00:00|", untimed(1));
}

TEST_F(EventLog, SeparatorsAndLineBreaksInTextsCannotSpillIntoOtherFields) {
    router_log_entry e = event(5, "a|b\nc\rd", "10.0.0.1|9|x");
    std::snprintf(e.second_mac, sizeof e.second_mac, "|\n|");
    ASSERT_EQ(0, _addLogEntry(&e));
    EXPECT_EQ("1|10.0.0.1/9/x|80|10.0.0.2|443|00:00:00:00:00:00|/ /|a/b c d", untimed(1));
    // The same event again is recognised in its stored form.
    ASSERT_EQ(0, _addLogEntry(&e));
    EXPECT_EQ(1, newest());
    EXPECT_EQ('2', untimed(1)[0]);
    router_log_entry next = event(5, "next");
    ASSERT_EQ(0, _addLogEntry(&next));
    // The next entry is whole, so no text ran over into it.
    EXPECT_EQ("1|10.0.0.1|80|10.0.0.2|443|00:00:00:00:00:00|00:00:00:00:00:00|next", untimed(2));
}

TEST_F(EventLog, UnterminatedTextsAreCutToTheirFields) {
    router_log_entry e = event(5, "");
    std::memset(e.message, 'm', sizeof e.message);
    std::memset(e.first_addr, 'a', sizeof e.first_addr);
    ASSERT_EQ(0, _addLogEntry(&e));
    std::vector<std::string> f = split(get(key_of(1)));
    ASSERT_EQ(9u, f.size());
    // Texts without a NUL are cut to one less than their field size: 63 characters of address and
    // 511 of message.
    EXPECT_EQ(std::string(63, 'a'), f[2]);
    EXPECT_EQ(std::string(511, 'm'), f[8]);
}

TEST_F(EventLog, MalformedNewestEntryIsNotMergedInto) {
    // A wrong field count, a count that is not a number and a port that is not a number each make
    // the stored entry unusable for merging.
    const char* stored[] = {"garbage", "1|t|10.0.0.1|80|10.0.0.2|443|m", "x|t|10.0.0.1|80|10.0.0.2|443|m|m|Port scan",
                            "1|t|10.0.0.1|eighty|10.0.0.2|443|m|m|Port scan"};
    for (const char* text : stored) {
        fresh_store();
        set("routerLogNum", "1");
        set(key_of(1), text);
        router_log_entry e = event(5, "Port scan");
        ASSERT_EQ(0, _addLogEntry(&e));
        EXPECT_EQ(2, newest()) << text;
        // The malformed entry is kept byte for byte beside the new entry 2.
        EXPECT_EQ(text, get(key_of(1)));
    }
}

TEST_F(EventLog, NewestIndexReadsLikeANumberAndStaysWithinTheRing) {
    const struct {
        const char* stored;
        int expected;
    } cases[] = {{nullptr, 0}, {"0", 0},  {"7", 7},   {"512", 512},
                 {"900", 512}, {"-3", 0}, {"abc", 0}, {"99999999999999999999", 512}};
    for (const auto& c : cases) {
        fresh_store();
        if (c.stored) set("routerLogNum", c.stored);
        EXPECT_EQ(c.expected, newest()) << (c.stored ? c.stored : "absent");
    }
}

// A negative index is no writer's: the entries that exist tell where the
// log ends, and none of them is overwritten.
TEST_F(EventLog, NegativeNewestIndexIsRecoveredFromTheEntries) {
    const struct {
        const char* stored;
        std::vector<int> entries;
        int recovered;
    } cases[] = {
        {"-1", {1, 2, 3}, 3},
        {"-99999999999999999999", {1, 2, 3, 4, 5, 6, 7}, 7},
        {"-2", {1, 2, 5}, 5},  // a hole: the highest entry is the newest
        {"-1", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " with " + std::to_string(c.entries.size()) + " entries");
        fresh_store();
        set("routerLogNum", c.stored);
        for (int i : c.entries) set(key_of(i), "1|t|a|1|b|2|m|m|event " + std::to_string(i));
        // The highest index present is taken as the newest: {1, 2, 5} gives 5, no entries give 0.
        EXPECT_EQ(c.recovered, newest());
        router_log_entry e = event(5, "new");
        ASSERT_EQ(0, _addLogEntry(&e));
        // The new entry goes just past the recovered index, e.g. 6 after {1, 2, 5}, and
        // routerLogNum takes that value.
        EXPECT_EQ(std::to_string(c.recovered + 1), get("routerLogNum"));
        EXPECT_EQ("new", split(get(key_of(c.recovered + 1))).back());
        for (int i : c.entries) EXPECT_EQ("event " + std::to_string(i), split(get(key_of(i))).back()) << i;
    }
    // A full ring drops its oldest entry as usual.
    fresh_store();
    set("routerLogNum", "-5");
    // All 512 slots are filled, so the new entry makes every one move down by one.
    for (int i = 1; i <= ROUTER_LOG_MAX_ENTRIES; ++i) set(key_of(i), "1|t|a|1|b|2|m|m|event " + std::to_string(i));
    router_log_entry e = event(5, "new");
    ASSERT_EQ(0, _addLogEntry(&e));
    // The index ends at 512, slot 1 holds what was in slot 2 and the new entry is in the last
    // slot.
    EXPECT_EQ(std::to_string(ROUTER_LOG_MAX_ENTRIES), get("routerLogNum"));
    EXPECT_EQ("event 2", split(get(key_of(1))).back());
    EXPECT_EQ("new", split(get(key_of(ROUTER_LOG_MAX_ENTRIES))).back());
    // Clearing removes every entry there is.
    fresh_store();
    set("logFilter", std::to_string(kAllCategories));
    set("routerLogNum", "-1");
    for (int i = 1; i <= 4; ++i) set(key_of(i), "1|t|a|1|b|2|m|m|event " + std::to_string(i));
    EXPECT_EQ(0, clearAllLogEntry(0));
    // Clearing leaves its own marker entry at index 1 and removes indexes 2 to 4.
    EXPECT_EQ(1, newest());
    for (int i = 2; i <= 4; ++i) EXPECT_EQ("<missing>", get(key_of(i))) << i;
}

// ---- filter and burst rule ----

TEST_F(EventLog, EachTypeIsKeptOnlyWhenItsCategoryIsEnabled) {
    // Expected category bit for each type 0 to 34, indexed by type.
    const unsigned category[35] = {0x8,   0x8,   0x8,   0x8, 0x8,   0x8, 0x40, 0x8,   0x8,  0x8,  0x8, 0x4,
                                   0x4,   0x1,   0x2,   0x2, 0x8,   0x8, 0x40, 0x40,  0x10, 0x20, 0x8, 0x200,
                                   0x200, 0x400, 0x400, 0x8, 0x100, 0x8, 0x8,  0x800, 0x8,  0x8,  0x8};
    int stored = 0;
    for (int type = 0; type < 35; ++type) {
        router_log_entry e = event(type, ("type " + std::to_string(type)).c_str());
        set("logFilter", std::to_string(kAllCategories & ~category[type]));
        EXPECT_EQ(0, addLogEntry(&e));
        EXPECT_EQ(stored, newest()) << "type " << type << " stored without its category";
        set("logFilter", std::to_string(category[type]));
        EXPECT_EQ(0, addLogEntry(&e));
        EXPECT_EQ(++stored, newest()) << "type " << type << " dropped with its category";
    }
    for (int type : {-1, 35, 1000}) {
        router_log_entry e = event(type, "outside");
        set("logFilter", "-1");
        addLogEntry(&e);
        EXPECT_EQ(stored, newest()) << "type " << type;
    }
}

TEST_F(EventLog, NothingIsStoredWithoutAFilter) {
    // With no logFilter key nothing is written, not even routerLogNum, yet the call returns 0; a
    // null entry also returns 0.
    syscfg_unset(nullptr, "logFilter");
    router_log_entry e = event(5, "Port scan");
    EXPECT_EQ(0, addLogEntry(&e));
    EXPECT_EQ(0, newest());
    EXPECT_EQ("<missing>", get("routerLogNum"));
    EXPECT_EQ(0, addLogEntry(nullptr));
}

TEST_F(EventLog, BurstOfOneTypeKeepsOnlyTheFirst) {
    router_log_entry first = event(5, "first"), second = event(5, "second"), third = event(5, "third");
    router_log_entry other = event(7, "other type");
    addLogEntry(&first);
    addLogEntry(&second);  // same type within a second: dropped
    EXPECT_EQ(1, newest());
    // An event outside the filter does not count as the last one.
    set("logFilter", std::to_string(kAllCategories & ~0x1u));
    router_log_entry filtered = event(13, "filtered");
    // Type 13's category 0x1 is filtered out, so this event is neither stored nor remembered, and
    // the third type-5 event still counts as a repeat.
    addLogEntry(&filtered);
    addLogEntry(&third);
    EXPECT_EQ(1, newest());
    // Another type is kept, and then the first type again.
    addLogEntry(&other);
    addLogEntry(&second);
    // The type-7 event breaks the run, so type 5 is accepted again and lands at index 3.
    EXPECT_EQ(3, newest());
    EXPECT_NE(std::string::npos, untimed(3).find("|second"));
}

TEST_F(EventLog, ExemptTypesAreNeverThinnedOut) {
    int stored = 0;
    for (int type : {28, 32, 33, 34}) {
        router_log_entry a = event(type, "a"), b = event(type, "b");
        addLogEntry(&a);
        addLogEntry(&a);  // same event: merged, not dropped
        addLogEntry(&b);
        stored += 2;
        EXPECT_EQ(stored, newest()) << "type " << type;
        // Per type, the merged 'a' entry sits one below the 'b' entry, with count 2.
        EXPECT_EQ('2', untimed(stored - 1)[0]) << "type " << type;
    }
}

// ---- wrap and mail ----

TEST(EventLogRing, TheEntryAfterAFullRingDropsTheOldestAndMailsOnce) {
    std::string out;
    // Runs in a private mount namespace with its own /tmp, where the mail flag file lives; without
    // one the test is skipped.
    if (!vt::run_in_private_mounts(
            vt::kPrivateTmp,
            [] {
                setenv("SYSCFG_STORE", "/tmp/store/live.db", 1);
                setenv("SYSCFG_NVRAM", "/tmp/store/nvram.db", 1);
                if (syscfg_init() != 0) return std::string("store unavailable");
                for (int i = 1; i <= ROUTER_LOG_MAX_ENTRIES; ++i)
                    syscfg_set(
                        nullptr, key_of(i).c_str(),
                        ("1|Mon Jan  1 00:00:00 2024|10.0.0.1|1|10.0.0.2|2|m|m|event " + std::to_string(i)).c_str());
                // All 512 slots are filled and the index is at the maximum, so each new event
                // wraps; the 516 step shows schedule type 1 is what allows the mail.
                syscfg_set(nullptr, "routerLogNum", "512");
                syscfg_set(nullptr, "email_schedule_type", "1");
                // tools.lines() lists the recorded send_log_mail.sh calls, used as the mail count
                // below.
                vt::RecordedCommands tools({"send_log_mail.sh"});
                std::string text;
                auto state = [&](const char* step) {
                    text += std::string(step) + ": newest=" + std::to_string(numOfLogEntry(0)) +
                            " first=" + split(get(key_of(1))).back() + " 511=" + split(get(key_of(511))).back() +
                            " 512=" + split(get(key_of(512))).back() +
                            " mails=" + std::to_string(tools.lines().size()) +
                            " flag=" + (vt::file_exists("/tmp/sending_mail") ? "1" : "0") + "\n";
                };
                router_log_entry e513 = event(5, "event 513"), e514 = event(5, "event 514"),
                                 e515 = event(5, "event 515"), e516 = event(5, "event 516");
                _addLogEntry(&e513);
                state("513");
                _addLogEntry(&e514);
                state("514");
                std::remove("/tmp/sending_mail");  // the mail script is done
                // With the flag file gone this wrap mails again; at 514 the flag still existed and
                // no second mail was sent.
                _addLogEntry(&e515);
                state("515");
                std::remove("/tmp/sending_mail");
                // Schedule type 0 stops the mail: 516 wraps without a call and creates no flag.
                syscfg_set(nullptr, "email_schedule_type", "0");
                _addLogEntry(&e516);
                state("516");
                text += tools.lines().empty() ? "" : tools.lines()[0] + "\n";
                return text;
            },
            out))
        GTEST_SKIP() << "no private mount namespace here";
    // Each wrap drops slot 1 and moves every entry down, the new one landing at 512; e.g. after
    // 515, slot 1 holds event 4.
    EXPECT_EQ(
        "513: newest=512 first=event 2 511=event 512 512=event 513 mails=1 flag=1\n"
        "514: newest=512 first=event 3 511=event 513 512=event 514 mails=1 flag=1\n"
        "515: newest=512 first=event 4 511=event 514 512=event 515 mails=2 flag=1\n"
        "516: newest=512 first=event 5 511=event 515 512=event 516 mails=2 flag=0\n"
        "send_log_mail.sh \n",
        out);
}

TEST_F(EventLog, AHoleInTheRingMovesDownWithTheEntries) {
    set("routerLogNum", "512");
    for (int i = 1; i <= ROUTER_LOG_MAX_ENTRIES; ++i)
        if (i != 300) set(key_of(i), "1|t|a|1|b|2|m|m|event " + std::to_string(i));
    router_log_entry e = event(5, "new");
    ASSERT_EQ(0, _addLogEntry(&e));
    // The wrap moves each entry down one slot, so the gap at 300 moves to 299 and slot 300 now
    // holds event 301.
    EXPECT_EQ("<missing>", get(key_of(299)));
    EXPECT_EQ("event 301", split(get(key_of(300))).back());
    EXPECT_EQ("new", split(get(key_of(512))).back());
}

// ---- clearing ----

TEST_F(EventLog, ClearingLeavesOnlyTheClearedEntryCommitted) {
    for (int i = 0; i < 5; ++i) {
        router_log_entry e = event(5, ("event " + std::to_string(i)).c_str());
        _addLogEntry(&e);
    }
    ASSERT_EQ(5, newest());
    // The clear is committed: after reboot one entry remains, the "[Log Cleared]" marker with
    // count 1 and logEntryInit's fields.
    EXPECT_EQ(0, clearAllLogEntry(0));
    reboot();
    EXPECT_EQ(1, newest());
    EXPECT_EQ("1|0.0.0.0|0|0.0.0.0|0|00:00:00:00:00:00|00:00:00:00:00:00|[Log Cleared]", untimed(1));
    for (int i = 2; i <= 5; ++i) EXPECT_EQ("<missing>", get(key_of(i))) << i;
}

TEST_F(EventLog, ClearingWithoutItsCategoryEmptiesTheLogUncommitted) {
    for (int i = 0; i < 3; ++i) {
        router_log_entry e = event(5, ("event " + std::to_string(i)).c_str());
        _addLogEntry(&e);
    }
    set("logFilter", std::to_string(kAllCategories & ~0x8u));
    // With bit 0x8 filtered out no clear marker is written: the live store is emptied,
    // routerLogNum becomes "0" and nothing is committed.
    EXPECT_EQ(0, clearAllLogEntry(0));
    EXPECT_EQ("0", get("routerLogNum"));
    EXPECT_EQ(0, newest());
    for (int i = 1; i <= 3; ++i) EXPECT_EQ("<missing>", get(key_of(i))) << i;
    reboot();  // nothing committed the clearing
    // The committed copy still holds the three entries.
    EXPECT_EQ(3, newest());
}

// ---- several writers ----

// Programs logging at once each read the newest index and write the next:
// without a lock between them entries were overwritten while every call
// reported success.
TEST_F(EventLog, WritersInSeveralProcessesKeepEveryEntry) {
    constexpr int kWriters = 4;
    constexpr int kEach = 50;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each child inherits the fixture's store paths and writes through the same files as its
        // siblings.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                // Type 33 is never thinned out as a burst.
                router_log_entry e = event(33, ("writer " + std::to_string(w) + " event " + std::to_string(i)).c_str());
                // A nonzero return from any call makes the child exit with 1.
                if (addLogEntry(&e) != 0) ++failed;
            }
            ::_exit(failed == 0 ? 0 : 1);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw a failure";
    }
    reboot();  // and every entry was committed
    // 200 entries with 200 distinct messages and none missing means no writer overwrote another.
    ASSERT_EQ(kWriters * kEach, newest());
    std::set<std::string> messages;
    for (int i = 1; i <= kWriters * kEach; ++i) messages.insert(split(get(key_of(i))).back());
    EXPECT_EQ(static_cast<std::size_t>(kWriters * kEach), messages.size());
    EXPECT_EQ(0u, messages.count("<missing>"));
}

// A store that can be read but not written: the write fails, and the caller
// hears of it.
TEST_F(EventLog, AWriteThatFailsIsReported) {
    router_log_entry first = event(33, "stored");
    ASSERT_EQ(0, addLogEntry(&first));
    // The store writes through "<live>.tmp.<pid>": a directory there makes
    // every write of this process fail.
    const std::string blocker = live + ".tmp." + std::to_string(::getpid());
    ASSERT_EQ(0, ::mkdir(blocker.c_str(), 0755));
    router_log_entry e = event(33, "lost");
    // Plain, underscored, merging and clearing writes each return nonzero while the directory
    // stands.
    EXPECT_NE(0, addLogEntry(&e));
    EXPECT_NE(0, _addLogEntry(&e));
    router_log_entry repeat = event(33, "stored");
    EXPECT_NE(0, addLogEntry(&repeat)) << "a merge into the newest entry fails as well";
    EXPECT_NE(0, clearAllLogEntry(0));
    ::rmdir(blocker.c_str());
    // After the blocker is removed the store holds only the first entry.
    EXPECT_EQ(1, newest());
    EXPECT_EQ("stored", split(get(key_of(1))).back());
}

// A log whose lock another writer keeps is not written over it.
TEST_F(EventLog, ALogLockedElsewhereIsNotWrittenAndSaysSo) {
    // The lock file sits in the directory of the live store.
    std::string lock = live.substr(0, live.rfind('/') + 1) + "router_log.lock";
    vs::TimedLock other(lock.c_str(), true, 1000);
    ASSERT_TRUE(other.held());
    router_log_entry e = event(33, "waits");
    // While the other holder keeps the lock, _addLogEntry returns nonzero and writes nothing;
    // after release the same call succeeds.
    EXPECT_NE(0, _addLogEntry(&e));
    EXPECT_EQ(0, newest());
    other.release();
    EXPECT_EQ(0, _addLogEntry(&e));
    EXPECT_EQ(1, newest());
}

// ---- store unavailable ----

TEST(EventLogStore, UnavailableStoreIsReported) {
    // /proc/version is a file, so no store can be made beneath it; writes report failure and the
    // newest index reads as 0.
    setenv("SYSCFG_STORE", "/proc/version/cannot/be/made", 1);
    router_log_entry e = event(5, "Port scan");
    EXPECT_NE(0, addLogEntry(&e));
    EXPECT_NE(0, _addLogEntry(&e));
    EXPECT_NE(0, clearAllLogEntry(0));
    EXPECT_EQ(0, numOfLogEntry(0));
}

}  // namespace
