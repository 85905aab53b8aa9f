// SPDX-License-Identifier: MIT
// Data-model access over the component message bus: a request asks the
// registrar which component owns the name, then asks that component. The
// owner of a name is remembered until a request to it fails: then the next
// request asks the registrar again, so that a component that restarted under
// another name is found again.
#include "vantorshared/dm_access.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <cstring>
#include <string>

#include "bounded_copy.h"
#include "ccsp_bus.h"

namespace {

// The registrar's bus name, copied into dst_pathname_cr by init_cosa and asked for the owner of
// each name.
constexpr const char* kRegistrar = "eRT.com.cisco.spvtg.ccsp.CR";
constexpr const char* kOwnComponent = "ccsp.vantorsharedextension";
constexpr const char* kBusConfigFile = "/tmp/ccsp_msg.cfg";
constexpr const char* kOwnPath = "/com/cisco/spvtg/ccsp/vantorsharedext";
constexpr const char* kOwnInterface = "com.cisco.spvtg.ccsp.vantorsharedext";
constexpr std::size_t kNameSize = 512;
// The bus result for success, which is CCSP_SUCCESS in retValueToString.
constexpr int kSuccess = 100;

// The XML returned to Introspect calls in path_message_func.
const char kIntrospection[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<node name=\"/com/cisco/ccsp/dbus\">\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"data\" direction=\"out\" type=\"s\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"ccsp.msg\">\n"
    "    <method name=\"__send\">\n"
    "      <arg type=\"s\" name=\"from\" direction=\"in\" />\n"
    "      <arg type=\"s\" name=\"request\" direction=\"in\" />\n"
    "      <arg type=\"s\" name=\"response\" direction=\"out\" />\n"
    "    </method>\n"
    "    <method name=\"__app_request\">\n"
    "      <arg type=\"s\" name=\"from\" direction=\"in\" />\n"
    "      <arg type=\"s\" name=\"request\" direction=\"in\" />\n"
    "      <arg type=\"s\" name=\"argu\" direction=\"in\" />\n"
    "      <arg type=\"s\" name=\"response\" direction=\"out\" />\n"
    "    </method>\n"
    "  </interface>\n"
    "</node>\n";

// The last owner lookup, shared by every caller (the layer is not re-entrant).
char g_component[kNameSize];
// Paired with g_component. UiDbusClientGetDestComponent points its callers into these, and the
// next lookup overwrites both.
char g_dbus_path[kNameSize];

struct TypeName {
    const char* word;
    ccsp_data_type_t type;
};
const TypeName kTypeNames[] = {
    {"string", ccsp_string},     {"int", ccsp_int},       {"uint", ccsp_unsignedInt}, {"bool", ccsp_boolean},
    {"datetime", ccsp_dateTime}, {"base64", ccsp_base64}, {"long", ccsp_long},        {"unlong", ccsp_unsignedLong},
    {"float", ccsp_float},       {"double", ccsp_double}, {"byte", ccsp_byte},        {"void", ccsp_none},
};
// Checks only the number of entries against ccsp_none + 1, not which type each word maps to.
static_assert(sizeof kTypeNames / sizeof kTypeNames[0] == ccsp_none + 1, "every bus type has a name");

// Owners remembered by the name asked for (without its prefix) and the
// prefix: more names than a pass of the daemon asks for. Longer names,
// components and paths than the slots hold are looked up every time; a full
// table gives up the slot used longest ago.
constexpr int kOwnerSlots = 64;
// The fields are fixed sizes. remember_owner refuses values that do not fit, rather than cutting
// them.
struct OwnerSlot {
    char name[128];
    char prefix[8];
    char component[96];
    char path[96];
    // A stamp from g_owner_clock. A higher value means used more recently, and 0 marks the slot
    // free.
    unsigned long used;  // 0: free
};
OwnerSlot g_owners[kOwnerSlots];
unsigned long g_owner_clock = 0;

// Finds a slot by both name and prefix. A hit gets a fresh stamp, so slots in active use are not
// given up first.
OwnerSlot* remembered_owner(const char* name, const char* prefix) {
    for (OwnerSlot& s : g_owners)
        if (s.used != 0 && std::strcmp(s.name, name) == 0 && std::strcmp(s.prefix, prefix) == 0) {
            s.used = ++g_owner_clock;
            return &s;
        }
    return nullptr;
}

// Entries that do not fit are simply not remembered, so their next request asks the registrar
// again.
void remember_owner(const char* name, const char* prefix, const char* component, const char* path) {
    OwnerSlot* slot = &g_owners[0];
    if (std::strlen(name) >= sizeof slot->name || std::strlen(component) >= sizeof slot->component ||
        std::strlen(path) >= sizeof slot->path)
        return;
    // Picks the smallest stamp. A free slot (0) wins, and among equal stamps the first slot is
    // kept.
    for (OwnerSlot& s : g_owners)
        if (s.used < slot->used) slot = &s;
    vs::copy_text(slot->name, name);
    vs::copy_text(slot->prefix, prefix);
    vs::copy_text(slot->component, component);
    vs::copy_text(slot->path, path);
    slot->used = ++g_owner_clock;
}

// A request's target: the name without its subsystem prefix, and the owner.
struct Target {
    // A copy of the request name. cursor points into it after the prefix is removed.
    char name[kNameSize];
    char* cursor = name;
    // Stays empty when the name has neither prefix, because CheckAndSetSubsystemPrefix leaves it
    // untouched then.
    char prefix[8] = "";
    // Point into either an OwnerSlot or g_component and g_dbus_path. They are valid only until the
    // next lookup or eviction.
    char* component = nullptr;
    char* path = nullptr;
};

// Splits the prefix off and finds the owner, remembered or asked for; false
// when the request must fail.
bool resolve(const char* full_name, Target& t) {
    if (full_name == nullptr || *full_name == '\0') return false;
    // Names that do not fit kNameSize are refused rather than cut.
    if (!vs::copy_text(t.name, sizeof t.name, full_name)) return false;
    t.cursor = t.name;
    CheckAndSetSubsystemPrefix(&t.cursor, t.prefix);
    if (OwnerSlot* s = remembered_owner(t.cursor, t.prefix)) {
        t.component = s->component;
        t.path = s->path;
        return true;
    }
    // A successful lookup returns 0 here, not kSuccess.
    if (UiDbusClientGetDestComponent(t.cursor, &t.component, &t.path, t.prefix) != 0) return false;
    remember_owner(t.cursor, t.prefix, t.component, t.path);
    return true;
}

// Passes a request's bus result on; a failure forgets the owner, which may
// have gone or moved.
int outcome(const Target& t, int rc) {
    // Any code other than kSuccess is returned as it is, after the owner is forgotten.
    if (rc == kSuccess) return rc;
    // Setting the stamp to 0 frees the slot, so the next resolve asks the registrar.
    if (OwnerSlot* s = remembered_owner(t.cursor, t.prefix)) s->used = 0;
    return rc;
}

// Frees the bus's value array when it goes out of scope, on every return path of the callers.
struct ValueList {
    parameterValStruct_t** values = nullptr;
    int size = 0;
    ~ValueList() {
        if (values != nullptr) free_parameterValStruct_t(bus_handle, size, values);
    }
};

int read_values(Target& t, char** names, int count, ValueList& out) {
    return outcome(
        t, CcspBaseIf_getParameterValues(bus_handle, t.component, t.path, names, count, &out.size, &out.values));
}

void free_invalid(char* invalid) { std::free(invalid); }

}  // namespace

extern "C" {

VANTOR_API void* bus_handle = nullptr;
VANTOR_API char dst_pathname_cr[64] = "";

const ccsp_ret_value_name_t retValueToString[] = {
    // exported by its declaration
    {"CCSP_SUCCESS", 100},
    {"CCSP_ERR_MEMORY_ALLOC_FAIL", 101},
    {"CCSP_FAILURE", 102},
    {"CCSP_ERR_NOT_CONNECT", 190},
    {"CCSP_ERR_TIMEOUT", 191},
    {"CCSP_ERR_NOT_EXIST", 192},
    {"CCSP_ERR_NOT_SUPPORT", 193},
    {"CCSP_ERR_CWMP_BEGINNING", 9000},
    {"CCSP_ERR_METHOD_NOT_SUPPORTED", 9000},
    {"CCSP_ERR_REQUEST_REJECTED", 9001},
    {"CCSP_ERR_INTERNAL_ERROR", 9002},
    {"CCSP_ERR_INVALID_ARGUMENTS", 9003},
    {"CCSP_ERR_RESOURCE_EXCEEDED", 9004},
    {"CCSP_ERR_INVALID_PARAMETER_NAME", 9005},
    {"CCSP_ERR_INVALID_PARAMETER_TYPE", 9006},
    {"CCSP_ERR_INVALID_PARAMETER_VALUE", 9007},
    {"CCSP_ERR_NOT_WRITABLE", 9008},
    {"CCSP_ERR_SETATTRIBUTE_REJECTED", 9009},
    {"CCSP_ERR_FILE_TRANSFER_FAILURE", 9010},
    {"CCSP_ERR_UPLOAD_FAILURE", 9011},
    {"CCSP_ERR_FILE_TRANSFER_AUTH_FAILURE", 9012},
    {"CCSP_ERR_UNSUPPORTED_PROTOCOL", 9013},
    {"CCSP_ERR_UNABLE_TO_JOIN_MULTICAST", 9014},
    {"CCSP_ERR_UNABLE_TO_CONTACT_FILE_SERVER", 9015},
    {"CCSP_ERR_UNABLE_TO_ACCESS_FILE", 9016},
    {"CCSP_ERR_UNABLE_TO_COMPLETE_DOWNLOAD", 9017},
    {"CCSP_ERR_FILE_CORRUPTED_OR_UNUSABLE", 9018},
    {"CCSP_ERR_FILE_AUTH_FAILURE", 9019},
    {"CCSP_ERR_UNABLE_TO_COMPLETE_ONTIME", 9020},
    {"CCSP_ERR_CANCELATION_NOT_PERMITTED", 9021},
    {"CCSP_ERR_INVALID_UUID_FORMAT", 9022},
    {"CCSP_ERR_UNKNOWN_EE", 9023},
    {"CCSP_ERR_DISABLED_EE", 9024},
    {"CCSP_ERR_DU_EE_MISMATCH", 9025},
    {"CCSP_ERR_DUPLICATE_DU", 9026},
    {"CCSP_ERR_SYSTEM_RES_EXCEEDED", 9027},
    {"CCSP_ERR_UNKNOWN_DU", 9028},
    {"CCSP_ERR_INVALID_DU_STATE", 9029},
    {"CCSP_ERR_DOWNGRADE_NOT_PERMITTED", 9030},
    {"CCSP_ERR_VERSION_NOT_SPECIFIED", 9031},
    {"CCSP_ERR_VERSION_EXISTS", 9032},
    {"CCSP_ERR_CWMP_ENDING", 9032},
    {"CCSP_CR_ERR_NAMESPACE_OVERLAP", 201},
    {"CCSP_CR_ERR_UNKNOWN_COMPONENT", 202},
    {"CCSP_CR_ERR_NAMESPACE_MISMATCH", 203},
    {"CCSP_CR_ERR_UNSUPPORTED_NAMESPACE", 204},
    {"CCSP_CR_ERR_DP_COMPONENT_VERSION_MISMATCH", 205},
    {"CCSP_CR_ERR_INVALID_PARAM", 206},
    {"CCSP_CR_ERR_UNSUPPORTED_DATATYPE", 207},
    {"CCSP_CR_ERR_SESSION_IN_PROGRESS", 208},
    {"", 0},
};

// Always returns 0. The bus is set up only once, but the registrar name is copied on every call.
VANTOR_API int init_cosa(void) {
    vs::copy_text(dst_pathname_cr, kRegistrar);
    if (bus_handle != nullptr) return 0;
    // The one-second pause comes between joining the bus and registering kOwnPath with
    // path_message_func.
    CCSP_Message_Bus_Init(kOwnComponent, kBusConfigFile, &bus_handle, nullptr, nullptr);
    CCSP_Msg_SleepInMilliSeconds(1000);
    CCSP_Message_Bus_Register_Path2(bus_handle, kOwnPath, path_message_func, nullptr);
    return 0;
}

VANTOR_API int shutdown_cosa(void) {
    if (bus_handle != nullptr) CCSP_Message_Bus_Exit(bus_handle);
    return 0;
}

// On a name starting with eRT or eMG, writes that prefix with its dot (5 bytes with the
// terminator) and moves *name past it. "eRT.Device." becomes "Device.", with prefix "eRT.".
// Returns 1 when there is no such prefix.
VANTOR_API int CheckAndSetSubsystemPrefix(char** name, char* prefix) {
    if (name == nullptr || *name == nullptr || prefix == nullptr) return 1;
    const char* found = nullptr;
    if (std::strncmp(*name, "eRT", 3) == 0) found = "eRT.";
    else if (std::strncmp(*name, "eMG", 3) == 0) found = "eMG.";
    if (found == nullptr) return 1;
    std::memcpy(prefix, found, 5);
    // A bare "eRT" has no dot to skip; stop at its end rather than past it.
    *name += strnlen(*name, 4);
    return 0;
}

// Asks the registrar for the owner and keeps only the first component returned. The list from the
// bus is freed on every path.
VANTOR_API int UiDbusClientGetDestComponent(const char* name, char** component, char** dbus_path, const char* prefix) {
    componentStruct_t** found = nullptr;
    int size = 0;
    int rc = CcspBaseIf_discComponentSupportingNamespace(bus_handle, dst_pathname_cr, name,
                                                         prefix != nullptr ? prefix : "", &found, &size);
    if (rc != kSuccess) {
        free_componentStruct_t(bus_handle, size, found);
        return rc;
    }
    if (size < 1 || found == nullptr || found[0] == nullptr) {
        free_componentStruct_t(bus_handle, size, found);
        // 102 is CCSP_FAILURE in retValueToString.
        return 102;  // an owner that names no component is no owner
    }
    vs::copy_text(g_component, found[0]->componentName);
    vs::copy_text(g_dbus_path, found[0]->dbusPath);
    if (component != nullptr) *component = g_component;
    if (dbus_path != nullptr) *dbus_path = g_dbus_path;
    free_componentStruct_t(bus_handle, size, found);
    return 0;
}

// Copies the value of one parameter into buf, cut to size. Returns 0 on success, and leaves buf
// unchanged when the reply holds no value.
VANTOR_API int getStr(const char* name, char* buf, int size) {
    if (buf == nullptr || size <= 0) return -1;
    Target t;
    if (!resolve(name, t)) return -1;
    char* names[1] = {t.cursor};
    ValueList v;
    if (read_values(t, names, 1, v) != kSuccess) return -1;
    if (v.size > 0 && v.values[0] != nullptr)
        vs::copy_text(buf, static_cast<std::size_t>(size), v.values[0]->parameterValue);
    return 0;
}

// Reads the parameter first, to take its bus type and to require that the name matches exactly one
// parameter. A partial path that matches several names fails.
VANTOR_API int setStr(const char* name, const char* value, int commit) {
    if (value == nullptr) return -1;
    Target t;
    if (!resolve(name, t)) return -1;
    char* names[1] = {t.cursor};
    ValueList current;
    if (read_values(t, names, 1, current) != kSuccess) return -1;
    if (current.size != 1 || current.values[0] == nullptr || current.values[0]->parameterName == nullptr ||
        std::strcmp(current.values[0]->parameterName, t.cursor) != 0)
        return -1;
    parameterValStruct_t val;
    val.parameterName = t.cursor;
    val.parameterValue = const_cast<char*>(value);
    val.type = current.values[0]->type;
    char* invalid = nullptr;
    int rc = outcome(t, CcspBaseIf_setParameterValues(bus_handle, t.component, t.path, 0, 1, &val, 1,
                                                      commit != 0 ? TRUE : FALSE, &invalid));
    free_invalid(invalid);
    return rc == kSuccess ? 0 : -1;
}

// Returns 0 when the value is already current, 1 after a successful set, and -1 on any failure.
VANTOR_API int setStrIfDifferentFromCurrentCfg(const char* name, const char* value, int commit) {
    if (value == nullptr) return -1;
    char current[256];
    if (getStr(name, current, sizeof current) != 0) return -1;
    if (std::strlen(current) == std::strlen(value) && std::strcmp(current, value) == 0) return 0;
    return setStr(name, value, commit) == 0 ? 1 : -1;
}

// Writes the table's instance numbers as comma-separated decimals, for example "1,3,7", cut to
// size. A table with none gives "".
VANTOR_API int getInstanceIds(const char* table, char* buf, int size) {
    if (buf == nullptr || size <= 0) return -1;
    Target t;
    if (!resolve(table, t)) return -1;
    unsigned int count = 0;
    unsigned int* ids = nullptr;
    if (outcome(t, CcspBaseIf_GetNextLevelInstances(bus_handle, t.component, t.path, t.cursor, &count, &ids)) !=
        kSuccess) {
        std::free(ids);
        return -1;
    }
    std::string text;
    for (unsigned int i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += std::to_string(ids[i]);
    }
    std::free(ids);
    vs::copy_text(buf, static_cast<std::size_t>(size), text.c_str());
    return 0;
}

// *count gets the full number of instances even when only capacity of them are copied. A count
// above capacity tells the caller the list was cut, and capacity 0 with null ids asks only for the
// count.
VANTOR_API int DmExtGetInstanceIds(const char* table, unsigned int* ids, unsigned int capacity, unsigned int* count) {
    if (count == nullptr || (ids == nullptr && capacity > 0)) return -1;
    Target t;
    if (!resolve(table, t)) return -1;
    unsigned int n = 0;
    unsigned int* list = nullptr;
    if (outcome(t, CcspBaseIf_GetNextLevelInstances(bus_handle, t.component, t.path, t.cursor, &n, &list)) !=
        kSuccess) {
        std::free(list);
        return -1;
    }
    *count = n;
    for (unsigned int i = 0; i < n && i < capacity; ++i) ids[i] = list[i];
    std::free(list);
    return 0;
}

// Reads several parameters and packs them into out as "name=value" texts, each ending in a NUL,
// followed by an empty text. For example, A=1 and B=xy give "A=1\0B=xy\0\0", which is 10 bytes.
VANTOR_API int DmExtGetStrsWithRootObj(const char* root, char names[][512], int count, char* out, int size) {
    if (names == nullptr || count <= 0 || out == nullptr || size <= 0) return -1;
    Target t;
    if (!resolve(root, t)) return -1;
    std::unique_ptr<char*[]> list(new (std::nothrow) char*[static_cast<std::size_t>(count)]);
    if (!list) return -1;
    for (int i = 0; i < count; ++i) {
        // This writes into the caller's array.
        names[i][511] = '\0';  // a slot is a terminated text, whatever the caller left in it
        list[static_cast<std::size_t>(i)] = names[i];
    }
    ValueList v;
    if (read_values(t, list.get(), count, v) != kSuccess) return -1;
    std::size_t cap = static_cast<std::size_t>(size);
    std::size_t pos = 0;
    for (int i = 0; i < v.size && pos < cap; ++i) {
        if (v.values[i] == nullptr) continue;
        bool whole =
            vs::format_text(out + pos, cap - pos, "%s=%s", v.values[i]->parameterName, v.values[i]->parameterValue);
        // An entry that does not fit ends the list there, and the closing empty text is not
        // written.
        if (!whole) {
            pos = cap;
            break;
        }
        pos += std::strlen(out + pos) + 1;
    }
    if (pos < cap) out[pos] = '\0';  // an empty entry ends the list for readers
    return 0;
}

// Searches NUL-separated "name=value" entries within len bytes, stopping at an empty entry. For
// "a=1\0bb=2\0\0" and name "bb", it returns buf+7 ("2") and sets *next to buf+9.
VANTOR_API char* GetFormData(char* buf, int len, const char* name, char** next) {
    if (next != nullptr) *next = nullptr;
    if (buf == nullptr || len <= 0 || name == nullptr) return nullptr;
    std::size_t name_len = std::strlen(name);
    std::size_t total = static_cast<std::size_t>(len);
    std::size_t pos = 0;
    while (pos < total && buf[pos] != '\0') {
        char* entry = buf + pos;
        std::size_t left = total - pos;
        const char* end = static_cast<const char*>(std::memchr(entry, '\0', left));
        std::size_t entry_len = end != nullptr ? static_cast<std::size_t>(end - entry) : left;
        // The entry must be longer than the name and have '=' right after it. "bb" alone does not
        // match, while "bb=" gives an empty value.
        if (entry_len > name_len && std::memcmp(entry, name, name_len) == 0 && entry[name_len] == '=') {
            // For an entry that runs to the end of the buffer without a NUL, next is the end of
            // the buffer.
            if (next != nullptr) *next = end != nullptr ? entry + entry_len + 1 : buf + total;
            return entry + name_len + 1;
        }
        if (end == nullptr) break;
        pos += entry_len + 1;
    }
    return nullptr;
}

// Sets several parameters in one bus call. Each entry's type word picks the bus type, and the
// arrays of the entries are forced to end in a NUL first.
VANTOR_API int DmExtSetStrsWithRootObj(const char* root, int commit, DmExtSetStr_t* entries, int count) {
    if (entries == nullptr || count <= 0) return -1;
    Target t;
    if (!resolve(root, t)) return -1;
    std::unique_ptr<parameterValStruct_t[]> vals(new (std::nothrow)
                                                     parameterValStruct_t[static_cast<std::size_t>(count)]);
    if (!vals) return -1;
    for (int i = 0; i < count; ++i) {
        DmExtSetStr_t& e = entries[i];
        e.name[sizeof e.name - 1] = '\0';
        e.type[sizeof e.type - 1] = '\0';
        e.value[sizeof e.value - 1] = '\0';
        parameterValStruct_t& v = vals[static_cast<std::size_t>(i)];
        v.parameterName = e.name;
        // The table lookup below overrides this default only on an exact match.
        v.type = ccsp_string;  // a type name outside the table is sent as text
        for (const auto& tn : kTypeNames)
            if (std::strcmp(e.type, tn.word) == 0) v.type = tn.type;
        v.parameterValue = e.value;
        // Only for booleans, "1" and "0" are sent as "true" and "false"; any other value is passed
        // on unchanged.
        if (v.type == ccsp_boolean) {
            if (std::strcmp(e.value, "1") == 0) v.parameterValue = const_cast<char*>("true");
            else if (std::strcmp(e.value, "0") == 0) v.parameterValue = const_cast<char*>("false");
        }
    }
    char* invalid = nullptr;
    // vals points into the caller's entries, so they must stay unchanged until this call returns.
    int rc = outcome(t, CcspBaseIf_setParameterValues(bus_handle, t.component, t.path, 0, 1, vals.get(), count,
                                                      commit != 0 ? TRUE : FALSE, &invalid));
    free_invalid(invalid);
    return rc == kSuccess ? 0 : -1;
}

VANTOR_API int addTblObj(const char* table, int* instance) {
    Target t;
    if (!resolve(table, t)) return -1;
    int n = 0;
    // *instance is written only on success.
    if (outcome(t, CcspBaseIf_AddTblRow(bus_handle, t.component, t.path, 0, t.cursor, &n)) != kSuccess) return -1;
    if (instance != nullptr) *instance = n;
    return 0;
}

VANTOR_API int delTblObj(const char* row) {
    Target t;
    if (!resolve(row, t)) return -1;
    return outcome(t, CcspBaseIf_DeleteTblRow(bus_handle, t.component, t.path, 0, t.cursor)) == kSuccess ? 0 : -1;
}

// Returns the first name with a matching code, so 9000 gives CCSP_ERR_CWMP_BEGINNING and 9032
// gives CCSP_ERR_VERSION_EXISTS. The search stops at the entry with the empty name.
VANTOR_API const char* ccspReturnValueToString(int code) {
    for (const ccsp_ret_value_name_t* e = retValueToString; e->name[0] != '\0'; ++e)
        if (e->code == code) return e->name;
    return "UNKNOWN MESSAGE TYPE";
}

// Answers Introspect with kIntrospection and __send on kOwnInterface with a fixed text. Any other
// call gets NotSupported, and every message is reported as handled.
VANTOR_API DBusHandlerResult path_message_func(DBusConnection* conn, DBusMessage* message, void*) {
    // Signals and calls that want no answer get none.
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL || dbus_message_get_no_reply(message))
        return DBUS_HANDLER_RESULT_HANDLED;
    DBusMessage* reply = dbus_message_new_method_return(message);
    if (reply == nullptr) return DBUS_HANDLER_RESULT_HANDLED;
    const char* iface = dbus_message_get_interface(message);
    const char* member = dbus_message_get_member(message);
    auto is = [](const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; };

    if (is(iface, "org.freedesktop.DBus.Introspectable") && is(member, "Introspect")) {
        const char* doc = kIntrospection;
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &doc, DBUS_TYPE_INVALID);
    } else if (is(iface, kOwnInterface) && is(member, "__send")) {
        DBusError err;
        dbus_error_init(&err);
        const char* from = nullptr;
        const char* request = nullptr;
        // A __send whose arguments are not two strings gets no reply at all.
        if (!dbus_message_get_args(message, &err, DBUS_TYPE_STRING, &from, DBUS_TYPE_STRING, &request,
                                   DBUS_TYPE_INVALID)) {
            dbus_error_free(&err);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        static const std::string eights(99, '8');
        const char* res = eights.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &res, DBUS_TYPE_INVALID);
    } else {
        // A method return cannot carry an error name; answer with a real error.
        dbus_message_unref(reply);
        reply = dbus_message_new_error(message, "org.freedesktop.DBus.Error.NotSupported", nullptr);
        if (reply == nullptr) return DBUS_HANDLER_RESULT_HANDLED;
    }
    dbus_connection_send(conn, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

}  // extern "C"
