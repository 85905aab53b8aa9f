// SPDX-License-Identifier: MIT
// The service manager's notification datagrams, received on a real unix
// datagram socket as systemd receives them, and the watchdog pings of the
// main loop: a pass that hangs sends none.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/service_notify.h"
#include "raii.h"
#include "test_support.h"

namespace {

// A bound datagram socket standing in for the service manager's.
class NotifySocket {
public:
    // name: a path, or "@..." for the abstract namespace.
    explicit NotifySocket(const std::string& name) : name_(name), fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        name.copy(a.sun_path, sizeof a.sun_path - 1);
        socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
        if (name[0] == '@') {
            a.sun_path[0] = '\0';
            --len;
        }
        bound_ = fd_ && bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), len) == 0;
    }
    bool bound() const { return bound_; }
    // The next datagram, or "" when none comes within ms.
    std::string next(int ms) {
        pollfd p = {fd_.get(), POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return "";
        char buf[512];
        ssize_t n = recv(fd_.get(), buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    }

private:
    std::string name_;
    vs::UniqueFd fd_;
    bool bound_ = false;
};

void setup_with(const char* socket, const char* usec = nullptr, const char* pid = nullptr) {
    auto put = [](const char* name, const char* value) {
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    };
    put("NOTIFY_SOCKET", socket);
    put("WATCHDOG_USEC", usec);
    put("WATCHDOG_PID", pid);
    telvar::service_notify_setup();
}

TEST(ServiceNotify, MessagesReachPathAndAbstractSockets) {
    vt::TempDir dir;
    std::string abstract = "@telvar-test-" + std::to_string(getpid());
    for (const std::string& name : {dir.file("notify"), abstract}) {
        NotifySocket manager(name);
        ASSERT_TRUE(manager.bound()) << name;
        setup_with(name.c_str());
        EXPECT_TRUE(telvar::service_supervised()) << name;
        // Programs the daemon starts must not be able to speak for it.
        EXPECT_EQ(nullptr, std::getenv("NOTIFY_SOCKET"));
        EXPECT_TRUE(telvar::notify_ready());
        EXPECT_EQ("READY=1", manager.next(1000)) << name;
        EXPECT_TRUE(telvar::notify_watchdog());
        EXPECT_EQ("WATCHDOG=1", manager.next(1000));
        EXPECT_TRUE(telvar::notify_status("pass 3\nsecond line"));
        EXPECT_EQ("STATUS=pass 3", manager.next(1000));
        EXPECT_TRUE(telvar::notify_stopping());
        EXPECT_EQ("STOPPING=1", manager.next(1000));
    }
}

TEST(ServiceNotify, NothingIsSentWithoutAUsableSocket) {
    vt::TempDir dir;
    struct Case {
        const char* socket;
    } cases[] = {{nullptr}, {""}, {"relative/notify"}, {"@"}, {"/"}};
    for (const auto& c : cases) {
        setup_with(c.socket, "1000000");
        EXPECT_FALSE(telvar::service_supervised()) << (c.socket ? c.socket : "(unset)");
        EXPECT_FALSE(telvar::notify_ready());
        EXPECT_EQ(0u, telvar::watchdog_usec());
    }
    // A socket nobody listens on: the send fails, nothing else happens.
    setup_with(dir.file("nobody").c_str());
    EXPECT_FALSE(telvar::notify_watchdog());
}

TEST(ServiceNotify, WatchdogIntervalIsOnlyForThisProcess) {
    vt::TempDir dir;
    NotifySocket manager(dir.file("notify"));
    std::string self = std::to_string(getpid());
    struct Case {
        const char* usec;
        const char* pid;
        unsigned long long want;
    } cases[] = {
        {"1800000000", nullptr, 1800000000ull},
        {"5000", self.c_str(), 5000},
        {"5000", "1", 0},  // meant for another process
        {"5000", "x", 0},
        {"abc", nullptr, 0},
        {"-5", nullptr, 0},
        {"10s", nullptr, 0},
        {nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        setup_with(dir.file("notify").c_str(), c.usec, c.pid);
        EXPECT_EQ(c.want, telvar::watchdog_usec()) << (c.usec ? c.usec : "(unset)");
    }
}

// WatchdogSec=200ms: a normal pass pings well inside half of it; a pass that
// blocks sends nothing for longer than the whole interval, so the service
// manager would restart the daemon; once the pass returns the pings resume.
TEST(ServiceNotify, AHungPassStopsTheWatchdogPings) {
    vt::TempDir dir;
    NotifySocket manager(dir.file("notify"));
    ASSERT_TRUE(manager.bound());
    setup_with(dir.file("notify").c_str(), "200000");
    const int half_ms = static_cast<int>(telvar::watchdog_usec() / 2000);
    ASSERT_EQ(100, half_ms);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int pass_number = 0;
    std::thread loop([&] {
        telvar::serve_passes(
            [&] {
                if (++pass_number == 2) released.wait();  // the second pass hangs
            },
            3);
    });
    // Pass 1 is normal: its ping and the next one come at once.
    EXPECT_EQ("WATCHDOG=1", manager.next(half_ms));
    EXPECT_EQ("WATCHDOG=1", manager.next(half_ms));
    // Pass 2 hangs: nothing comes for twice the whole interval.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("", manager.next(4 * half_ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * half_ms));
    release.set_value();
    EXPECT_EQ("WATCHDOG=1", manager.next(1000));  // before pass 3
    loop.join();
    EXPECT_EQ("", manager.next(50));
}

}  // namespace
