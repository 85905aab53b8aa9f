// SPDX-License-Identifier: MIT
// dmsim: the data-model simulator. Owns the component registrar's name and
// plays the one component that serves every parameter of a fixture tree.
//
//   dmsim --fixture FILE (--address ADDR | --config FILE) [--ready-file PATH] [--stats-file PATH]
//
// --stats-file keeps two counters, as unsigned 64-bit numbers of this
// machine, in a file that others read while it runs: the owner lookups the
// registrar answered, then the requests the component answered (one bus round
// trip each).
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bus_names.h"
#include "ccsp_bus.h"
#include "dm_tree.h"

namespace {

// Set by the signal handler and checked by the main loop between dispatch rounds, so a stop can
// take up to one 200 ms wait.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// Shared by every handler, because on_message receives it as user data on both registered object
// paths.
struct Server {
    ccsp::DmTree tree;
    // Requests served, for tests and the benchmark: parameter sets and reads,
    // table listings, and owner lookups at the registrar.
    unsigned set_calls = 0;
    unsigned get_calls = 0;
    unsigned listing_calls = 0;
    unsigned lookup_calls = 0;
    // Round trips, for a benchmark reading them from outside: [0] owner
    // lookups, [1] component requests.
    volatile std::uint64_t* round_trips = nullptr;
    // The component's current bus name and path. Reregister replaces both, and on_message routes
    // component calls by comparing against this path.
    std::string component_name = ccsp::kComponentName;
    std::string component_path = ccsp::kComponentPath;
};

// Index 0 counts registrar lookups and index 1 counts component requests. The atomic add writes
// each 64-bit counter in one step for readers in other processes. Without --stats-file it does
// nothing.
void count_round_trip(Server& s, int which) {
    if (s.round_trips != nullptr) __atomic_add_fetch(&s.round_trips[which], 1, __ATOMIC_RELAXED);
}

// Creates or empties the file, extends it to two zeroed 64-bit counters, and maps it shared so
// other processes reading the file see the updates. The descriptor can be closed because the
// mapping stays valid. Any failure returns nullptr.
volatile std::uint64_t* map_stats(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    void* map = MAP_FAILED;
    if (ftruncate(fd, 2 * sizeof(std::uint64_t)) == 0)
        map = mmap(nullptr, 2 * sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<volatile std::uint64_t*>(map);
}

// Drops the caller's reference to reply in every case. The message is only queued here, and the
// dispatch loop in main writes it out.
bool reply_and_send(DBusConnection* conn, DBusMessage* reply) {
    if (reply == nullptr) return false;
    bool ok = dbus_connection_send(conn, reply, nullptr);
    dbus_message_unref(reply);
    return ok;
}

// If the error message cannot be built, no reply is sent.
void send_error(DBusConnection* conn, DBusMessage* msg, const char* name, const char* text) {
    reply_and_send(conn, dbus_message_new_error(msg, name, text));
}

// Reads an array of (name, value, type) structs. It returns false at the first element of the
// wrong shape, with earlier elements already in out. The strings are copied into std::string, so
// they outlive the message.
bool read_values(DBusMessageIter* it, std::vector<ccsp::Param>& out) {
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(it) != DBUS_TYPE_STRUCT)
        return false;
    DBusMessageIter arr;
    dbus_message_iter_recurse(it, &arr);
    while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRUCT) {
        DBusMessageIter st;
        const char* name = nullptr;
        const char* value = nullptr;
        dbus_int32_t type = 0;
        dbus_message_iter_recurse(&arr, &st);
        if (dbus_message_iter_get_arg_type(&st) != DBUS_TYPE_STRING) return false;
        dbus_message_iter_get_basic(&st, &name);
        dbus_message_iter_next(&st);
        if (dbus_message_iter_get_arg_type(&st) != DBUS_TYPE_STRING) return false;
        dbus_message_iter_get_basic(&st, &value);
        dbus_message_iter_next(&st);
        if (dbus_message_iter_get_arg_type(&st) != DBUS_TYPE_INT32) return false;
        dbus_message_iter_get_basic(&st, &type);
        out.push_back(ccsp::Param{name, value, type});
        dbus_message_iter_next(&arr);
    }
    return true;
}

