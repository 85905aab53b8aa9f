// SPDX-License-Identifier: MIT
// Data-model access against the real dbus-daemon and the data-model
// simulator, attached once for the whole suite as a program would be.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <dbus/dbus.h>
#include <vantorshared.h>

#include "platform_env.h"

namespace {

// The simulator table gives a name, type and value for each parameter. The {i} lines give the
// values of rows added later, and the "table" line declares an empty table. ModelName holds format
// specifiers, and Description runs past small buffers.
const char* const kFixture = R"(# a small router
Device.DeviceInfo.SerialNumber   string  SN123456
Device.DeviceInfo.ModelName      string  "Model 100% %s%n"
Device.DeviceInfo.Description    string  A long description that runs well past the end of a small buffer
Device.DeviceInfo.HardwareVersion string HW-2
Device.WiFi.Radio.1.Channel      uint    6
Device.WiFi.Radio.1.Enable       bool    true
Device.WiFi.Radio.2.Enable       bool    false
Device.Hosts.Host.1.Active       bool    true
Device.Hosts.Host.1.PhysAddress  string  aa:bb:cc:dd:ee:01
Device.Hosts.Host.2.Active       bool    false
Device.Hosts.Host.5.Active       bool    true
Device.Hosts.Host.{i}.Active     bool    false
Device.Hosts.Host.{i}.HostName   string  ""
table Device.NAT.PortMapping.
)";

// Set once by the environment, and read by Peer for the bus address.
vt::BusEnv* g_env = nullptr;
// Bus name and object path of the registrar, which answers the library's owner lookups.
const char* const kRegistrar = "eRT.com.cisco.spvtg.ccsp.CR";
const char* const kRegistrarPath = "/com/cisco/spvtg/ccsp/CR";

// Starts the bus and the simulator and attaches the library once, before any test. All tests share
// that state, so a test that changes a value other tests read puts it back.
class Attached : public ::testing::Environment {
public:
    void SetUp() override {
        g_env = new vt::BusEnv;
        ASSERT_TRUE(g_env->start(kFixture)) << g_env->dmsim_log();
        ASSERT_EQ(0, init_cosa());
        ASSERT_NE(nullptr, bus_handle);
        // The library's registrar name after init_cosa.
        EXPECT_STREQ("eRT.com.cisco.spvtg.ccsp.CR", dst_pathname_cr);
    }
    void TearDown() override {
        // The library is detached before the bus it uses is stopped.
        shutdown_cosa();
        delete g_env;
        g_env = nullptr;
    }
};
// Registering during static initialisation puts the environment in place before the tests run; the
// pointer is not used otherwise.
const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new Attached);

// A second program on the bus, used to look at the simulator and at the library's own object.
class Peer {
public:
    // Opens a private connection of Peer's own, separate from the library's.
    Peer() {
        DBusError err;
        dbus_error_init(&err);
        conn_ = dbus_connection_open_private(g_env->address().c_str(), &err);
        // Registering sends the bus its Hello, which is needed before messages can go to names. On
        // failure the connection is dropped and ok() is false.
        if (conn_ != nullptr && !dbus_bus_register(conn_, &err)) {
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
            conn_ = nullptr;
        }
        dbus_error_free(&err);
    }
    ~Peer() {
        // libdbus needs a private connection closed before its last reference is released.
        if (conn_ != nullptr) {
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
        }
    }
    // Calls a method with up to two string arguments; returns the reply (or null and the error name).
    DBusMessage* call(const char* dest, const char* path, const char* iface, const char* member,
                      std::initializer_list<const char*> args, std::string& error, int timeout_ms = 3000) {
        DBusMessage* msg = dbus_message_new_method_call(dest, path, iface, member);
        // Each argument goes in as a string; an empty list sends none.
        for (const char* a : args) dbus_message_append_args(msg, DBUS_TYPE_STRING, &a, DBUS_TYPE_INVALID);
        DBusError err;
        dbus_error_init(&err);
        // Blocks for up to timeout_ms and returns null on an error or a timeout.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn_, msg, timeout_ms, &err);
        dbus_message_unref(msg);
        // error is written only when there is no reply, and set to "" if the error has no name.
        if (reply == nullptr) error = err.name ? err.name : "";
        dbus_error_free(&err);
        return reply;
    }
    // Asks the simulator for its counters and returns the first, the number of set requests. It
    // returns 0 when there is no reply.
    unsigned set_calls() {
        std::string error;
        DBusMessage* r =
            call("eRT.com.cisco.spvtg.ccsp.pam", "/com/cisco/spvtg/ccsp/pam", "com.vantor.dmsim", "Stats", {}, error);
        dbus_uint32_t sets = 0, gets = 0;
        if (r != nullptr) {
            dbus_message_get_args(r, nullptr, DBUS_TYPE_UINT32, &sets, DBUS_TYPE_UINT32, &gets, DBUS_TYPE_INVALID);
            dbus_message_unref(r);
        }
        return sets;
    }
    // Owner lookups the registrar answered so far.
    unsigned lookups() {
        std::string error;
        // The registrar's Stats reply carries four counters; the fourth counts owner lookups.
        DBusMessage* r = call(kRegistrar, kRegistrarPath, "com.vantor.dmsim", "Stats", {}, error);
        dbus_uint32_t sets = 0, gets = 0, listings = 0, lookups = 0;
        if (r != nullptr) {
            dbus_message_get_args(r, nullptr, DBUS_TYPE_UINT32, &sets, DBUS_TYPE_UINT32, &gets, DBUS_TYPE_UINT32,
                                  &listings, DBUS_TYPE_UINT32, &lookups, DBUS_TYPE_INVALID);
            dbus_message_unref(r);
        }
        return lookups;
    }
    // The component leaves its bus name and comes back under another.
    bool reregister(const char* name, const char* path) {
        std::string error;
        // Asks the registrar to move the simulator to the given name and path. Returns true only
        // when the reply's integer is 100.
        DBusMessage* r = call(kRegistrar, kRegistrarPath, "com.vantor.dmsim", "Reregister", {name, path}, error);
        dbus_int32_t result = 0;
        if (r != nullptr) {
            dbus_message_get_args(r, nullptr, DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID);
            dbus_message_unref(r);
        }
        return result == 100;
    }
    bool ok() const { return conn_ != nullptr; }

private:
    DBusConnection* conn_ = nullptr;
};

