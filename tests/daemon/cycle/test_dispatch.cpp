// SPDX-License-Identifier: MIT
// The report stage's dispatch: which categories are asked for, which go into
// the document, and what it remembers, with builders that say what they did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/json_doc.h"
#include "config/firmware_request.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/report_categories.h"
#include "cycle/report_stage.h"
#include "daemon_state.h"
#include "reports/fw_upgrade_analytics.h"
#include "reports/router_config.h"
#include "reports/router_info.h"
#include "test_support.h"

namespace {

using telvar::kGroupAlarm;
using telvar::kGroupDaily;
using telvar::ReportCategory;

// The names of the builders in the order build_categories called them; run clears it first.
std::vector<std::string> g_calls;
int g_items = 1;  // what the interval builders report as their item count

// Sets both item counts that the items_when rules read, then returns an empty object for the
// category to add.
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
// A builder that returns null: its category is asked for but adds nothing to the document.
cJSON* nothing(telvar::dev_info*, int) {
    g_calls.push_back("nothing");
    return nullptr;
}
cJSON* firmware(telvar::dev_info*, int) {
    g_calls.push_back("firmware");
    return cJSON_CreateObject();
}
// The table's rows, built the way the categories build theirs, around
// builders that say what they did.
using telvar::category;
// InternetDisconnEvent, marked with_leader, is built only in the runs that build routerInfo, the
// row that leads the group, as the results below show. The other daily rows run on policy
// intervals. The alarm-group firmware row uses the real due and after-added rules.
const ReportCategory kTable[] = {
    category(kGroupDaily, "routerInfo", router_info)
        .on_interval(telvar::kRouterInfo)
        .items_when(telvar::router_info_items)
        .leads_group(),
    category(kGroupDaily, "InternetDisconnEvent", event).with_leader(),
    category(kGroupDaily, "routerConfig", router_config)
        .on_interval(telvar::kRouterConfig)
        .items_when(telvar::router_config_items),
    category(kGroupDaily, "connectedDevice", nothing).on_interval(telvar::kConnectedDevice),
    category(kGroupAlarm, "firmwareUpgradeAnalytics", firmware)
        .due_when(telvar::fw_upgrade_analytics_due)
        .after_added(telvar::fw_upgrade_analytics_added),
};
// The row count that is passed with the table to build_categories.
constexpr std::size_t kCount = sizeof kTable / sizeof kTable[0];

class Dispatch : public ::testing::Test {
protected:
    // Marks every policy entry as never reported and sets a first report delay of 5000 seconds,
    // which the retry test relies on.
    void SetUp() override {
        vt::reset_daemon_state();
        for (auto& e : telvar::g_policy.entries) e.first_pending = 1;
        telvar::g_settings.first_report_delay = 5000;
        std::memset(&info, 0, sizeof info);
        g_calls.clear();
        g_items = 1;
    }
    // Runs one dispatch at time now for the given group code. The result starts with "publish" or
    // "quiet", after whether build_categories asked for the document to be published, followed by
    // the document as compact JSON.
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

// Every interval row is asked for on the first call. connectedDevice's builder returns null, so it
// is absent from the document.
TEST_F(Dispatch, EveryCategoryIsDueAtTheFirstCall) {
    EXPECT_EQ(R"(publish {"routerInfo":{},"InternetDisconnEvent":{},"routerConfig":{}})", run(100, 1));
    EXPECT_EQ((std::vector<std::string>{"routerInfo", "event", "routerConfig", "nothing"}), g_calls);
    EXPECT_EQ(100u, entry(telvar::kRouterInfo).last_report);
    EXPECT_EQ(0, entry(telvar::kRouterInfo).first_pending);
    // A builder that returned nothing keeps its category never reported.
    EXPECT_EQ(0u, entry(telvar::kConnectedDevice).last_report);
    EXPECT_EQ(1, entry(telvar::kConnectedDevice).first_pending);
}

// With zero items, routerInfo and routerConfig are left out, but last_report becomes 100 and
// first_pending stays set, so they are retried only once more than 5000 seconds have passed. At
// 5100, exactly 5000 later, nothing is sent; at 5101 all of them are. After that the 86400-second
// interval applies in the same way.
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

// Group codes 3 and 4 call none of the table's builders.
TEST_F(Dispatch, OtherGroupsAskNothingOfGroupOne) {
    EXPECT_EQ(R"(quiet {})", run(100, 4));
    EXPECT_EQ(R"(quiet {})", run(100, 3));
    EXPECT_TRUE(g_calls.empty());
}

// The firmware row is due on the first group-2 call and sets in_flight. At 700 nothing goes out
// because no request is pending; once requested is set it goes out again at 1300, and the group
// pass is recorded.
TEST_F(Dispatch, FirmwareOnTheFirstGroupTwoCallThenOnRequest) {
    EXPECT_EQ(R"(publish {"firmwareUpgradeAnalytics":{}})", run(100, 2));
    EXPECT_EQ(1, telvar::g_firmware_request.in_flight);
    EXPECT_EQ(R"(quiet {})", run(700, 2));
    telvar::g_firmware_request.requested = 1;
    EXPECT_EQ(R"(publish {"firmwareUpgradeAnalytics":{}})", run(1300, 2));
    EXPECT_EQ(4, telvar::g_firmware_request.group_pass);
}

// The order the schema of the documents gives each group's categories.
std::vector<std::pair<int, std::string>> schema_order() {
    std::vector<std::pair<int, std::string>> order;
    std::string text = vt::read_file(std::string(VANTOR_SOURCE_DIR) + "/schemas/report.schema.json");
    telvar::JsonPtr schema(cJSON_Parse(text.c_str()));
    const cJSON* all = cJSON_GetObjectItemCaseSensitive(schema.get(), "allOf");
    const cJSON* rule = nullptr;
    cJSON_ArrayForEach(rule, all) {
        const char* ref = cJSON_GetStringValue(
            cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(rule, "if"), "$ref"));
        const cJSON* names = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(rule, "then"), "propertyNames"), "enum");
        if (ref == nullptr || names == nullptr) continue;  // the event group names no categories
        // The code is the number after the last 'e' of the reference, so "#/$defs/eventType2"
        // gives 2.
        int code = std::atoi(std::strrchr(ref, 'e') + 1);  // "#/$defs/eventTypeN"
        const cJSON* name = nullptr;
        cJSON_ArrayForEach(name, names) {
            if (std::strcmp(cJSON_GetStringValue(name), "routerHardware") != 0)
                order.emplace_back(code, cJSON_GetStringValue(name));
        }
    }
    return order;
}

// The real category table must list the same groups and categories in the schema's order, each row
// must have a due rule, and each on-interval row must name a policy entry.
TEST(DispatchTable, CategoriesInTheSchemasDocumentOrder) {
    std::vector<std::pair<int, std::string>> want = schema_order();
    ASSERT_FALSE(want.empty());
    std::vector<std::pair<int, std::string>> got;
    for (std::size_t i = 0; i < telvar::kReportCategoryCount; ++i) {
        const telvar::ReportCategory& c = telvar::kReportCategories[i];
        got.emplace_back(telvar::kReportGroups[c.group].code, c.key);
        ASSERT_NE(nullptr, c.due) << c.key << " has no due rule";
        // Only a category with a policy entry has an interval to test.
        if ((c.flags & telvar::kOnInterval) != 0) {
            EXPECT_GE(c.policy, 0) << c.key;
        }
    }
    EXPECT_EQ(want, got);
}

}  // namespace
