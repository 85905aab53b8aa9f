// SPDX-License-Identifier: MIT
#include "base/service_notify.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "raii.h"

namespace telvar {

namespace {

// Filled once at set-up so that a signal handler can send without touching
// the environment or allocating.
sockaddr_un g_address;
// 0 means no usable address; every send and query checks this first.
socklen_t g_address_len = 0;
// Only meaningful with an address; watchdog_usec() reports 0 otherwise.
unsigned long long g_watchdog_usec = 0;

// On any failure the length stays 0 and the daemon counts as unsupervised. For example, "@foo"
// gives sun_path "\0foo" with length offset+4, while "/run/n" gives offset+7 because its
// terminator is counted.
bool parse_address(const char* text) {
    g_address_len = 0;
    if (text == nullptr) return false;
    std::size_t len = std::strlen(text);
    // A path, or '@' for a name in the abstract namespace; nothing else.
    if (len < 2 || len >= sizeof g_address.sun_path || (text[0] != '/' && text[0] != '@')) return false;
    std::memset(&g_address, 0, sizeof g_address);
    g_address.sun_family = AF_UNIX;
    std::memcpy(g_address.sun_path, text, len);
    if (text[0] == '@') g_address.sun_path[0] = '\0';
    // An abstract name is exactly its bytes; a path ends with its terminator.
    g_address_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len + (text[0] == '/' ? 1 : 0));
    return true;
}

// An interval meant for another process (WATCHDOG_PID not equal to our pid, or not a plain number)
// gives 0; a missing or empty pid is accepted. The '-' check is needed because strtoull accepts
// and negates a minus sign.
unsigned long long parse_watchdog(const char* usec, const char* pid) {
    if (usec == nullptr || *usec == '\0') return 0;
    if (pid != nullptr && *pid != '\0') {
        char* end = nullptr;
        long p = std::strtol(pid, &end, 10);
        if (*end != '\0' || p != static_cast<long>(getpid())) return 0;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(usec, &end, 10);
    if (*end != '\0' || errno == ERANGE || usec[0] == '-') return 0;
    return v;
}

}  // namespace

// The values are parsed into the globals before unsetenv, which would invalidate the getenv
// pointers.
void service_notify_setup() {
    parse_address(std::getenv("NOTIFY_SOCKET"));
    g_watchdog_usec = parse_watchdog(std::getenv("WATCHDOG_USEC"), std::getenv("WATCHDOG_PID"));
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
}

bool service_supervised() { return g_address_len != 0; }

unsigned long long watchdog_usec() { return g_address_len != 0 ? g_watchdog_usec : 0; }

bool notify_service(const char* state) {
    if (g_address_len == 0 || state == nullptr) return false;
    // A new unconnected socket per call means no state is shared between calls. MSG_NOSIGNAL keeps
    // a failed send from raising SIGPIPE.
    int saved = errno;  // callers include signal handlers
    vs::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    bool sent = false;
    if (fd) {
        std::size_t len = std::strlen(state);
        ssize_t n =
            sendto(fd.get(), state, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&g_address), g_address_len);
        // A partial send counts as failure.
        sent = n == static_cast<ssize_t>(len);
    }
    errno = saved;
    return sent;
}

bool notify_ready() { return notify_service("READY=1"); }
bool notify_watchdog() { return notify_service("WATCHDOG=1"); }
bool notify_stopping() { return notify_service("STOPPING=1"); }

bool notify_status(const char* text) {
    char line[256];
    vs::format_text(line, sizeof line, "STATUS=%s", text != nullptr ? text : "");
    // Cutting at the first CR or LF keeps the text from adding further NAME=value lines to the
    // datagram.
    line[std::strcspn(line, "\r\n")] = '\0';
    return notify_service(line);
}

void serve_passes(const std::function<void()>& pass, long count) {
    // The ping comes before each pass, so the manager hears from the daemon before the first pass
    // starts. A count of 0 runs nothing.
    for (long i = 0; count < 0 || i < count; ++i) {
        notify_watchdog();
        pass();
    }
}

}  // namespace telvar