// The buffer is filled with 0xFF first. The result is "<failed>" whenever getStr returns nonzero.
std::string get(const char* name) {
    char buf[256];
    std::memset(buf, 0xFF, sizeof buf);
    return getStr(name, buf, sizeof buf) == 0 ? buf : "<failed>";
}

TEST(GetStr, ReadsByFullNameWithOrWithoutSubsystemPrefix) {
    EXPECT_EQ("SN123456", get("Device.DeviceInfo.SerialNumber"));
    // The eRT. and eMG. prefixes name the same parameter as the bare name.
    EXPECT_EQ("SN123456", get("eRT.Device.DeviceInfo.SerialNumber"));
    EXPECT_EQ("SN123456", get("eMG.Device.DeviceInfo.SerialNumber"));
    // A uint parameter comes back as decimal text.
    EXPECT_EQ("6", get("Device.WiFi.Radio.1.Channel"));
}

// Percent signs come back unchanged, so the value is not used as a format string.
TEST(GetStr, CopiesPercentSignsUnchanged) { EXPECT_EQ("Model 100% %s%n", get("Device.DeviceInfo.ModelName")); }

TEST(GetStr, CutsToTheBufferAndTerminates) {
    char buf[12];
    std::memset(buf, 0xFF, sizeof buf);
    // A size of 8 gives 7 characters and a terminator, and byte 8 keeps its 0xFF.
    ASSERT_EQ(0, getStr("Device.DeviceInfo.Description", buf, 8));
    EXPECT_STREQ("A long ", buf);
    EXPECT_EQ(0xFF, static_cast<unsigned char>(buf[8]));
    // A size of 0 fails.
    EXPECT_EQ(-1, getStr("Device.DeviceInfo.Description", buf, 0));
}

TEST(GetStr, UnknownNamesFailAndLeaveTheBufferAlone) {
    char buf[8];
    std::memset(buf, 0x33, sizeof buf);
    EXPECT_EQ(-1, getStr("Device.No.Such.Thing", buf, sizeof buf));
    // A name that merely starts with a real parameter's name does not match it.
    EXPECT_EQ(-1, getStr("Device.DeviceInfo.SerialNumberX", buf, sizeof buf));
    // The buffer is not touched on failure.
    EXPECT_EQ(0x33, buf[0]);
}

