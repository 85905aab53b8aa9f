// Client calls of the event-value stand-in.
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

bool send_all(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one reply line; the server answers each request with exactly one.
bool recv_line(int fd, std::string& line) {
    line.clear();
    char c;
    while (line.size() < sysevent::kMaxLine) {
        ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

bool request(int fd, const std::string& req, std::string& reply) {
    return send_all(fd, req + "\n") && recv_line(fd, reply);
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
    std::string name = client_name != nullptr ? client_name : "";
    if (!sysevent::valid_name(name)) name = "client";
    std::string reply;
    if (!request(fd.get(), "HELLO " + std::to_string(version) + " " + name, reply) || reply.compare(0, 6, "TOKEN ") != 0)
        return -1;
    if (token != nullptr) *token = static_cast<token_t>(std::strtoul(reply.c_str() + 6, nullptr, 10));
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
    if (fd <= 0 || name == nullptr || !sysevent::valid_name(name)) return -1;
    std::string reply;
    if (!request(fd, std::string("GET ") + name, reply) || reply.compare(0, 3, "VAL") != 0) return -1;
    std::string value = reply.size() > 4 ? sysevent::unescape(reply.substr(4)) : "";
    vs::copy_text(buf, static_cast<std::size_t>(size), value.c_str());
    return 0;
}

SYSEVENT_API int sysevent_set(int fd, token_t, const char* name, const char* value, int) {
    if (fd <= 0 || name == nullptr || !sysevent::valid_name(name)) return -1;
    std::string req = std::string("SET ") + name + " " + sysevent::escape(value != nullptr ? value : "");
    if (req.size() >= sysevent::kMaxLine) return -1;
    std::string reply;
    return request(fd, req, reply) && reply == "OK" ? 0 : -1;
}

}  // extern "C"