// Replies with an array of (bus name, path) pairs and a result code: one pair for this component
// when the tree supports the namespace, otherwise an empty array and 204. The prefix argument is
// read but not used, and a lookup is counted even when its arguments are malformed.
void handle_registrar(Server& s, DBusConnection* conn, DBusMessage* msg) {
    count_round_trip(s, 0);
    ++s.lookup_calls;
    DBusError err;
    dbus_error_init(&err);
    const char* ns = nullptr;
    const char* prefix = nullptr;
    if (!dbus_message_get_args(msg, &err, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &prefix, DBUS_TYPE_INVALID)) {
        send_error(conn, msg, DBUS_ERROR_INVALID_ARGS, err.message);
        dbus_error_free(&err);
        return;
    }
    bool known = s.tree.supports(ns);
    DBusMessage* reply = dbus_message_new_method_return(msg);
    if (reply == nullptr) return;
    DBusMessageIter it, arr, st;
    dbus_message_iter_init_append(reply, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(ss)", &arr);
    if (known) {
        const char* name = s.component_name.c_str();
        const char* path = s.component_path.c_str();
        dbus_message_iter_open_container(&arr, DBUS_TYPE_STRUCT, nullptr, &st);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &name);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &path);
        dbus_message_iter_close_container(&arr, &st);
    }
    dbus_message_iter_close_container(&it, &arr);
    dbus_int32_t result = known ? CCSP_BUS_SUCCESS : CCSP_BUS_CR_ERR_UNSUPPORTED_NAMESPACE;
    dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &result);
    reply_and_send(conn, reply);
}

// The reply is an array of (name, value, type) structs followed by the result. On any error the
// array is empty, even if some names matched.
void handle_get(Server& s, DBusConnection* conn, DBusMessage* msg) {
    ++s.get_calls;
    DBusError err;
    dbus_error_init(&err);
    char** names = nullptr;
    int count = 0;
    if (!dbus_message_get_args(msg, &err, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &count, DBUS_TYPE_INVALID)) {
        send_error(conn, msg, DBUS_ERROR_INVALID_ARGS, err.message);
        dbus_error_free(&err);
        return;
    }
    // The names are copied before the string array allocated by D-Bus is freed.
    std::vector<std::string> wanted(names, names + count);
    dbus_free_string_array(names);
    std::vector<ccsp::Param> found;
    dbus_int32_t result = s.tree.get(wanted, found);
    if (result != CCSP_BUS_SUCCESS) found.clear();
    DBusMessage* reply = dbus_message_new_method_return(msg);
    if (reply == nullptr) return;
    DBusMessageIter it, arr, st;
    dbus_message_iter_init_append(reply, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(ssi)", &arr);
    for (const auto& p : found) {
        const char* n = p.name.c_str();
        const char* v = p.value.c_str();
        dbus_int32_t t = p.type;
        dbus_message_iter_open_container(&arr, DBUS_TYPE_STRUCT, nullptr, &st);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &n);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &v);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_INT32, &t);
        dbus_message_iter_close_container(&arr, &st);
    }
    dbus_message_iter_close_container(&it, &arr);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &result);
    reply_and_send(conn, reply);
}

