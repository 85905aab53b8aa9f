// SPDX-License-Identifier: MIT
// Client calls of the event-value stand-in. Opening a connection and reading
// a value take no heap memory, as the router's own client's do not.
#include "sysevent.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "raii.h"
#include "sysevent_protocol.h"

namespace {

constexpr int kIoTimeoutSeconds = 3;

bool send_all(int fd, const char* p, std::size_t left) {
    while (left > 0) {
        ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A request or reply line, with room for its line end.
struct Line {
    char text[sysevent::kMaxLine + 2];
    std::size_t len;
};

// Reads one reply line (without its line end). The server answers each
// request with exactly one line and sends nothing unasked, so whatever
// arrives belongs to it.
bool recv_line(int fd, Line& line) {
    line.len = 0;
    for (;;) {
        ssize_t n = recv(fd, line.text + line.len, sysevent::kMaxLine - line.len, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const char* end =
            static_cast<const char*>(std::memchr(line.text + line.len, '\n', static_cast<std::size_t>(n)));
        line.len += static_cast<std::size_t>(n);
        if (end != nullptr) {
            line.len = static_cast<std::size_t>(end - line.text);
            line.text[line.len] = '\0';
            return true;
        }
        if (line.len >= sysevent::kMaxLine) return false;
    }
}

// Sends the request of req.len bytes (room for the line end is there) and
// reads the reply into req.
bool request(int fd, Line& req) {
    req.text[req.len] = '\n';
    return send_all(fd, req.text, req.len + 1) && recv_line(fd, req);
}

bool valid_name(const char* name) {
    std::size_t n = std::strlen(name);
    if (n == 0 || n > sysevent::kMaxName) return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7f) return false;
    return true;
}

// Programs name the router's fixed port; SYSEVENT_PORT moves it, so that tests
// can run a server of their own beside the one of another test or router.
unsigned short server_port(unsigned short asked) {
    if (asked != sysevent::kDefaultPort) return asked;
    const char* p = std::getenv("SYSEVENT_PORT");
    if (p == nullptr || *p == '\0') return asked;
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    return (*end == '\0' && v > 0 && v < 65536) ? static_cast<unsigned short>(v) : asked;
}

}  // namespace

extern "C" {

SYSEVENT_API int sysevent_open(const char* address, unsigned short port, int version, const char* client_name,
                               token_t* token) {
    if (address == nullptr) return -1;
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(server_port(port));
    if (inet_pton(AF_INET, address, &sa.sin_addr) != 1) return -1;
    vs::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    timeval tv{kIoTimeoutSeconds, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
    const char* name = client_name != nullptr && valid_name(client_name) ? client_name : "client";
    Line line;
    int n = std::snprintf(line.text, sizeof line.text - 1, "HELLO %d %s", version, name);
    if (n < 0) return -1;
    line.len = static_cast<std::size_t>(n);
    if (!request(fd.get(), line) || std::strncmp(line.text, "TOKEN ", 6) != 0) return -1;
    if (token != nullptr) *token = static_cast<token_t>(std::strtoul(line.text + 6, nullptr, 10));
    // Descriptor 0 would read as a failure to callers.
    if (fd.get() == 0) {
        int moved = fcntl(0, F_DUPFD_CLOEXEC, 1);
        if (moved < 0) return -1;
        fd.reset(moved);
    }
    return fd.release();
}

SYSEVENT_API int sysevent_close(int fd, token_t) {
    if (fd <= 0) return -1;
    return close(fd);
}

SYSEVENT_API int sysevent_get(int fd, token_t, const char* name, char* buf, int size) {
    if (buf == nullptr || size <= 0) return -1;
    buf[0] = '\0';
    if (fd <= 0 || name == nullptr || !valid_name(name)) return -1;
    Line line;
    line.len = static_cast<std::size_t>(std::snprintf(line.text, sizeof line.text - 1, "GET %s", name));
    if (!request(fd, line) || std::strncmp(line.text, "VAL", 3) != 0) return -1;
    // The value unescaped straight into buf, cut to size - 1 characters.
    std::size_t out = 0, room = static_cast<std::size_t>(size) - 1;
    for (std::size_t i = 4; i < line.len && out < room; ++i) {
        char c = line.text[i];
        if (c == '\\' && i + 1 < line.len) {
            c = line.text[++i];
            c = (c == 'n') ? '\n' : (c == 'r') ? '\r' : c;
        }
        buf[out++] = c;
    }
    buf[out] = '\0';
    return 0;
}

SYSEVENT_API int sysevent_set(int fd, token_t, const char* name, const char* value, int) {
    if (fd <= 0 || name == nullptr || !valid_name(name)) return -1;
    std::string req = std::string("SET ") + name + " " + sysevent::escape(value != nullptr ? value : "");
    if (req.size() >= sysevent::kMaxLine) return -1;
    Line line;
    std::memcpy(line.text, req.data(), req.size());
    line.len = req.size();
    return request(fd, line) && std::strcmp(line.text, "OK") == 0 ? 0 : -1;
}

}  // extern "C"
