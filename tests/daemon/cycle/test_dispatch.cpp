// SPDX-License-Identifier: MIT
// The report stage's dispatch: which categories are asked for, which go into
// the document, and what it remembers, with builders that say what they did.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/json_doc.h"
#include "config/firmware_request.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/report_stage.h"
#include "daemon_state.h"
#include "reports/fw_upgrade_analytics.h"

namespace {

using telvar::kGroupAlarm;
using telvar::kGroupDaily;
using telvar::ReportCategory;

std::vector<std::string> g_calls;
int g_items = 1;  // what the interval builders report as their item count

cJSON* counted(telvar::dev_info* info, int) {
    info->routerinfo_item_count = g_items;
    info->routerconfigbackup.routerconfig_item_count = g_items;
    return cJSON_CreateObject();
}
cJSON* router_info(telvar::dev_info* info, int m) {
    g_calls.push_back("routerInfo");
    return counted(info, m);
}
cJSON* router_config(telvar::dev_info* info, int m) {
    g_calls.push_back("routerConfig");
    return counted(info, m);
}
cJSON* event(telvar::dev_info*, int) {
    g_calls.push_back("event");
    return cJSON_CreateObject();
}
cJSON* nothing(telvar::dev_info*, int) {
    g_calls.push_back("nothing");
    return nullptr;
}
cJSON* firmware(telvar::dev_info*, int) {
    g_calls.push_back("firmware");
    return cJSON_CreateObject();
}
bool ri_items(const telvar::dev_info* i) { return i->routerinfo_item_count != 0; }
bool rc_items(const telvar::dev_info* i) { return i->routerconfigbackup.routerconfig_item_count != 0; }

using telvar::due_by_interval;
using telvar::due_with_leader;
const ReportCategory kTable[] = {
    {kGroupDaily, "routerInfo", telvar::kRouterInfo, router_info, due_by_interval, nullptr, ri_items, nullptr,
     telvar::kLeader},
    {kGroupDaily, "InternetDisconnEvent", -1, event, due_with_leader, nullptr, nullptr, nullptr, 0},
    {kGroupDaily, "routerConfig", telvar::kRouterConfig, router_config, due_by_interval, nullptr, rc_items, nullptr, 0},
    {kGroupDaily, "connectedDevice", telvar::kConnectedDevice, nothing, due_by_interval, nullptr, nullptr, nullptr, 0},
    {kGroupAlarm, "firmwareUpgradeAnalytics", -1, firmware, telvar::fw_upgrade_analytics_due, nullptr, nullptr,
     telvar::fw_upgrade_analytics_added, 0},
};
constexpr std::size_t kCount = sizeof kTable / sizeof kTable[0];

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        vt::reset_daemon_state();
        for (auto& e : telvar::g_policy.entries) e.first_pending = 1;
        telvar::g_settings.first_report_delay = 5000;
        std::memset(&info, 0, sizeof info);
        g_calls.clear();
        g_items = 1;
    }
    std::string run(unsigned now, int group) {
        g_calls.clear();
        telvar::JsonPtr doc(cJSON_CreateObject());
        bool publish = telvar::build_categories(doc.get(), &info, now, *telvar::report_group(group), kTable, kCount);
        telvar::JsonText t(cJSON_PrintUnformatted(doc.get()));
        return std::string(publish ? "publish " : "quiet ") + t.get();
    }
    telvar::PolicyEntry& entry(int c) { return telvar::g_policy.entries[c]; }
    telvar::dev_info info;
};

TEST_F(Dispatch, EveryCategoryIsDueAtTheFirstCall) {
    EXPECT_EQ(R"(publish {"routerInfo":{},"InternetDisconnEvent":{},"routerConfig":{}})", run(100, 1));
    EXPECT_EQ((std::vector<std::string>{"routerInfo", "event", "routerConfig", "nothing"}), g_calls);
    EXPECT_EQ(100u, entry(telvar::kRouterInfo).last_report);
    EXPECT_EQ(0, entry(telvar::kRouterInfo).first_pending);
    // A builder that returned nothing keeps its category never reported.
    EXPECT_EQ(0u, entry(telvar::kConnectedDevice).last_report);
    EXPECT_EQ(1, entry(telvar::kConnectedDevice).first_pending);
}

TEST_F(Dispatch, NoItemsMeansNotSentButTriedAgainAfterTheFirstReportDelay) {
    g_items = 0;
    EXPECT_EQ(R"(publish {"InternetDisconnEvent":{}})", run(100, 1));
    EXPECT_EQ(100u, entry(telvar::kRouterInfo).last_report);
    EXPECT_EQ(1, entry(telvar::kRouterInfo).first_pending);
    EXPECT_EQ(R"(quiet {})", run(5100, 1));  // not more than the delay yet
    g_items = 1;
    EXPECT_EQ(R"(publish {"routerInfo":{},"InternetDisconnEvent":{},"routerConfig":{}})", run(5101, 1));
    // Now the full interval applies.
    EXPECT_EQ(R"(quiet {})", run(5101 + 86400, 1));
    EXPECT_EQ(R"(publish {"routerInfo":{},"InternetDisconnEvent":{},"routerConfig":{}})", run(5102 + 86400, 1));
}

TEST_F(Dispatch, OtherGroupsAskNothingOfGroupOne) {
    EXPECT_EQ(R"(quiet {})", run(100, 4));
    EXPECT_EQ(R"(quiet {})", run(100, 3));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Dispatch, FirmwareOnTheFirstGroupTwoCallThenOnRequest) {
    EXPECT_EQ(R"(publish {"firmwareUpgradeAnalytics":{}})", run(100, 2));
    EXPECT_EQ(1, telvar::g_firmware_request.in_flight);
    EXPECT_EQ(R"(quiet {})", run(700, 2));
    telvar::g_firmware_request.requested = 1;
    EXPECT_EQ(R"(publish {"firmwareUpgradeAnalytics":{}})", run(1300, 2));
    EXPECT_EQ(4, telvar::g_firmware_request.group_pass);
}

TEST(DispatchTable, CategoriesInDocumentOrder) {
    const char* const want[][2] = {
        {"0", "kernelReboot"},
        {"1", "routerInfo"},
        {"1", "InternetDisconnEvent"},
        {"1", "routerConfig"},
        {"1", "mintel"},
        {"1", "mediaDevice"},
        {"1", "connectedDevice"},
        {"1", "connectedDeviceDetails"},
        {"1", "trafficMeter"},
        {"2", "cpuUtilizations"},
        {"2", "memoryUsage"},
        {"2", "firmwareUpgradeAnalytics"},
        {"3", "wifiAnalytics"},
    };
    ASSERT_EQ(sizeof want / sizeof want[0], telvar::kReportCategoryCount);
    for (std::size_t i = 0; i < telvar::kReportCategoryCount; ++i) {
        EXPECT_EQ(std::stoi(want[i][0]), telvar::kReportGroups[telvar::kReportCategories[i].group].code) << i;
        EXPECT_STREQ(want[i][1], telvar::kReportCategories[i].key) << i;
        ASSERT_NE(nullptr, telvar::kReportCategories[i].due) << i;
        // Only a category with a policy entry has an interval to test.
        if (telvar::kReportCategories[i].due == telvar::due_by_interval) {
            EXPECT_GE(telvar::kReportCategories[i].policy, 0) << i;
        }
    }
}

}  // namespace