// Arguments are expected in order: int32 session, uint32 write id, the values array and a boolean
// commit. The session and write id are read but not passed to the tree. The reply is the result
// code and the first rejected name, which is empty on success.
void handle_set(Server& s, DBusConnection* conn, DBusMessage* msg) {
    ++s.set_calls;
    DBusMessageIter it;
    dbus_int32_t session = 0;
    dbus_uint32_t write_id = 0;
    dbus_bool_t commit = FALSE;
    std::vector<ccsp::Param> values;
    bool ok = dbus_message_iter_init(msg, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32;
    if (ok) {
        dbus_message_iter_get_basic(&it, &session);
        ok = dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32;
    }
    if (ok) {
        dbus_message_iter_get_basic(&it, &write_id);
        ok = dbus_message_iter_next(&it) && read_values(&it, values);
    }
    if (ok) ok = dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_BOOLEAN;
    if (!ok) {
        send_error(conn, msg, DBUS_ERROR_INVALID_ARGS, "expected (i u a(ssi) b)");
        return;
    }
    dbus_message_iter_get_basic(&it, &commit);
    std::string invalid;
    dbus_int32_t result = s.tree.set(values, commit != FALSE, invalid);
    const char* bad = invalid.c_str();
    DBusMessage* reply = dbus_message_new_method_return(msg);
    if (reply == nullptr) return;
    dbus_message_append_args(reply, DBUS_TYPE_INT32, &result, DBUS_TYPE_STRING, &bad, DBUS_TYPE_INVALID);
    reply_and_send(conn, reply);
}

// Dispatches on the exact member name. Every call counts as one component round trip, including
// malformed and unknown ones.
void handle_component(Server& s, DBusConnection* conn, DBusMessage* msg) {
    count_round_trip(s, 1);
    const char* member = dbus_message_get_member(msg);
    DBusError err;
    dbus_error_init(&err);
    if (std::strcmp(member, "getParameterValues") == 0) return handle_get(s, conn, msg);
    if (std::strcmp(member, "setParameterValues") == 0) return handle_set(s, conn, msg);
    if (std::strcmp(member, "GetNextLevelInstances") == 0) {
        ++s.listing_calls;
        const char* obj = nullptr;
        if (!dbus_message_get_args(msg, &err, DBUS_TYPE_STRING, &obj, DBUS_TYPE_INVALID)) {
            send_error(conn, msg, DBUS_ERROR_INVALID_ARGS, err.message);
            dbus_error_free(&err);
            return;
        }
        std::vector<unsigned> ids;
        dbus_int32_t result = s.tree.next_level_instances(obj, ids);
        // Copied to dbus_uint32_t so the array pointer has the element type the wire format
        // expects.
        std::vector<dbus_uint32_t> wire(ids.begin(), ids.end());
        const dbus_uint32_t* p = wire.data();
        DBusMessage* reply = dbus_message_new_method_return(msg);
        if (reply == nullptr) return;
        dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &p, static_cast<int>(wire.size()),
                                 DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID);
        reply_and_send(conn, reply);
        return;
    }
    if (std::strcmp(member, "AddTblRow") == 0 || std::strcmp(member, "DeleteTblRow") == 0) {
        dbus_int32_t session = 0;
        const char* obj = nullptr;
        if (!dbus_message_get_args(msg, &err, DBUS_TYPE_INT32, &session, DBUS_TYPE_STRING, &obj, DBUS_TYPE_INVALID)) {
            send_error(conn, msg, DBUS_ERROR_INVALID_ARGS, err.message);
            dbus_error_free(&err);
            return;
        }
        DBusMessage* reply = dbus_message_new_method_return(msg);
        if (reply == nullptr) return;
        // The first letter is enough here because only AddTblRow and DeleteTblRow reach this
        // branch. Add replies with the instance and then the result, and the instance is 0 when
        // the add fails.
        if (member[0] == 'A') {
            int instance = 0;
            dbus_int32_t result = s.tree.add_row(obj, instance);
            dbus_int32_t inst = instance;
            dbus_message_append_args(reply, DBUS_TYPE_INT32, &inst, DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID);
        } else {
            dbus_int32_t result = s.tree.delete_row(obj);
            dbus_message_append_args(reply, DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID);
        }
        reply_and_send(conn, reply);
        return;
    }
    send_error(conn, msg, DBUS_ERROR_UNKNOWN_METHOD, member);
}

// Declared in advance because register_component_path and handle_sim use it before its definition.
DBusHandlerResult on_message(DBusConnection* conn, DBusMessage* msg, void* data);

// Registers on_message for path with the Server as user data. It returns false when libdbus
// refuses the registration.
bool register_component_path(Server& s, DBusConnection* conn, const char* path) {
    DBusObjectPathVTable vtable;
    std::memset(&vtable, 0, sizeof vtable);
    vtable.message_function = on_message;
    return dbus_connection_register_object_path(conn, path, &vtable, &s);
}

