// SPDX-License-Identifier: MIT
// Client side of the message-bus stand-in: each call is one D-Bus method call
// to the named component; a dispatcher thread serves object paths that the
// program registers.
#include "ccsp_bus.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "bus_names.h"

namespace {

// One per successful CCSP_Message_Bus_Init; a null conn marks a handle already closed. stop and
// wake together end the dispatcher thread.
struct BusHandle {
    DBusConnection* conn = nullptr;
    std::thread dispatcher;
    std::atomic<bool> stop{false};
    int wake[2] = {-1, -1};  // written to end the dispatcher's wait
};

// Serves incoming calls. It waits on the socket itself, outside libdbus, and
// only then lets libdbus read without blocking: a blocking read inside libdbus
// would hold its I/O lock and stall every call the program makes meanwhile.
void dispatch_loop(BusHandle* h) {
    // fd stays -1 when libdbus exposes no socket; the poll below then watches only the wake pipe,
    // with a 100 ms timeout.
    int fd = -1;
    dbus_connection_get_unix_fd(h->conn, &fd);
    while (!h->stop.load()) {
        // Dispatches every message already queued before waiting again; the empty body repeats
        // until the queue is drained.
        while (dbus_connection_dispatch(h->conn) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {h->wake[0], POLLIN, 0}};
        // The one-second timeout lets stop be seen even when the wake pipe could not be created.
        int n = poll(fds, fd >= 0 ? 2 : 1, fd >= 0 ? 1000 : 100);
        // EINTR only restarts the wait; any other poll error ends the thread.
        if (n < 0 && errno != EINTR) break;
        if (h->stop.load()) break;
        // A hang-up or error on the socket ends the loop.
        if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR))) break;
        // With a zero timeout this reads what poll announced and flushes pending output without
        // blocking; it returns false once the connection is closed.
        if (!dbus_connection_read_write(h->conn, 0)) break;
    }
}

// Null for a null or closed handle, so every entry point rejects a handle after
// CCSP_Message_Bus_Exit.
BusHandle* handle_of(void* bus_handle) {
    auto* h = static_cast<BusHandle*>(bus_handle);
    return (h != nullptr && h->conn != nullptr) ? h : nullptr;
}

// Holds one message reference and drops it when the scope ends; copying is deleted so the
// reference is dropped only once.
struct MessageRef {
    DBusMessage* msg = nullptr;
    explicit MessageRef(DBusMessage* m) : msg(m) {}
    ~MessageRef() {
        if (msg) dbus_message_unref(msg);
    }
    MessageRef(const MessageRef&) = delete;
    MessageRef& operator=(const MessageRef&) = delete;
};

// Initialises a DBusError on construction and frees it on destruction, so every early return
// releases any error text.
struct ErrorGuard {
    DBusError err;
    ErrorGuard() { dbus_error_init(&err); }
    ~ErrorGuard() { dbus_error_free(&err); }
};

// The address is the first line of the file named by CCSP_BUS_CONFIG when that is set and
// non-empty, else of config_file. The line break is stripped, and an empty line counts as failure.
bool read_bus_address(const char* config_file, std::string& address) {
    const char* override_file = std::getenv("CCSP_BUS_CONFIG");
    const char* path = (override_file != nullptr && *override_file != '\0') ? override_file : config_file;
    if (path == nullptr) return false;
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return false;
    char line[1024] = "";
    bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!ok) return false;
    line[std::strcspn(line, "\r\n")] = '\0';
    address = line;
    return !address.empty();
}

// No reply and both timeout names map to TIMEOUT, out of memory maps to MEMORY_ALLOC_FAIL, and
// every other error to NOT_CONNECT.
int error_code(const DBusError& err) {
    if (dbus_error_has_name(&err, DBUS_ERROR_NO_REPLY) || dbus_error_has_name(&err, DBUS_ERROR_TIMEOUT) ||
        dbus_error_has_name(&err, DBUS_ERROR_TIMED_OUT))
        return CCSP_BUS_ERR_TIMEOUT;
    if (dbus_error_has_name(&err, DBUS_ERROR_NO_MEMORY)) return CCSP_BUS_ERR_MEMORY_ALLOC_FAIL;
    return CCSP_BUS_ERR_NOT_CONNECT;
}

