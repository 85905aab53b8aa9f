// SPDX-License-Identifier: MIT
// Watchdog thread: silent programs are reported once, pinging ones never.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vantorshared/life_check.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<int> g_calls{0};
std::atomic<int> g_reason{0};
std::atomic<int> g_elapsed{0};
std::atomic<int> g_timeout{0};
std::atomic<long long> g_called_at_ms{0};
Clock::time_point g_started;

void record(int reason, const int* elapsed, int timeout) {
    g_reason = reason;
    g_elapsed = elapsed ? *elapsed : -1;
    g_timeout = timeout;
    g_called_at_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - g_started).count();
    ++g_calls;
}

void other(int, const int*, int) {}

bool wait_for_calls(int n, milliseconds limit) {
    auto end = Clock::now() + limit;
    while (g_calls < n && Clock::now() < end) std::this_thread::sleep_for(milliseconds(20));
    return g_calls >= n;
}

// The globals live for the whole process: each test starts from a known state
// and leaves no watchdog running.
class LifeCheck : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = 0;
        g_elapsed = 0;
        pingLifeCheck();  // a fresh run counts from zero
        g_started = Clock::now();
    }
    void TearDown() override {
        stopLifeCheck();
        gLifeCheckTimeoutSec = 0;
        std::this_thread::sleep_for(milliseconds(50));  // let a cancelled watchdog go
    }
};

// Runs first: nothing has been started in this process yet.
TEST_F(LifeCheck, StopBeforeStartAndStartWithoutTimeOut) {
    EXPECT_EQ(1, gLifeCheckStatus);
    EXPECT_EQ(0, gLifeCheckTimeoutSec);
    EXPECT_EQ(nullptr, gTimeoutCallback);
    EXPECT_EQ(0, stopLifeCheck());
    EXPECT_EQ(0, stopLifeCheck());
    EXPECT_NE(0, startLifeCheck());
    gLifeCheckTimeoutSec = -3;
    EXPECT_NE(0, startLifeCheck());
    EXPECT_EQ(0, stopLifeCheck());
}

TEST_F(LifeCheck, InitKeepsEarlierValuesForZeroArguments) {
    initLifeCheck(10, other);
    EXPECT_EQ(10, gLifeCheckTimeoutSec);
    EXPECT_EQ(&other, gTimeoutCallback);
    initLifeCheck(0, record);
    EXPECT_EQ(10, gLifeCheckTimeoutSec);
    EXPECT_EQ(&record, gTimeoutCallback);
    initLifeCheck(4, nullptr);
    EXPECT_EQ(4, gLifeCheckTimeoutSec);
    EXPECT_EQ(&record, gTimeoutCallback);
}

TEST_F(LifeCheck, SilentProgramIsReportedOnceAfterTheTimeOut) {
    initLifeCheck(2, record);
    ASSERT_EQ(0, startLifeCheck());
    ASSERT_TRUE(wait_for_calls(1, milliseconds(6000)));
    EXPECT_EQ(LIFE_CHECK_REASON_TIMEOUT, g_reason);
    EXPECT_EQ(2, g_elapsed);
    EXPECT_EQ(2, g_timeout);
    EXPECT_GE(g_called_at_ms, 1900);  // two one-second sleeps
    // The watchdog has ended: no second report, and stopping it is harmless.
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(1, g_calls);
    EXPECT_EQ(0, stopLifeCheck());

    // A new run after a report, still without a ping, reports at once.
    g_started = Clock::now();
    ASSERT_EQ(0, startLifeCheck());
    ASSERT_TRUE(wait_for_calls(2, milliseconds(3000)));
    EXPECT_EQ(2, g_elapsed);
    EXPECT_LT(g_called_at_ms, 1800);  // a fresh count would take two seconds
}

TEST_F(LifeCheck, PingingProgramIsNeverReported) {
    initLifeCheck(2, record);
    ASSERT_EQ(0, startLifeCheck());
    auto end = Clock::now() + milliseconds(4500);
    while (Clock::now() < end) {
        pingLifeCheck();
        std::this_thread::sleep_for(milliseconds(200));
    }
    EXPECT_EQ(0, g_calls);
    EXPECT_EQ(0, stopLifeCheck());
    // Once stopped, silence is no longer reported.
    std::this_thread::sleep_for(milliseconds(3000));
    EXPECT_EQ(0, g_calls);
}

TEST_F(LifeCheck, SecondStartDoesNotReportTwice) {
    initLifeCheck(1, record);
    ASSERT_EQ(0, startLifeCheck());
    ASSERT_EQ(0, startLifeCheck());
    ASSERT_TRUE(wait_for_calls(1, milliseconds(4000)));
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(1, g_calls);
}

TEST_F(LifeCheck, ZeroTimeOutEndsTheWatchdogSilently) {
    initLifeCheck(2, record);
    ASSERT_EQ(0, startLifeCheck());
    std::this_thread::sleep_for(milliseconds(300));
    gLifeCheckTimeoutSec = 0;
    std::this_thread::sleep_for(milliseconds(3000));
    EXPECT_EQ(0, g_calls);
    EXPECT_EQ(0, stopLifeCheck());
}

TEST_F(LifeCheck, StartAfterStopRunsAFreshWatchdog) {
    initLifeCheck(2, record);
    ASSERT_EQ(0, startLifeCheck());
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(0, stopLifeCheck());
    pingLifeCheck();
    g_started = Clock::now();
    ASSERT_EQ(0, startLifeCheck());
    ASSERT_TRUE(wait_for_calls(1, milliseconds(6000)));
    EXPECT_EQ(2, g_elapsed);
    EXPECT_GE(g_called_at_ms, 1900);
}

}  // namespace