// Test and scenario control: counters (sets, gets, listings, owner lookups), outright
// definitions and a restart of the component under another name.
void handle_sim(Server& s, DBusConnection* conn, DBusMessage* msg) {
    const char* member = dbus_message_get_member(msg);
    DBusError err;
    dbus_error_init(&err);
    DBusMessage* reply = nullptr;
    // Four uint32 counters in the order sets, gets, listings, lookups. These live only in this
    // process and are separate from the stats file.
    if (std::strcmp(member, "Stats") == 0) {
        reply = dbus_message_new_method_return(msg);
        dbus_uint32_t sets = s.set_calls, gets = s.get_calls, listings = s.listing_calls, lookups = s.lookup_calls;
        if (reply)
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &sets, DBUS_TYPE_UINT32, &gets, DBUS_TYPE_UINT32,
                                     &listings, DBUS_TYPE_UINT32, &lookups, DBUS_TYPE_INVALID);
    } else if (std::strcmp(member, "Define") == 0) {
        const char *name = nullptr, *type = nullptr, *value = nullptr;
        if (!dbus_message_get_args(msg, &err, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &type, DBUS_TYPE_STRING,
                                   &value, DBUS_TYPE_INVALID)) {
            send_error(conn, msg, DBUS_ERROR_INVALID_ARGS, err.message);
            dbus_error_free(&err);
            return;
        }
        int t = ccsp::type_from_word(type);
        dbus_int32_t result = CCSP_BUS_ERR_INVALID_PARAMETER_TYPE;
        // Define needs a known type word, a value that fits that type and a non-empty name.
        // Otherwise it replies 9006 and leaves the tree unchanged.
        if (t >= 0 && ccsp::value_fits_type(t, value) && *name != '\0') {
            s.tree.define(ccsp::Param{name, value, t});
            result = CCSP_BUS_SUCCESS;
        }
        reply = dbus_message_new_method_return(msg);
        if (reply) dbus_message_append_args(reply, DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID);
    } else if (std::strcmp(member, "Reregister") == 0) {
        // The component comes back under another bus name and path, as a
        // restarted component may: the registrar names the new ones.
        const char *name = nullptr, *path = nullptr;
        if (!dbus_message_get_args(msg, &err, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &path, DBUS_TYPE_INVALID) ||
            !dbus_validate_bus_name(name, nullptr) || !dbus_validate_path(path, nullptr)) {
            send_error(conn, msg, DBUS_ERROR_INVALID_ARGS, err.message != nullptr ? err.message : "bad name or path");
            dbus_error_free(&err);
            return;
        }
        dbus_int32_t result = CCSP_BUS_FAILURE;
        // The new name and path are taken first, and the old ones are released only when both
        // succeed. DO_NOT_QUEUE makes the request fail at once when another connection already
        // owns the name.
        if (dbus_bus_request_name(conn, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) ==
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER &&
            register_component_path(s, conn, path)) {
            dbus_bus_release_name(conn, s.component_name.c_str(), nullptr);
            dbus_connection_unregister_object_path(conn, s.component_path.c_str());
            s.component_name = name;
            s.component_path = path;
            result = CCSP_BUS_SUCCESS;
        }
        dbus_error_free(&err);
        reply = dbus_message_new_method_return(msg);
        if (reply) dbus_message_append_args(reply, DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID);
    } else {
        send_error(conn, msg, DBUS_ERROR_UNKNOWN_METHOD, member);
        return;
    }
    reply_and_send(conn, reply);
}