// Sends msg and waits for the reply; returns the bus code of the transport.
int exchange(BusHandle* h, DBusMessage* msg, DBusMessage** reply) {
    // Blocks for at most ccsp::kCallTimeoutMs, 10 seconds.
    ErrorGuard e;
    *reply = dbus_connection_send_with_reply_and_block(h->conn, msg, ccsp::kCallTimeoutMs, &e.err);
    if (*reply == nullptr) return error_code(e.err);
    return CCSP_BUS_SUCCESS;
}

// Destination and path are validated first, so a malformed name from the caller becomes a null
// message, which callers report as NOT_CONNECT.
DBusMessage* new_call(const char* dest, const char* path, const char* method) {
    if (dest == nullptr || path == nullptr || !dbus_validate_bus_name(dest, nullptr) ||
        !dbus_validate_path(path, nullptr))
        return nullptr;
    return dbus_message_new_method_call(dest, path, ccsp::kBaseInterface, method);
}

// Returns a heap copy that the caller frees with free; a null input is copied as an empty text.
char* dup_text(const char* s) {
    char* d = strdup(s != nullptr ? s : "");
    return d;
}

// libdbus cannot append a null string pointer, so null is sent as "".
const char* safe(const char* s) { return s != nullptr ? s : ""; }

// Appends a(ssi) from an array of values.
bool append_values(DBusMessageIter* it, const parameterValStruct_t* values, int size) {
    // Each element is a struct of name, value and int32 type. On a failed append the open array is
    // abandoned, leaving the message in a consistent state.
    DBusMessageIter arr;
    if (!dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(ssi)", &arr)) return false;
    for (int i = 0; i < size; ++i) {
        DBusMessageIter st;
        const char* name = safe(values[i].parameterName);
        const char* value = safe(values[i].parameterValue);
        dbus_int32_t type = values[i].type;
        if (!dbus_message_iter_open_container(&arr, DBUS_TYPE_STRUCT, nullptr, &st) ||
            !dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &name) ||
            !dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &value) ||
            !dbus_message_iter_append_basic(&st, DBUS_TYPE_INT32, &type) ||
            !dbus_message_iter_close_container(&arr, &st)) {
            dbus_message_iter_abandon_container_if_open(it, &arr);
            return false;
        }
    }
    return dbus_message_iter_close_container(it, &arr);
}

// Replies of the list calls: an array, then the component's result code.
// Leaves arr on the first element; false when the reply has another shape.
bool open_list_reply(DBusMessage* reply, DBusMessageIter* arr, int* count, dbus_int32_t* result) {
    DBusMessageIter it;
    // The reply must be an array followed by an int32 result code.
    if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return false;
    *count = dbus_message_iter_get_element_count(&it);
    dbus_message_iter_recurse(&it, arr);
    dbus_message_iter_next(&it);
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_INT32) return false;
    dbus_message_iter_get_basic(&it, result);
    return true;
}

// Calls a table method that names one object, with the session first when
// session is given; the reply is left for the caller to read.
int object_call(BusHandle* h, const char* dest, const char* path, const char* method, const dbus_int32_t* session,
                const char* object_name, DBusMessage** reply) {
    MessageRef call(new_call(dest, path, method));
    if (call.msg == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    const char* obj = safe(object_name);
    // String arguments must be valid UTF-8 for libdbus, so a bad name is reported as a
    // parameter-name error before anything is appended.
    if (!dbus_validate_utf8(obj, nullptr)) return CCSP_BUS_ERR_INVALID_PARAMETER_NAME;
    bool ok = session != nullptr ? dbus_message_append_args(call.msg, DBUS_TYPE_INT32, session, DBUS_TYPE_STRING, &obj,
                                                            DBUS_TYPE_INVALID)
                                 : dbus_message_append_args(call.msg, DBUS_TYPE_STRING, &obj, DBUS_TYPE_INVALID);
    if (!ok) return CCSP_BUS_ERR_MEMORY_ALLOC_FAIL;
    return exchange(h, call.msg, reply);
}

}  // namespace

