// SPDX-License-Identifier: MIT
// Starts the platform stand-ins a test needs in a scratch directory: a private
// dbus-daemon with the data-model simulator, and the event server. Every
// process is started here and stopped by its pid.
#ifndef VANTOR_TEST_PLATFORM_ENV_H
#define VANTOR_TEST_PLATFORM_ENV_H

#include <chrono>
#include <csignal>
#include <dbus/dbus.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace vt {

inline pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    FILE* out = std::fopen(log.c_str(), "w");
    if (out != nullptr) {
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
}

inline void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

inline bool wait_for_file(const std::string& path, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (file_exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Requests the data-model simulator has served so far.
struct DmStats {
    unsigned sets = 0, gets = 0, listings = 0, lookups = 0;
    bool ok = false;
};

class BusEnv {
public:
    // Starts dbus-daemon and dmsim serving fixture; points the bus stand-in at them.
    bool start(const std::string& fixture) {
        const std::string bin = VANTOR_BINARY_DIR;
        socket_ = dir_.file("bus");
        address_ = "unix:path=" + socket_;
        dbus_pid_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + bin + "/platform/ccsp/bus.conf",
                           "--address=" + address_, "--nofork", "--nopidfile"},
                          dir_.file("dbus.log"));
        if (!wait_for_file(socket_)) return false;
        write_file(dir_.file("ccsp_msg.cfg"), address_ + "\n");
        setenv("CCSP_BUS_CONFIG", dir_.file("ccsp_msg.cfg").c_str(), 1);
        return start_provider(fixture);
    }
    // Ends the data-model simulator: the provider is gone, the bus stays.
    void stop_provider() { stop(dmsim_pid_); }
    // Starts the simulator (again) on the bus, serving fixture.
    bool start_provider(const std::string& fixture) {
        const std::string bin = VANTOR_BINARY_DIR;
        stop(dmsim_pid_);
        std::remove(dir_.file("dmsim.ready").c_str());
        write_file(dir_.file("fixture.dm"), fixture);
        dmsim_pid_ = spawn({bin + "/platform/ccsp/dmsim", "--fixture", dir_.file("fixture.dm"), "--address", address_,
                            "--ready-file", dir_.file("dmsim.ready")},
                           dir_.file("dmsim.log"));
        return wait_for_file(dir_.file("dmsim.ready"));
    }
    ~BusEnv() {
        stop(dmsim_pid_);
        stop(dbus_pid_);
    }
    const std::string& address() const { return address_; }
    std::string dmsim_log() const { return read_file(dir_.file("dmsim.log")); }

    // Asks the simulator for its counters over a connection of its own.
    DmStats stats() const {
        DmStats st;
        DBusError err;
        dbus_error_init(&err);
        DBusConnection* conn = dbus_connection_open_private(address_.c_str(), &err);
        if (conn != nullptr && dbus_bus_register(conn, &err)) {
            DBusMessage* msg = dbus_message_new_method_call("eRT.com.cisco.spvtg.ccsp.pam", "/com/cisco/spvtg/ccsp/pam",
                                                            "com.vantor.dmsim", "Stats");
            DBusMessage* reply = msg ? dbus_connection_send_with_reply_and_block(conn, msg, 3000, &err) : nullptr;
            if (reply != nullptr) {
                dbus_uint32_t v[4] = {0, 0, 0, 0};
                st.ok = dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &v[0], DBUS_TYPE_UINT32, &v[1],
                                              DBUS_TYPE_UINT32, &v[2], DBUS_TYPE_UINT32, &v[3], DBUS_TYPE_INVALID);
                st.sets = v[0], st.gets = v[1], st.listings = v[2], st.lookups = v[3];
                dbus_message_unref(reply);
            }
            if (msg != nullptr) dbus_message_unref(msg);
        }
        if (conn != nullptr) {
            dbus_connection_close(conn);
            dbus_connection_unref(conn);
        }
        dbus_error_free(&err);
        return st;
    }

private:
    TempDir dir_;
    std::string socket_, address_;
    pid_t dbus_pid_ = -1, dmsim_pid_ = -1;
};

// The event server on a port of its own: from the given one on, the first
// that is free (tests running side by side may hold some); port() says which.
class EventServer {
public:
    bool start(unsigned short first_port) {
        for (int attempt = 0; attempt < 32; ++attempt) {
            port_ = static_cast<unsigned short>(first_port + attempt);
            std::remove(dir_.file("ready").c_str());
            pid_ = spawn({std::string(VANTOR_BINARY_DIR) + "/platform/sysevent/syseventd", "-p", std::to_string(port_),
                          "--ready-file", dir_.file("ready"), "--idle-timeout", "2"},
                         dir_.file("syseventd.log"));
            // A server that cannot bind its port ends at once: try the next one.
            for (int waited = 0; waited < 10000; waited += 20) {
                if (file_exists(dir_.file("ready"))) return true;
                if (!alive()) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            stop(pid_);
        }
        return false;
    }
    bool alive() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    ~EventServer() { stop(pid_); }
    unsigned short port() const { return port_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    unsigned short port_ = 0;
};

}  // namespace vt

#endif
