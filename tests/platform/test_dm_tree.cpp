// SPDX-License-Identifier: MIT
// The data-model simulator's tree and its fixture format.
#include <gtest/gtest.h>

#include <string>

#include "ccsp_bus.h"
#include "dm_tree.h"
#include "test_support.h"

namespace {

TEST(DmTreeFixture, MalformedLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* error_prefix;
    } cases[] = {
        {"Device.A string x\nDevice.B\n", "2: "},
        {"# c\n\nDevice.A strng x\n", "3: unknown type"},
        {"Device.A int 12x\n", "1: value"},
        {"Device.A bool yes\n", "1: value"},
        {"Device.A uint -1\n", "1: value"},
        {"Device.A string \"open\n", "1: unterminated"},
        {"Device.A string x\nDevice.A string y\n", "2: duplicate"},
        {"Device.A. string x\n", "1: bad parameter name"},
        {"table Device.T\n", "1: a table name"},
    };
    // A fresh tree for each case, so a parameter left over from an earlier case cannot hide a
    // failed emptiness check.
    for (const auto& c : cases) {
        ccsp::DmTree tree;
        std::string err;
        EXPECT_FALSE(tree.load(c.text, err)) << c.text;
        EXPECT_EQ(0u, err.find(c.error_prefix)) << c.text << " -> " << err;
        // A refused load keeps nothing, even the valid lines before the bad one, e.g. Device.A in
        // the first and duplicate cases.
        EXPECT_TRUE(tree.params().empty());
    }
}

// Indentation and runs of spaces between fields are skipped, but the double space inside an
// unquoted value is kept while its trailing spaces are not. CRLF endings are accepted, a quoted
// value keeps its padding and unescapes \", and a name with a type but no value reads as empty.
TEST(DmTreeFixture, TypedValuesQuotesAndComments) {
    ccsp::DmTree tree;
    std::string err;
    ASSERT_TRUE(
        tree.load("# comment\n  Device.A   string   two  words  \nDevice.B int -5\r\n"
                  "Device.C string \"  padded \\\"q\\\" \"\nDevice.D string\n",
                  err))
        << err;
    std::vector<ccsp::Param> out;
    // The assertions index out by the order in which the names were asked for.
    ASSERT_EQ(CCSP_BUS_SUCCESS, tree.get({"Device.A", "Device.B", "Device.C", "Device.D"}, out));
    ASSERT_EQ(4u, out.size());
    EXPECT_EQ("two  words", out[0].value);
    EXPECT_EQ(ccsp_int, out[1].type);
    EXPECT_EQ("  padded \"q\" ", out[2].value);
    EXPECT_EQ("", out[3].value);
}

// The error must name the fixture file as "f.dm:2:" and give exit status 1; 2>&1 folds stderr into
// the captured output so the message can be searched.
TEST(DmTreeFixture, SimulatorRefusesABadFixtureAtStart) {
    vt::TempDir dir;
    vt::write_file(dir.file("f.dm"), "Device.A string x\nDevice.B flt 1\n");
    auto r = vt::run_command(std::string(VANTOR_BINARY_DIR) + "/platform/ccsp/dmsim --fixture " + dir.file("f.dm") +
                             " --address unix:path=/nonexistent 2>&1");
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.output.find("f.dm:2: unknown type \"flt\"")) << r.output;
}

// Instance listing goes one level down only. AccessPoint yields 1 and 2 even though deeper rows
// exist under 1, and AssociatedDevice under AccessPoint 1 yields 3 and 7.
TEST(DmTree, NestedTablesListOnlyTheirOwnInstances) {
    ccsp::DmTree tree;
    std::string err;
    ASSERT_TRUE(
        tree.load("Device.WiFi.AccessPoint.1.AssociatedDevice.3.MACAddress string a\n"
                  "Device.WiFi.AccessPoint.1.AssociatedDevice.7.MACAddress string b\n"
                  "Device.WiFi.AccessPoint.2.Enable bool true\n",
                  err));
    // Reused across both calls; getting {3, 7} rather than {1, 2, 3, 7} shows each call replaces
    // the list.
    std::vector<unsigned> ids;
    ASSERT_EQ(CCSP_BUS_SUCCESS, tree.next_level_instances("Device.WiFi.AccessPoint.", ids));
    EXPECT_EQ((std::vector<unsigned>{1, 2}), ids);
    ASSERT_EQ(CCSP_BUS_SUCCESS, tree.next_level_instances("Device.WiFi.AccessPoint.1.AssociatedDevice.", ids));
    EXPECT_EQ((std::vector<unsigned>{3, 7}), ids);
    EXPECT_EQ(CCSP_BUS_SUCCESS, tree.delete_row("Device.WiFi.AccessPoint.1.AssociatedDevice.3."));
    // Deleting needs a path ending in an instance number and a dot; the table path itself is
    // refused.
    EXPECT_EQ(CCSP_BUS_ERR_INVALID_PARAMETER_NAME, tree.delete_row("Device.WiFi.AccessPoint.1.AssociatedDevice."));
    // Device.WiFi. holds no numbered instances, so it is not a table and listing it is refused.
    EXPECT_EQ(CCSP_BUS_ERR_INVALID_PARAMETER_NAME, tree.next_level_instances("Device.WiFi.", ids));
}

// Numbering starts at 1, and after row 2 is deleted the next row is 3, not 2 again.
TEST(DmTree, DeletedInstanceNumbersAreNotReused) {
    ccsp::DmTree tree;
    std::string err;
    // The table is declared with a trailing dot; the malformed-lines test shows "table Device.T"
    // without it is refused.
    ASSERT_TRUE(tree.load("table Device.T.\n", err));
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(CCSP_BUS_SUCCESS, tree.add_row("Device.T.", a));
    ASSERT_EQ(CCSP_BUS_SUCCESS, tree.add_row("Device.T.", b));
    ASSERT_EQ(CCSP_BUS_SUCCESS, tree.delete_row("Device.T." + std::to_string(b) + "."));
    ASSERT_EQ(CCSP_BUS_SUCCESS, tree.add_row("Device.T.", c));
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
    EXPECT_EQ(3, c);
}

}  // namespace