extern "C" {

// The two allocator arguments are unnamed and unused. The steps are: read the address, open a
// private connection, register with the bus, try to own component_id, then start the dispatcher.
// Returns 0 with *bus_handle set.
CCSP_BUS_API int CCSP_Message_Bus_Init(const char* component_id, const char* config_file, void** bus_handle,
                                       void* (*)(size_t), void (*)(void*)) {
    if (bus_handle == nullptr) return CCSP_BUS_FAILURE;
    std::string address;
    if (!read_bus_address(config_file, address)) return CCSP_BUS_ERR_NOT_CONNECT;
    // Turns on libdbus locking, because the dispatcher thread and the callers' threads share one
    // connection.
    dbus_threads_init_default();
    ErrorGuard e;
    DBusConnection* conn = dbus_connection_open_private(address.c_str(), &e.err);
    if (conn == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    if (!dbus_bus_register(conn, &e.err)) {
        dbus_connection_close(conn);
        dbus_connection_unref(conn);
        return CCSP_BUS_ERR_NOT_CONNECT;
    }
    // Without this, losing the bus would make libdbus exit the whole process.
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    if (component_id != nullptr && dbus_validate_bus_name(component_id, nullptr)) {
        // Another program of the same component may hold the name already; requests work without it.
        dbus_bus_request_name(conn, component_id, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e.err);
        dbus_error_free(&e.err);
    }
    auto* h = new BusHandle;
    h->conn = conn;
    // When the pipe fails both ends are -1, and the dispatcher notices stop only at its poll
    // timeout.
    if (pipe2(h->wake, O_CLOEXEC) != 0) h->wake[0] = h->wake[1] = -1;
    // Started only after conn is stored, because dispatch_loop reads h->conn at once.
    h->dispatcher = std::thread(dispatch_loop, h);
    *bus_handle = h;
    return 0;
}

// Sets stop, wakes the dispatcher and joins it before closing the connection, so the thread never
// touches a closed connection.
CCSP_BUS_API void CCSP_Message_Bus_Exit(void* bus_handle) {
    BusHandle* h = handle_of(bus_handle);
    if (h == nullptr) return;
    h->stop.store(true);
    // The byte's value does not matter; only the pipe becoming readable ends the poll.
    if (h->wake[1] >= 0) (void)!write(h->wake[1], "x", 1);
    if (h->dispatcher.joinable()) h->dispatcher.join();
    for (int& fd : h->wake)
        if (fd >= 0) close(fd), fd = -1;
    dbus_connection_close(h->conn);
    dbus_connection_unref(h->conn);
    // The handle stays allocated and marked closed: callers may keep it, and
    // every later call on it fails cleanly instead of touching freed memory.
    h->conn = nullptr;
}

// Sleeps the full time across signals, since nanosleep writes the remaining time back into ts;
// 2500 ms becomes 2 s and 500000000 ns.
CCSP_BUS_API void CCSP_Msg_SleepInMilliSeconds(int milliseconds) {
    if (milliseconds <= 0) return;
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// handler gets every message sent to path, on the dispatcher thread; registering a path that is
// already taken fails.
CCSP_BUS_API int CCSP_Message_Bus_Register_Path2(void* bus_handle, const char* path,
                                                 DBusObjectPathMessageFunction handler, void* user_data) {
    BusHandle* h = handle_of(bus_handle);
    if (h == nullptr || path == nullptr || handler == nullptr || !dbus_validate_path(path, nullptr))
        return CCSP_BUS_FAILURE;
    DBusObjectPathVTable vtable;
    // Zeroed so that the unregister callback and every other vtable field are null.
    std::memset(&vtable, 0, sizeof vtable);
    vtable.message_function = handler;
    ErrorGuard e;
    return dbus_connection_try_register_object_path(h->conn, path, &vtable, user_data, &e.err) ? CCSP_BUS_SUCCESS
                                                                                               : CCSP_BUS_FAILURE;
}

// Asks dst_component_id, at the registrar path, which components serve name_space. The outputs are
// cleared first; on success the caller frees the list with free_componentStruct_t, passing *size.
CCSP_BUS_API int CcspBaseIf_discComponentSupportingNamespace(void* bus_handle, const char* dst_component_id,
                                                             const char* name_space, const char* subsystem_prefix,
                                                             componentStruct_t*** components, int* size) {
    BusHandle* h = handle_of(bus_handle);
    if (h == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    if (components == nullptr || size == nullptr) return CCSP_BUS_FAILURE;
    *components = nullptr;
    *size = 0;
    MessageRef call(new_call(dst_component_id, ccsp::kRegistrarPath, "discComponentSupportingNamespace"));
    if (call.msg == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    const char* ns = safe(name_space);
    const char* prefix = safe(subsystem_prefix);
    if (!dbus_message_append_args(call.msg, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &prefix, DBUS_TYPE_INVALID))
        return CCSP_BUS_ERR_MEMORY_ALLOC_FAIL;
    DBusMessage* raw = nullptr;
    int rc = exchange(h, call.msg, &raw);
    if (rc != CCSP_BUS_SUCCESS) return rc;
    MessageRef reply(raw);
    DBusMessageIter arr;
    int count = 0;
    dbus_int32_t result = CCSP_BUS_FAILURE;
    if (!open_list_reply(reply.msg, &arr, &count, &result)) return CCSP_BUS_FAILURE;
    if (result != CCSP_BUS_SUCCESS) return result;
    // A successful call that lists no components is reported as an unsupported namespace.
    if (count <= 0) return CCSP_BUS_CR_ERR_UNSUPPORTED_NAMESPACE;
    auto** list = static_cast<componentStruct_t**>(std::calloc(static_cast<size_t>(count), sizeof(componentStruct_t*)));
    if (list == nullptr) return CCSP_BUS_ERR_MEMORY_ALLOC_FAIL;
    int n = 0;
    // Stops at count or at the first non-struct element; n counts the slots filled.
    for (; n < count && dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&arr), ++n) {
        DBusMessageIter st;
        const char* name = "";
        const char* path = "";
        dbus_message_iter_recurse(&arr, &st);
        dbus_message_iter_get_basic(&st, &name);
        dbus_message_iter_next(&st);
        dbus_message_iter_get_basic(&st, &path);
        list[n] = static_cast<componentStruct_t*>(std::calloc(1, sizeof(componentStruct_t)));
        // A failed entry allocation leaves a null slot that is still counted in n;
        // free_componentStruct_t skips null slots.
        if (list[n] != nullptr) {
            list[n]->componentName = dup_text(name);
            list[n]->dbusPath = dup_text(path);
        }
    }
    *components = list;
    *size = n;
    return CCSP_BUS_SUCCESS;
}

// The first argument is ignored; null entries are skipped, and the list itself is freed last.
CCSP_BUS_API void free_componentStruct_t(void*, int size, componentStruct_t** components) {
    if (components == nullptr) return;
    for (int i = 0; i < size; ++i) {
        if (components[i] == nullptr) continue;
        std::free(components[i]->componentName);
        std::free(components[i]->dbusPath);
        std::free(components[i]);
    }
    std::free(components);
}

// Sends the names as an array of strings; the reply holds (name, value, type) structs and a result
// code. Outputs are cleared first, so every failure leaves *values null and *val_size 0.
CCSP_BUS_API int CcspBaseIf_getParameterValues(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                               char* names[], int size, int* val_size, parameterValStruct_t*** values) {
    BusHandle* h = handle_of(bus_handle);
    if (h == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    if (names == nullptr || size <= 0 || val_size == nullptr || values == nullptr) return CCSP_BUS_FAILURE;
    *val_size = 0;
    *values = nullptr;
    MessageRef call(new_call(dst_component_id, dbus_path, "getParameterValues"));
    if (call.msg == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    DBusMessageIter it, arr;
    dbus_message_iter_init_append(call.msg, &it);
    if (!dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &arr)) return CCSP_BUS_ERR_MEMORY_ALLOC_FAIL;
    for (int i = 0; i < size; ++i) {
        const char* n = safe(names[i]);
        if (!dbus_validate_utf8(n, nullptr) || !dbus_message_iter_append_basic(&arr, DBUS_TYPE_STRING, &n)) {
            dbus_message_iter_abandon_container_if_open(&it, &arr);
            return CCSP_BUS_FAILURE;
        }
    }
    if (!dbus_message_iter_close_container(&it, &arr)) return CCSP_BUS_ERR_MEMORY_ALLOC_FAIL;

    DBusMessage* raw = nullptr;
    int rc = exchange(h, call.msg, &raw);
    if (rc != CCSP_BUS_SUCCESS) return rc;
    MessageRef reply(raw);
    int count = 0;
    dbus_int32_t result = CCSP_BUS_FAILURE;
    if (!open_list_reply(reply.msg, &arr, &count, &result)) return CCSP_BUS_FAILURE;
    if (result != CCSP_BUS_SUCCESS) return result;
    // Success with no values leaves *values null and *val_size 0.
    if (count == 0) return CCSP_BUS_SUCCESS;
    auto** list =
        static_cast<parameterValStruct_t**>(std::calloc(static_cast<size_t>(count), sizeof(parameterValStruct_t*)));
    if (list == nullptr) return CCSP_BUS_ERR_MEMORY_ALLOC_FAIL;
    int n = 0;
    for (; n < count && dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&arr), ++n) {
        DBusMessageIter st;
        const char* name = "";
        const char* value = "";
        dbus_int32_t type = ccsp_string;
        dbus_message_iter_recurse(&arr, &st);
        dbus_message_iter_get_basic(&st, &name);
        dbus_message_iter_next(&st);
        dbus_message_iter_get_basic(&st, &value);
        dbus_message_iter_next(&st);
        dbus_message_iter_get_basic(&st, &type);
        list[n] = static_cast<parameterValStruct_t*>(std::calloc(1, sizeof(parameterValStruct_t)));
        // Stops at the first failed allocation; the entries before it are kept and counted.
        if (list[n] == nullptr) break;
        list[n]->parameterName = dup_text(name);
        list[n]->parameterValue = dup_text(value);
        // Type codes outside 0 to ccsp_none fall back to ccsp_string.
        list[n]->type = (type >= 0 && type <= ccsp_none) ? static_cast<ccsp_data_type_t>(type) : ccsp_string;
    }
    *values = list;
    *val_size = n;
    return CCSP_BUS_SUCCESS;
}

// Releases a list from CcspBaseIf_getParameterValues; the first argument is ignored and null
// entries are skipped.
CCSP_BUS_API void free_parameterValStruct_t(void*, int size, parameterValStruct_t** values) {
    if (values == nullptr) return;
    for (int i = 0; i < size; ++i) {
        if (values[i] == nullptr) continue;
        std::free(values[i]->parameterName);
        std::free(values[i]->parameterValue);
        std::free(values[i]);
    }
    std::free(values);
}

// The call carries session (int32), write id (uint32), the values as (name, value, type) structs,
// then the commit flag. The reply holds a result code and the name of the rejected parameter.
CCSP_BUS_API int CcspBaseIf_setParameterValues(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                               int session_id, unsigned int write_id, parameterValStruct_t* values,
                                               int size, dbus_bool_t commit, char** invalid_name) {
    BusHandle* h = handle_of(bus_handle);
    if (h == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    if (values == nullptr || size <= 0) return CCSP_BUS_FAILURE;
    // Every name and value is checked for UTF-8 before any message is built.
    for (int i = 0; i < size; ++i)
        if (!dbus_validate_utf8(safe(values[i].parameterName), nullptr) ||
            !dbus_validate_utf8(safe(values[i].parameterValue), nullptr))
            return CCSP_BUS_ERR_INVALID_PARAMETER_VALUE;
    MessageRef call(new_call(dst_component_id, dbus_path, "setParameterValues"));
    if (call.msg == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    DBusMessageIter it;
    dbus_message_iter_init_append(call.msg, &it);
    dbus_int32_t session = session_id;
    dbus_uint32_t wid = write_id;
    dbus_bool_t do_commit = commit ? TRUE : FALSE;
    if (!dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &session) ||
        !dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &wid) || !append_values(&it, values, size) ||
        !dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &do_commit))
        return CCSP_BUS_ERR_MEMORY_ALLOC_FAIL;
    DBusMessage* raw = nullptr;
    int rc = exchange(h, call.msg, &raw);
    if (rc != CCSP_BUS_SUCCESS) return rc;
    MessageRef reply(raw);
    ErrorGuard e;
    dbus_int32_t result = CCSP_BUS_FAILURE;
    const char* bad = "";
    if (!dbus_message_get_args(reply.msg, &e.err, DBUS_TYPE_INT32, &result, DBUS_TYPE_STRING, &bad, DBUS_TYPE_INVALID))
        return CCSP_BUS_FAILURE;
    // *invalid_name is set only on failure with a non-empty name, and the caller frees it.
    if (result != CCSP_BUS_SUCCESS && invalid_name != nullptr && *bad != '\0') *invalid_name = dup_text(bad);
    return result;
}

// The reply holds an array of uint32 followed by the result code. *count and *instances are
// cleared first and set only on success; the caller frees *instances.
CCSP_BUS_API int CcspBaseIf_GetNextLevelInstances(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                                  const char* object_name, unsigned int* count,
                                                  unsigned int** instances) {
    BusHandle* h = handle_of(bus_handle);
    if (h == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    if (count == nullptr || instances == nullptr) return CCSP_BUS_FAILURE;
    *count = 0;
    *instances = nullptr;
    DBusMessage* raw = nullptr;
    int rc = object_call(h, dst_component_id, dbus_path, "GetNextLevelInstances", nullptr, object_name, &raw);
    if (rc != CCSP_BUS_SUCCESS) return rc;
    MessageRef reply(raw);
    ErrorGuard e;
    dbus_uint32_t* arr = nullptr;
    int n = 0;
    dbus_int32_t result = CCSP_BUS_FAILURE;
    if (!dbus_message_get_args(reply.msg, &e.err, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &arr, &n, DBUS_TYPE_INT32, &result,
                               DBUS_TYPE_INVALID))
        return CCSP_BUS_FAILURE;
    if (result != CCSP_BUS_SUCCESS) return result;
    if (n > 0) {
        *instances = static_cast<unsigned int*>(std::malloc(sizeof(unsigned int) * static_cast<size_t>(n)));
        if (*instances == nullptr) return CCSP_BUS_ERR_MEMORY_ALLOC_FAIL;
        // Copied out because arr points into the reply, which MessageRef releases on return.
        for (int i = 0; i < n; ++i) (*instances)[i] = arr[i];
    }
    *count = static_cast<unsigned int>(n);
    return CCSP_BUS_SUCCESS;
}

// The row's table is named by object_name; *instance_number is written only when the component
// reports success.
CCSP_BUS_API int CcspBaseIf_AddTblRow(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                      int session_id, const char* object_name, int* instance_number) {
    BusHandle* h = handle_of(bus_handle);
    if (h == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    dbus_int32_t session = session_id;
    DBusMessage* raw = nullptr;
    int rc = object_call(h, dst_component_id, dbus_path, "AddTblRow", &session, object_name, &raw);
    if (rc != CCSP_BUS_SUCCESS) return rc;
    MessageRef reply(raw);
    ErrorGuard e;
    dbus_int32_t instance = 0, result = CCSP_BUS_FAILURE;
    if (!dbus_message_get_args(reply.msg, &e.err, DBUS_TYPE_INT32, &instance, DBUS_TYPE_INT32, &result,
                               DBUS_TYPE_INVALID))
        return CCSP_BUS_FAILURE;
    if (result == CCSP_BUS_SUCCESS && instance_number != nullptr) *instance_number = instance;
    return result;
}

// Returns the component's result code, or a transport code when the call itself fails.
CCSP_BUS_API int CcspBaseIf_DeleteTblRow(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                         int session_id, const char* object_name) {
    BusHandle* h = handle_of(bus_handle);
    if (h == nullptr) return CCSP_BUS_ERR_NOT_CONNECT;
    dbus_int32_t session = session_id;
    DBusMessage* raw = nullptr;
    int rc = object_call(h, dst_component_id, dbus_path, "DeleteTblRow", &session, object_name, &raw);
    if (rc != CCSP_BUS_SUCCESS) return rc;
    MessageRef reply(raw);
    ErrorGuard e;
    dbus_int32_t result = CCSP_BUS_FAILURE;
    if (!dbus_message_get_args(reply.msg, &e.err, DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID)) return CCSP_BUS_FAILURE;
    return result;
}

}  // extern "C"