// Routing rules: the sim interface is served on any path, the registrar method only on the
// registrar path, and component calls only on the current component path with the base interface
// or none. Messages that are not method calls pass through. Anything else gets an error reply and
// counts as handled.
DBusHandlerResult on_message(DBusConnection* conn, DBusMessage* msg, void* data) {
    auto& s = *static_cast<Server*>(data);
    if (dbus_message_get_type(msg) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* path = dbus_message_get_path(msg);
    const char* iface = dbus_message_get_interface(msg);
    if (path == nullptr || dbus_message_get_member(msg) == nullptr) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    if (iface != nullptr && std::strcmp(iface, ccsp::kSimInterface) == 0) {
        handle_sim(s, conn, msg);
    } else if (std::strcmp(path, ccsp::kRegistrarPath) == 0 &&
               dbus_message_is_method_call(msg, ccsp::kBaseInterface, "discComponentSupportingNamespace")) {
        handle_registrar(s, conn, msg);
    } else if (path == s.component_path && (iface == nullptr || std::strcmp(iface, ccsp::kBaseInterface) == 0)) {
        handle_component(s, conn, msg);
    } else {
        send_error(conn, msg, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

int usage() {
    std::fprintf(stderr,
                 "usage: dmsim --fixture FILE (--address ADDR | --config FILE) [--ready-file PATH] "
                 "[--stats-file PATH]\n");
    return 2;
}

}  // namespace

// Every option takes a value. An option with no value after it, or an unknown option, prints usage
// and exits with 2, and a repeated option keeps its last value.
int main(int argc, char** argv) {
    std::string fixture, address, config, ready, stats;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--fixture") fixture = argv[++i];
        else if (a == "--address") address = argv[++i];
        else if (a == "--config") config = argv[++i];
        else if (a == "--ready-file") ready = argv[++i];
        else if (a == "--stats-file") stats = argv[++i];
        else return usage();
    }
    if (fixture.empty() || (address.empty() && config.empty())) return usage();
    // --address takes precedence over --config. Only the first line of the config file is read,
    // and an unreadable file yields an empty address and an error exit.
    if (address.empty()) {
        std::ifstream in(config);
        std::getline(in, address);
        if (address.empty()) {
            std::fprintf(stderr, "dmsim: no bus address in %s\n", config.c_str());
            return 1;
        }
    }

    Server server;
    // The stats file is mapped before the fixture is loaded, so a bad path stops startup early.
    // Each start resets both counters to zero.
    if (!stats.empty() && (server.round_trips = map_stats(stats)) == nullptr) {
        std::fprintf(stderr, "dmsim: cannot keep counters in %s\n", stats.c_str());
        return 1;
    }
    // The fixture is read in binary mode, so carriage returns reach load, which strips them line
    // by line.
    std::ifstream in(fixture, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dmsim: cannot read %s\n", fixture.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!server.tree.load(text.str(), error)) {
        std::fprintf(stderr, "dmsim: %s:%s\n", fixture.c_str(), error.c_str());
        return 1;
    }

    // The handlers only set g_stop, which leaves the loop below to close the connection in the
    // normal way.
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    DBusError err;
    dbus_error_init(&err);
    // Opens a private connection to the configured address. dbus_bus_register performs the bus
    // handshake that must precede any name request.
    DBusConnection* conn = dbus_connection_open_private(address.c_str(), &err);
    if (conn == nullptr || !dbus_bus_register(conn, &err)) {
        std::fprintf(stderr, "dmsim: cannot attach to %s: %s\n", address.c_str(), err.message ? err.message : "");
        return 1;
    }
    // On disconnect, read_write_dispatch returns false and ends the loop instead of exiting the
    // process.
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    // Both names must be owned outright. If another process already holds either one, startup
    // stops.
    for (const char* name : {ccsp::kRegistrarName, ccsp::kComponentName}) {
        if (dbus_bus_request_name(conn, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            std::fprintf(stderr, "dmsim: cannot own %s\n", name);
            return 1;
        }
    }
    DBusObjectPathVTable vtable;
    std::memset(&vtable, 0, sizeof vtable);
    vtable.message_function = on_message;
    // Both paths share on_message and the same Server, and these registration results are not
    // checked.
    dbus_connection_register_object_path(conn, ccsp::kRegistrarPath, &vtable, &server);
    register_component_path(server, conn, ccsp::kComponentPath);
    // The ready file is written only after the names and paths are in place, so a test waiting on
    // it can start calling right away.
    if (!ready.empty()) std::ofstream(ready) << "ready\n";

    // Each pass waits up to 200 ms for I/O and dispatches at most one message. The loop ends on a
    // signal or a disconnect.
    while (!g_stop && dbus_connection_read_write_dispatch(conn, 200)) {
    }
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
    return 0;
}