TEST(SetStr, WritesWithTheCurrentTypeAndRefusesWhatTheModelRejects) {
    // The parameter keeps its type uint, so "eleven" is refused and the earlier value remains.
    ASSERT_EQ(0, setStr("Device.WiFi.Radio.1.Channel", "11", 1));
    EXPECT_EQ("11", get("Device.WiFi.Radio.1.Channel"));
    EXPECT_EQ(-1, setStr("Device.WiFi.Radio.1.Channel", "eleven", 1));
    EXPECT_EQ("11", get("Device.WiFi.Radio.1.Channel"));
    EXPECT_EQ(-1, setStr("Device.No.Such.Thing", "1", 1));
    EXPECT_EQ(-1, setStr("Device.Hosts.Host.1.", "1", 1));  // a partial path is no single parameter
}

TEST(SetStr, WithoutCommitTheValueWaitsForTheNextCommit) {
    // Without commit the value is held back. It reads false until another set commits, and that
    // commit applies it too.
    ASSERT_EQ(0, setStr("Device.WiFi.Radio.2.Enable", "true", 0));
    EXPECT_EQ("false", get("Device.WiFi.Radio.2.Enable"));
    ASSERT_EQ(0, setStr("Device.WiFi.Radio.1.Enable", "true", 1));
    EXPECT_EQ("true", get("Device.WiFi.Radio.2.Enable"));
    // Puts Radio.2 back to false for later tests.
    ASSERT_EQ(0, setStr("Device.WiFi.Radio.2.Enable", "false", 1));
}

TEST(SetStrIfDifferent, SendsNothingWhenEqual) {
    Peer peer;
    ASSERT_TRUE(peer.ok());
    // Makes sure the current value is known first, so the next call compares against it.
    ASSERT_EQ(0, setStr("Device.DeviceInfo.SerialNumber", "SN123456", 1));
    unsigned before = peer.set_calls();
    // When the value is equal, the call returns 0 and the simulator sees no set request.
    EXPECT_EQ(0, setStrIfDifferentFromCurrentCfg("Device.DeviceInfo.SerialNumber", "SN123456", 1));
    EXPECT_EQ(before, peer.set_calls());
    // When the value differs, the call returns 1 after exactly one set.
    EXPECT_EQ(1, setStrIfDifferentFromCurrentCfg("Device.DeviceInfo.SerialNumber", "SN1234567", 1));
    EXPECT_EQ(before + 1, peer.set_calls());
    EXPECT_EQ("SN1234567", get("Device.DeviceInfo.SerialNumber"));
    // Restores the serial number for the other tests.
    EXPECT_EQ(1, setStrIfDifferentFromCurrentCfg("Device.DeviceInfo.SerialNumber", "SN123456", 1));
    // An unknown name fails with -1.
    EXPECT_EQ(-1, setStrIfDifferentFromCurrentCfg("Device.No.Such.Thing", "x", 1));
}

TEST(Instances, ListsTablesAsCommaText) {
    char buf[32];
    ASSERT_EQ(0, getInstanceIds("Device.Hosts.Host.", buf, sizeof buf));
    // Only rows 1, 2 and 5 are listed; the {i} lines add no row.
    EXPECT_STREQ("1,2,5", buf);
    std::memset(buf, 0x44, sizeof buf);
    ASSERT_EQ(0, getInstanceIds("Device.NAT.PortMapping.", buf, sizeof buf));
    EXPECT_STREQ("", buf);
    std::memset(buf, 0x44, sizeof buf);
    // 4 bytes hold "1,2" and a terminator. An id that does not fit is left out whole, and buf[4]
    // stays untouched.
    ASSERT_EQ(0, getInstanceIds("Device.Hosts.Host.", buf, 4));
    EXPECT_STREQ("1,2", buf);
    EXPECT_EQ(0x44, buf[4]);
    EXPECT_EQ(-1, getInstanceIds("Device.No.Table.", buf, sizeof buf));
}

