// SPDX-License-Identifier: MIT
// syseventd: the event-value server. One thread, poll over every client; a
// client that sends garbage gets an error, one that stalls or vanishes is
// dropped, and nobody can make the server block or grow without bound.
//
//   syseventd [-p PORT] [--ready-file PATH] [--idle-timeout SECONDS]
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "raii.h"
#include "sysevent_protocol.h"

namespace {

// Connections beyond this count are accepted and closed at once, so the kernel's queue still
// drains.
constexpr std::size_t kMaxClients = 128;
// Caps distinct names only: once full, a SET of a new name is refused while names already stored
// can still change.
constexpr std::size_t kMaxNames = 4096;

// Set from the SIGTERM and SIGINT handler; run checks it each turn, and the one-second poll
// timeout bounds how long a stop waits.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// in keeps received bytes that have no newline yet; last_seen is the time data last arrived, for
// the idle check in run.
struct Client {
    vs::UniqueFd fd;
    std::string in;
    time_t last_seen = 0;
};

class Server {
public:
    explicit Server(int idle_timeout) : idle_timeout_(idle_timeout) {}

    // Binds to loopback only. The listener is non-blocking so that accept_clients can loop until
    // the queue is empty.
    bool listen_on(unsigned short port) {
        listener_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!listener_) return false;
        int one = 1;
        setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return bind(listener_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
               listen(listener_.get(), 64) == 0;
    }

    // The pollfd list is rebuilt each turn, so entry i maps to clients_[i - 1]; with 3 clients fds
    // has 4 entries and drop has 3.
    void run() {
        while (!g_stop) {
            std::vector<pollfd> fds;
            fds.push_back({listener_.get(), POLLIN, 0});
            for (auto& c : clients_) fds.push_back({c.fd.get(), POLLIN, 0});
            // Wakes at least once a second, so idle clients are dropped even when nothing arrives.
            int n = poll(fds.data(), fds.size(), 1000);
            if (n < 0 && errno != EINTR) return;
            time_t now = std::time(nullptr);
            std::vector<bool> drop(clients_.size(), false);
            for (std::size_t i = 1; i < fds.size(); ++i) {
                Client& c = clients_[i - 1];
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) drop[i - 1] = !serve(c, now);
                else if (now - c.last_seen > idle_timeout_) drop[i - 1] = true;
            }
            // Erasing from the back keeps the lower indices of drop pointing at the same clients.
            for (std::size_t i = clients_.size(); i-- > 0;)
                if (drop[i]) clients_.erase(clients_.begin() + static_cast<long>(i));
            // New clients are added only after the drops, so this turn's indices never cover them.
            if (fds[0].revents & POLLIN) accept_clients(now);
        }
    }

private:
    // Runs until accept4 fails, which on the non-blocking listener includes an empty queue.
    void accept_clients(time_t now) {
        for (;;) {
            int fd = accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            if (clients_.size() >= kMaxClients) {
                close(fd);
                continue;
            }
            Client c;
            c.fd.reset(fd);
            c.last_seen = now;
            clients_.push_back(std::move(c));
        }
    }

    // False when the client is to be dropped.
    bool serve(Client& c, time_t now) {
        // One recv per wakeup; a hangup or error shows up as 0 or a failure and drops the client.
        char buf[4096];
        ssize_t n = recv(c.fd.get(), buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) return false;
        c.last_seen = now;
        c.in.append(buf, static_cast<std::size_t>(n));
        std::size_t eol;
        // Several requests in one read are answered in order; an unfinished tail stays in c.in for
        // the next read.
        while ((eol = c.in.find('\n')) != std::string::npos) {
            std::string line = c.in.substr(0, eol);
            c.in.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!reply(c, answer(line))) return false;
        }
        // An unfinished tail longer than kMaxLine is refused, so each client holds at most about
        // kMaxLine + 4096 bytes.
        if (c.in.size() > sysevent::kMaxLine) {
            reply(c, "ERR line too long");
            return false;
        }
        return true;
    }

    // Splits at the first space only. A GET of an unset name answers with an empty value, just
    // like a name set to empty.
    std::string answer(const std::string& line) {
        std::size_t sp = line.find(' ');
        std::string cmd = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (cmd == "HELLO") return "TOKEN " + std::to_string(++next_token_);
        if (cmd == "GET") {
            if (!sysevent::valid_name(rest)) return "ERR bad name";
            auto it = values_.find(rest);
            return "VAL " + (it == values_.end() ? std::string() : sysevent::escape(it->second));
        }
        if (cmd == "SET") {
            std::size_t vs = rest.find(' ');
            std::string name = rest.substr(0, vs);
            if (!sysevent::valid_name(name)) return "ERR bad name";
            if (values_.size() >= kMaxNames && values_.count(name) == 0) return "ERR too many names";
            // Spaces after the name's separator belong to the value; "SET a" with no value stores
            // the empty string.
            values_[name] = vs == std::string::npos ? "" : sysevent::unescape(rest.substr(vs + 1));
            return "OK";
        }
        return "ERR unknown request";
    }

    // A client that does not read its replies is dropped rather than waited for.
    bool reply(Client& c, const std::string& text) {
        std::string out = text + "\n";
        // A partial send also counts as failure, and the caller then drops the client.
        ssize_t n = send(c.fd.get(), out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n == static_cast<ssize_t>(out.size());
    }

    int idle_timeout_;
    vs::UniqueFd listener_;
    std::vector<Client> clients_;
    std::map<std::string, std::string> values_;
    // The first HELLO gets token 1; tokens only count up and are never checked.
    unsigned next_token_ = 0;
};

int usage() {
    std::fprintf(stderr, "usage: syseventd [-p PORT] [--ready-file PATH] [--idle-timeout SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long port = sysevent::kDefaultPort;
    long idle = 30;
    std::string ready;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Each option takes a value, so a last argument with none is a usage error.
        if (i + 1 >= argc) return usage();
        char* end = nullptr;
        if (a == "-p") {
            port = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || port == 0 || port > 65535) return usage();
        } else if (a == "--idle-timeout") {
            idle = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || idle <= 0) return usage();
        } else if (a == "--ready-file") {
            ready = argv[++i];
        } else {
            return usage();
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    Server server(static_cast<int>(idle));
    if (!server.listen_on(static_cast<unsigned short>(port))) {
        std::fprintf(stderr, "syseventd: cannot listen on 127.0.0.1:%lu: %s\n", port, std::strerror(errno));
        return 1;
    }
    // Written only after listen_on succeeds, so whoever waits for this file can connect at once.
    if (!ready.empty()) std::ofstream(ready) << "ready\n";
    server.run();
    return 0;
}
