// SPDX-License-Identifier: MIT
// The event server and its clients: values shared between programs, and a
// server that outlives garbage, half requests and clients that vanish.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform_env.h"
#include "sysevent.h"

namespace {

// The port is derived from the pid, e.g. pid 123456 gives 33456, always in 30000–49999, so test
// binaries running side by side are likely to pick different ports.
unsigned short test_port() { return static_cast<unsigned short>(30000 + getpid() % 20000); }

// Created in the environment's SetUp before any test runs, and used by every test and helper
// below.
vt::EventServer* g_server = nullptr;

class ServerEnv : public ::testing::Environment {
public:
    void SetUp() override {
        g_server = new vt::EventServer;
        ASSERT_TRUE(g_server->start(test_port()));
    }
    void TearDown() override { delete g_server; }
};
// Registering during static initialisation ensures the server starts before the first test; gtest
// owns the environment object from then on.
const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new ServerEnv);

// A plain TCP connection with no client library in the way, so tests can send arbitrary bytes; -1
// if connect fails.
int raw_connect() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(g_server->port());
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Each read opens its own connection, so a value found here must have been kept by the server, not
// by the writer's connection.
std::string get(const char* name) {
    token_t token = 0;
    int fd = sysevent_open("127.0.0.1", g_server->port(), 1, "test", &token);
    if (fd <= 0) return "<no server>";
    char buf[256];
    std::memset(buf, 0xFF, sizeof buf);
    int rc = sysevent_get(fd, token, name, buf, sizeof buf);
    sysevent_close(fd, token);
    return rc == 0 ? buf : "<failed>";
}

// An unknown name reads as "", and a value with a newline and a trailing backslash survives the
// round trip.
TEST(Sysevent, ValuesAreSharedAndUnknownNamesReadEmpty) {
    EXPECT_EQ("", get("current_wan_state"));
    token_t token = 0;
    int fd = sysevent_open("127.0.0.1", g_server->port(), 1, "writer", &token);
    ASSERT_GT(fd, 0);
    ASSERT_EQ(0, sysevent_set(fd, token, "current_wan_state", "up", 0));
    ASSERT_EQ(0, sysevent_set(fd, token, "multi", "two words\nand a line\\", 0));
    sysevent_close(fd, token);
    EXPECT_EQ("up", get("current_wan_state"));
    EXPECT_EQ("two words\nand a line\\", get("multi"));
}

TEST(Sysevent, ValuesAreCutToTheCallersBuffer) {
    token_t token = 0;
    int fd = sysevent_open("127.0.0.1", g_server->port(), 1, "writer", &token);
    ASSERT_GT(fd, 0);
    ASSERT_EQ(0, sysevent_set(fd, token, "long", "0123456789", 0));
    char buf[6];
    std::memset(buf, 0xFF, sizeof buf);
    // Passing 5 allows at most 4 characters plus NUL; buf[5] staying 0xFF proves nothing was
    // written past the given length.
    ASSERT_EQ(0, sysevent_get(fd, token, "long", buf, 5));
    EXPECT_STREQ("0123", buf);
    EXPECT_EQ(0xFF, static_cast<unsigned char>(buf[5]));
    // A name containing a space is refused.
    EXPECT_NE(0, sysevent_get(fd, token, "bad name", buf, 5));
    sysevent_close(fd, token);
}

// A loopback port nobody listens on: one the kernel hands out, given back.
unsigned short free_port() {
    // Binding with port 0 lets the kernel choose; closing the socket frees the port again, and 0
    // is returned if any step fails.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    unsigned short port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

TEST(Sysevent, OpenFailsWithoutServer) {
    token_t token = 0;
    EXPECT_EQ(-1, sysevent_open("127.0.0.1", free_port(), 1, "x", &token));
    // A host that does not parse as an address also fails with -1.
    EXPECT_EQ(-1, sysevent_open("not an address", g_server->port(), 1, "x", &token));
}

TEST(Sysevent, ServerSurvivesGarbageHalfRequestsAndVanishingClients) {
    // Garbage gets an error and the connection stays usable.
    int fd = raw_connect();
    ASSERT_GE(fd, 0);
    const char junk[] = "\x01\x02\xff nonsense\nGET\nSET\n";
    // sizeof junk - 1 leaves out the array's trailing NUL.
    ASSERT_GT(send(fd, junk, sizeof junk - 1, MSG_NOSIGNAL), 0);
    char reply[256] = "";
    ssize_t n = recv(fd, reply, sizeof reply - 1, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(0, std::strncmp(reply, "ERR", 3));
    close(fd);

    // A half request that never ends, held open while others are served.
    int half = raw_connect();
    ASSERT_GE(half, 0);
    // 14 bytes with no newline; the get below, on a separate connection, must still be answered
    // while this request stays unfinished.
    ASSERT_GT(send(half, "GET current_wa", 14, MSG_NOSIGNAL), 0);
    EXPECT_EQ("", get("never_set"));

    // A line longer than any request drops only that client.
    int flood = raw_connect();
    ASSERT_GE(flood, 0);
    // 64 KiB with no newline at all.
    std::string big(64 * 1024, 'A');
    send(flood, big.data(), big.size(), MSG_NOSIGNAL);
    close(flood);

    // Clients that vanish mid-request, many times over.
    for (int i = 0; i < 50; ++i) {
        int gone = raw_connect();
        ASSERT_GE(gone, 0);
        send(gone, "SET x", 5, MSG_NOSIGNAL);
        close(gone);
    }
    // A client that asks and leaves before reading.
    int rude = raw_connect();
    // Two complete requests, 12 bytes, after which the socket is closed, so the server's replies
    // go to a peer that is gone.
    send(rude, "GET a\nGET b\n", 12, MSG_NOSIGNAL);
    close(rude);
    close(half);

    // After all of the above the server is still running and serves a new client normally.
    EXPECT_TRUE(g_server->alive());
    token_t token = 0;
    int ok = sysevent_open("127.0.0.1", g_server->port(), 1, "after", &token);
    ASSERT_GT(ok, 0);
    EXPECT_EQ(0, sysevent_set(ok, token, "still", "here", 0));
    sysevent_close(ok, token);
    EXPECT_EQ("here", get("still"));
}

TEST(Sysevent, CommandLineSharesTheValues) {
    // SYSEVENT_PORT points the command-line tool at this test's server.
    std::string cmd =
        "SYSEVENT_PORT=" + std::to_string(g_server->port()) + " " + VANTOR_BINARY_DIR + "/platform/sysevent/sysevent ";
    EXPECT_EQ(0, vt::run_command(cmd + "set wan-status started").status);
    EXPECT_EQ("started", get("wan-status"));
    // set with a name and no value still exits 0.
    EXPECT_EQ(0, vt::run_command(cmd + "set firewall-restart").status);
    EXPECT_EQ("started\n", vt::run_command(cmd + "get wan-status").output);
    // An unknown name prints an empty line.
    EXPECT_EQ("\n", vt::run_command(cmd + "get unknown-name").output);
    // An unknown command exits with status 2.
    EXPECT_EQ(2, vt::run_command(cmd + "frobnicate 2>/dev/null").status);
}

}  // namespace