TEST(Instances, ArrayFormHonoursItsCapacity) {
    unsigned ids[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    unsigned count = 0;
    // With capacity 2, count reports all 3 rows, but only the first 2 ids are written.
    ASSERT_EQ(0, DmExtGetInstanceIds("Device.Hosts.Host.", ids, 2, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(1u, ids[0]);
    EXPECT_EQ(2u, ids[1]);
    EXPECT_EQ(0xEEEEu, ids[2]);
    ASSERT_EQ(0, DmExtGetInstanceIds("Device.NAT.PortMapping.", ids, 3, &count));
    // An empty table reports a count of 0.
    EXPECT_EQ(0u, count);
}

TEST(MultiRead, WritesPairsThatGetFormDataFinds) {
    // A name ending in a dot stands for all parameters of that row.
    char names[2][512] = {"Device.Hosts.Host.1.", "Device.Hosts.Host.5.Active"};
    char out[512];
    std::memset(out, 0xFF, sizeof out);
    ASSERT_EQ(0, DmExtGetStrsWithRootObj("Device.Hosts.Host.1.", names, 2, out, sizeof out));
    // Pairs are written one after another, each as name=value ending in a terminator, so the first
    // pair reads on its own.
    EXPECT_STREQ("Device.Hosts.Host.1.Active=true", out);
    char* next = nullptr;
    // GetFormData returns the value after the '=' of the named pair, and sets next to the pair
    // that follows it.
    char* mac = GetFormData(out, sizeof out, "Device.Hosts.Host.1.PhysAddress", &next);
    ASSERT_NE(nullptr, mac);
    EXPECT_STREQ("aa:bb:cc:dd:ee:01", mac);
    ASSERT_NE(nullptr, next);
    EXPECT_STREQ("Device.Hosts.Host.5.Active=true", next);
    // Host.2 was not asked for, so it is not found; a null next is accepted.
    EXPECT_EQ(nullptr, GetFormData(out, sizeof out, "Device.Hosts.Host.2.Active", nullptr));
}

TEST(MultiRead, APairThatDoesNotFitIsCutAndEndsTheOutput) {
    char names[1][512] = {"Device.Hosts.Host.1.PhysAddress"};  // 49-character pair
    char out[24];
    std::memset(out, 0xFF, sizeof out);
    // With size 20, the 49-character pair is cut to 19 characters and a terminator, and out[20] is
    // untouched.
    ASSERT_EQ(0, DmExtGetStrsWithRootObj("Device.Hosts.Host.1.", names, 1, out, 20));
    EXPECT_EQ(std::string("Device.Hosts.Host.1"), std::string(out));
    EXPECT_EQ(0xFF, static_cast<unsigned char>(out[20]));
    // An unknown root object fails.
    EXPECT_EQ(-1, DmExtGetStrsWithRootObj("Device.No.Such.", names, 1, out, 20));
}

TEST(MultiSet, MapsBooleanDigitsAndSetsAllAtOnce) {
    DmExtSetStr_t e[3];
    std::memset(e, 0, sizeof e);
    std::strcpy(e[0].name, "Device.WiFi.Radio.1.Enable");
    std::strcpy(e[0].type, "bool");
    std::strcpy(e[0].value, "0");
    std::strcpy(e[1].name, "Device.WiFi.Radio.2.Enable");
    std::strcpy(e[1].type, "bool");
    std::strcpy(e[1].value, "1");
    std::strcpy(e[2].name, "Device.WiFi.Radio.1.Channel");
    std::strcpy(e[2].type, "uint");
    std::strcpy(e[2].value, "1");
    // bool values "0" and "1" become false and true, and all three parameters are set in one
    // request.
    ASSERT_EQ(0, DmExtSetStrsWithRootObj("Device.WiFi.Radio.", 1, e, 3));
    EXPECT_EQ("false", get("Device.WiFi.Radio.1.Enable"));
    EXPECT_EQ("true", get("Device.WiFi.Radio.2.Enable"));
    EXPECT_EQ("1", get("Device.WiFi.Radio.1.Channel"));
    // One bad entry refuses the whole request.
    std::strcpy(e[0].value, "1");
    // -3 is not a uint, so the whole request fails.
    std::strcpy(e[2].value, "-3");
    EXPECT_EQ(-1, DmExtSetStrsWithRootObj("Device.WiFi.Radio.", 1, e, 3));
    // Radio.1 stays false, although its entry now says "1".
    EXPECT_EQ("false", get("Device.WiFi.Radio.1.Enable"));
}

TEST(Rows, AddAndDelete) {
    int inst = 0;
    // A new row takes the number after the highest, 5, and gets the {i} values.
    ASSERT_EQ(0, addTblObj("Device.Hosts.Host.", &inst));
    EXPECT_EQ(6, inst);
    EXPECT_EQ("false", get("Device.Hosts.Host.6.Active"));
    EXPECT_EQ("", get("Device.Hosts.Host.6.HostName"));
    ASSERT_EQ(0, delTblObj("Device.Hosts.Host.2."));
    char buf[32];
    ASSERT_EQ(0, getInstanceIds("Device.Hosts.Host.", buf, sizeof buf));
    // Deleting a row leaves the other rows' numbers unchanged.
    EXPECT_STREQ("1,5,6", buf);
    // Deleting the same row again fails.
    EXPECT_EQ(-1, delTblObj("Device.Hosts.Host.2."));
    ASSERT_EQ(0, addTblObj("Device.NAT.PortMapping.", &inst));
    // The first row of an empty table is numbered 1.
    EXPECT_EQ(1, inst);
    ASSERT_EQ(0, getInstanceIds("Device.NAT.PortMapping.", buf, sizeof buf));
    EXPECT_STREQ("1", buf);
    EXPECT_EQ(-1, addTblObj("Device.No.Table.", &inst));
}

TEST(OwnObject, AnswersIntrospectAndSend) {
    Peer peer;
    ASSERT_TRUE(peer.ok());
    const char* dest = "ccsp.vantorsharedextension";
    const char* path = "/com/cisco/spvtg/ccsp/vantorsharedext";
    std::string error;
    // Calls the library's own object on the bus through Peer.
    DBusMessage* r = peer.call(dest, path, "org.freedesktop.DBus.Introspectable", "Introspect", {}, error);
    ASSERT_NE(nullptr, r) << error;
    const char* doc = nullptr;
    ASSERT_TRUE(dbus_message_get_args(r, nullptr, DBUS_TYPE_STRING, &doc, DBUS_TYPE_INVALID));
    std::string xml = doc;
    dbus_message_unref(r);
    // The document starts with the XML declaration.
    EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"));
    EXPECT_NE(std::string::npos, xml.find("<node name=\"/com/cisco/ccsp/dbus\">"));
    EXPECT_NE(std::string::npos, xml.find("<method name=\"__app_request\">"));

    r = peer.call(dest, path, "com.cisco.spvtg.ccsp.vantorsharedext", "__send", {"me", "hello"}, error);
    ASSERT_NE(nullptr, r) << error;
    const char* answer = nullptr;
    ASSERT_TRUE(dbus_message_get_args(r, nullptr, DBUS_TYPE_STRING, &answer, DBUS_TYPE_INVALID));
    // __send with two strings answers with 99 '8' characters.
    EXPECT_EQ(std::string(99, '8'), answer);
    dbus_message_unref(r);

    r = peer.call(dest, path, "com.cisco.spvtg.ccsp.vantorsharedext", "Other", {}, error);
    // Other methods are answered with NotSupported.
    EXPECT_EQ(nullptr, r);
    EXPECT_EQ("org.freedesktop.DBus.Error.NotSupported", error);

    // Arguments that cannot be read get no answer at all.
    r = peer.call(dest, path, "com.cisco.spvtg.ccsp.vantorsharedext", "__send", {"only-one"}, error, 300);
    // With one argument no reply comes, and libdbus ends the 300 ms wait with NoReply.
    EXPECT_EQ(nullptr, r);
    EXPECT_EQ(DBUS_ERROR_NO_REPLY, error);
}

// The owner of a name is asked for once; when a request to it fails, the
// next one asks the registrar again, so a component that restarted under
// another name is found after one failed request.
TEST(Owner, RememberedUntilARequestToItFails) {
    Peer peer;
    ASSERT_TRUE(peer.ok());
    const char* name = "Device.DeviceInfo.SerialNumber";
    // The first read makes the library look up the owner.
    ASSERT_EQ("SN123456", get(name));
    unsigned asked = peer.lookups();
    for (int i = 0; i < 3; ++i) EXPECT_EQ("SN123456", get(name));
    EXPECT_EQ("HW-2", get("Device.DeviceInfo.HardwareVersion"));
    EXPECT_EQ("HW-2", get("Device.DeviceInfo.HardwareVersion"));
    // Three more reads of the same name and two of another cause one new lookup, for
    // HardwareVersion.
    EXPECT_EQ(asked + 1, peer.lookups()) << "one lookup for the second name, none for requests that succeed";

    ASSERT_TRUE(peer.reregister("eRT.com.cisco.spvtg.ccsp.pam2", "/com/cisco/spvtg/ccsp/pam2"));
    // The remembered owner has left its old name, so the request fails.
    EXPECT_EQ("<failed>", get(name)) << "the remembered owner has gone";
    EXPECT_EQ("SN123456", get(name)) << "found again under its new name";
    // Only the read after the failure asked the registrar again.
    EXPECT_EQ(asked + 2, peer.lookups());
    EXPECT_EQ("SN123456", get(name));
    EXPECT_EQ(asked + 2, peer.lookups());

    // Back where it was, for the suite's other tests.
    ASSERT_TRUE(peer.reregister("eRT.com.cisco.spvtg.ccsp.pam", "/com/cisco/spvtg/ccsp/pam"));
    get(name);
    // The unchecked read before this line fails against the old owner and clears it. This read
    // then finds the component back at its first name.
    EXPECT_EQ("SN123456", get(name));
}

}  // namespace
