// SPDX-License-Identifier: MIT
// Interfaces and the WAN: link state and counters from /proc fixtures (in a
// private /proc), connect with time-out on loopback, the bounded directory
// scan, running programs, whole-file reads, and the WAN switch with its
// recorded commands and log entries.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "private_mounts.h"
#include "recorded_commands.h"
#include "syscfg.h"
#include "test_support.h"
#include "vantorshared/event_log.h"
#include "vantorshared/net_interfaces.h"

namespace {

// ---- /proc files, in a private /proc ----

void put_proc(const char* path, const std::string& text) {
    // Creating the directory first lets a fixture go into the private /proc even when net is
    // missing there. The return value is ignored, so an existing directory is not an error.
    mkdir("/proc/net", 0755);
    vt::write_file(path, text);
}

// The body's result comes back only as the text in out, so each body builds its whole report as a
// string and the comparison happens after the call. A false return means no private mount
// namespace could be set up, and the callers skip.
bool with_proc(const std::function<std::string()>& body, std::string& out) {
    return vt::run_in_private_mounts(vt::kPrivateProc, body, out);
}

// Renders one record as a line: the name cut at its first NUL, then the seven counters in field
// order. A name whose trailing bytes are not all NUL is marked "<unpadded>", so a name copied
// without clearing the rest of its 12-byte field shows in the expected text.
std::string dump(const net_if_counters& r) {
    std::string name(r.name, sizeof r.name);
    std::string shown = name.substr(0, name.find('\0'));
    bool padded = name.find_first_not_of('\0', shown.size()) == std::string::npos;
    char line[160];
    std::snprintf(line, sizeof line, "%s%s %u %u %u %u %u %u %u\n", shown.c_str(), padded ? "" : "<unpadded>",
                  r.rx_bytes, r.rx_packets, r.rx_frame, r.rx_multicast, r.tx_bytes, r.tx_packets, r.collisions);
    return line;
}

// The two header lines of the kernel's interface table. The expected results show they yield no
// record, so parsing starts at the first interface line.
const char kDevHeader[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed\n";

// get_eth_link_status takes line one for LAN and line two for WAN, each only with its own prefix.
// The text after the colon is copied. which beyond 1, a swapped order, a missing line or an empty
// file leave dst untouched and return 0. Only a missing file returns 1.
TEST(LinkStatus, LinesOfTheStatusFiles) {
    struct Case {
        const char* file;  // nullptr: no file
        int which;
        int result;
        const char* dst;
    };
    const Case cases[] = {
        {"LAN:Up 1000Mbps Full\nWAN:Down\n", 0, 0, "Up 1000Mbps Full\n"},
        {"LAN:Up 1000Mbps Full\nWAN:Down\n", 1, 0, "Down\n"},
        {"WAN:Down\nLAN:Up\n", 0, 0, "untouched"},
        {"WAN:Down\nLAN:Up\n", 1, 0, "untouched"},
        {"LAN:Up\n", 1, 0, "untouched"},
        {"LAN:Up\nWAN:Up\n", 2, 0, "untouched"},
        {"LAN\n", 0, 0, ""},
        {"LAN", 0, 0, ""},
        // A line beyond 31 characters is cut, and the next line is still the WAN line.
        {"LAN:0123456789012345678901234567890123456789\nWAN:Up\n", 0, 0, "012345678901234567890123456"},
        {"LAN:0123456789012345678901234567890123456789\nWAN:Up\n", 1, 0, "Up\n"},
        {"", 0, 0, "untouched"},
        {nullptr, 0, 1, "untouched"},
    };
    std::string out;
    if (!with_proc(
            [&] {
                std::string text;
                for (const Case& c : cases) {
                    // Removed before every case, so the no-file case sees no fixture left from the
                    // case before.
                    std::remove("/proc/net/net_status");
                    if (c.file) put_proc("/proc/net/net_status", c.file);
                    // The 0x7F fill behind "untouched" makes a copy that forgets its terminator
                    // show up as stray bytes in the report.
                    char dst[64];
                    std::memset(dst, 0x7F, sizeof dst);
                    std::strcpy(dst, "untouched");
                    int rc = get_eth_link_status(c.which, dst);
                    text += std::to_string(rc) + "[" + dst + "]";
                }
                // Only the first line decides. "Link Down" gives 0, while "Link Up", an empty file
                // and a later "Link Down" all give 1. A missing file, checked next, gives 0;
                // together these spell the "01110" expected below.
                for (const char* wan : {"Link Down\n", "Link Up\n", "", "up\nLink Down\n"}) {
                    put_proc("/proc/net/wan_status", wan);
                    text += std::to_string(get_wan_link_status());
                }
                std::remove("/proc/net/wan_status");
                text += std::to_string(get_wan_link_status());
                return text;
            },
            out))
        GTEST_SKIP() << "no private mount namespace here";
    std::string want;
    for (const Case& c : cases) want += std::to_string(c.result) + "[" + c.dst + "]";
    want += "01110";
    EXPECT_EQ(want, out);
}

// Each record column comes from one kernel column. With lo's columns numbered 101 to 116, the
// record takes 101, 102, 106, 108, 109, 110 and 114: receive bytes, packets, frame and multicast,
// then transmit bytes, packets and colls.
TEST(InterfaceCounters, RecordColumnsComeFromTheirKernelColumns) {
    std::string out;
    if (!with_proc(
            [] {
                put_proc("/proc/net/dev",
                         std::string(kDevHeader) +
                             "    lo:  101  102  103  104  105  106  107  108  109  110  111  112  113  114  115  116\n"
                             "erouter0:4294967301 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                             "averyverylongname0: 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"
                             " wl0: 7 7 7\n");
                std::string text;
                net_if_counters recs[6];
                // The 0xFF fill shows which records the call writes. All six come back zeroed, so
                // records beyond the four interface lines are cleared too.
                std::memset(recs, 0xFF, sizeof recs);
                int all = getStatsFromFile(recs, 6);
                text += "rc " + std::to_string(all) + "\n";
                for (const auto& r : recs) text += dump(r);
                std::memset(recs, 0xFF, sizeof recs);
                // With n of 1 only the first record is written, so recs[1] keeps its 0xFF fill.
                int one = getStatsFromFile(recs, 1);
                text += "rc " + std::to_string(one) + "\n";
                text += dump(recs[0]);
                text += recs[1].rx_bytes == 0xFFFFFFFFu ? "only one cleared\n" : "wrote past n\n";
                std::remove("/proc/net/dev");
                std::memset(recs, 0xFF, sizeof recs);
                // Without the file the call returns -1, yet both requested records are still
                // cleared before it fails.
                int rc = getStatsFromFile(recs, 2);
                text += "rc " + std::to_string(rc) + "\n" + dump(recs[0]) + dump(recs[1]);
                rc = getStatsFromFile(nullptr, 2);
                text += "rc " + std::to_string(rc) + "\n";
                return text;
            },
            out))
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(
        "rc 0\n"
        "lo 101 102 106 108 109 110 114\n"
        "erouter0 5 2 6 8 9 10 14\n"  // the low 32 bits of 4294967301
        "averyverylo 1 1 1 1 1 1 1\n"
        "wl0 7 7 0 0 0 0 0\n"
        " 0 0 0 0 0 0 0\n"
        " 0 0 0 0 0 0 0\n"
        "rc 0\n"
        "lo 101 102 106 108 109 110 114\n"
        "only one cleared\n"
        "rc -1\n"
        " 0 0 0 0 0 0 0\n"
        " 0 0 0 0 0 0 0\n"
        "rc -1\n",
        out);
}

// The long name plus if2 to if21 make 21 interfaces. Only the first twenty are searched, so if20
// is found and if21 is not. Names must match in full: the long name matches even though the record
// keeps only its first 11 characters, while that cut form, a prefix or an empty name do not.
TEST(InterfaceCounters, LookupByNameAmongTheFirstTwenty) {
    std::string out;
    if (!with_proc(
            [] {
                std::string dev = kDevHeader;
                dev += "averyverylongname0: 5 5 5 5 5 5 5 5 5 5 5 5 5 5 5 5\n";
                for (int i = 2; i <= 21; ++i)
                    dev += "if" + std::to_string(i) + ": " + std::to_string(i) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
                put_proc("/proc/net/dev", dev);
                std::string text;
                // The 0xFF fill is printed only on success, where the whole record must have been
                // rewritten.
                for (const char* name : {"if2", "if20", "if21", "averyverylongname0", "averyverylo", "", "if"}) {
                    net_if_counters r;
                    std::memset(&r, 0xFF, sizeof r);
                    int rc = get_if_stats(name, &r);
                    text += std::string(name) + "=" + std::to_string(rc) + (rc == 0 ? " " + dump(r) : "\n");
                }
                net_if_counters r;
                text += "null=" + std::to_string(get_if_stats(nullptr, &r)) + "," +
                        std::to_string(get_if_stats("if2", nullptr)) + "\n";
                return text;
            },
            out))
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(
        "if2=0 if2 2 0 0 0 0 0 0\n"
        "if20=0 if20 20 0 0 0 0 0 0\n"
        "if21=-1\n"  // the 21st interface is beyond the lookup
        "averyverylongname0=0 averyverylo 5 5 5 5 5 5 5\n"
        "averyverylo=-1\n"  // a cut name does not stand for the long one
        "=-1\n"
        "if=-1\n"
        "null=-1,-1\n",
        out);
}

// Enable writes "enable" and disable writes "disable" into /proc/net/ti_pp, replacing the empty
// content prepared for each. When the file is gone, the call returns -1 and prints "Action Failed"
// on standard output instead.
TEST(PacketProcessor, SwitchWritesTheWordOrSaysItFailed) {
    std::string out;
    if (!with_proc(
            [] {
                std::string text;
                put_proc("/proc/net/ti_pp", "");
                int rc = SysPpEnable();
                text += std::to_string(rc) + "[" + vt::read_file("/proc/net/ti_pp") + "]";
                put_proc("/proc/net/ti_pp", "");
                rc = SysPpDisable();
                text += std::to_string(rc) + "[" + vt::read_file("/proc/net/ti_pp") + "]";
                std::remove("/proc/net/ti_pp");
                // Flushing before and after the redirection keeps buffered output from landing on
                // the wrong descriptor. The capture file sits in the private /proc, where the body
                // can write.
                std::fflush(stdout);
                int saved = dup(STDOUT_FILENO);
                int cap = open("/proc/stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(cap, STDOUT_FILENO);
                rc = SysPpEnable();
                std::fflush(stdout);
                dup2(saved, STDOUT_FILENO);
                text += std::to_string(rc) + "[" + vt::read_file("/proc/stdout") + "]";
                return text;
            },
            out))
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("0[enable]0[disable]-1[Action Failed\n]", out);
}

// ---- connect with time-out, on loopback ----

struct Socket {
    // Each Socket opens its descriptor on construction and closes it on destruction, so every exit
    // from a test, including a failed ASSERT, releases it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};

// Port 0 lets bind pick a free port; the port and address are stored in network byte order.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on a free loopback port.
uint16_t listen_on(Socket& s, int backlog) {
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s.fd, backlog) != 0 ||
        getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// With a time-out the socket is left non-blocking after a successful connect. Without one the
// flags are not changed.
TEST(ConnectWithTimeout, ListeningPortConnectsAndTheSocketStaysNonBlocking) {
    Socket server, client, plain;
    uint16_t port = listen_on(server, 8);
    ASSERT_NE(0, port);
    sockaddr_in a = loopback(port);
    timeval tv = {2, 0};
    EXPECT_EQ(0, connectWithTimeout(client.fd, reinterpret_cast<sockaddr*>(&a), sizeof a, &tv));
    EXPECT_NE(0, fcntl(client.fd, F_GETFL) & O_NONBLOCK);
    // Without a time-out: a plain blocking connect.
    EXPECT_EQ(0, connectWithTimeout(plain.fd, reinterpret_cast<sockaddr*>(&a), sizeof a, nullptr));
    EXPECT_EQ(0, fcntl(plain.fd, F_GETFL) & O_NONBLOCK);
}

// Binding and then closing yields a port with nothing behind it. The refusal must come back as
// ECONNREFUSED well inside the 5-second time-out, not after waiting for it.
TEST(ConnectWithTimeout, ClosedPortFailsAtOnceWithTheReason) {
    uint16_t port;
    {
        Socket probe;
        port = listen_on(probe, 1);
        ASSERT_NE(0, port);
    }  // closed again: nothing listens there now
    Socket client;
    sockaddr_in a = loopback(port);
    timeval tv = {5, 0};
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(-1, connectWithTimeout(client.fd, reinterpret_cast<sockaddr*>(&a), sizeof a, &tv));
    EXPECT_EQ(ECONNREFUSED, errno);
    EXPECT_LT(elapsed_ms(start), 2000);
}

TEST(ConnectWithTimeout, SilentPortTimesOut) {
    // A listener whose queue is full drops further connection requests
    // without an answer.
    Socket server, filler;
    // Backlog 0 keeps the accept queue as short as the kernel allows. The plain connect and the
    // two brief attempts fill whatever room is left.
    uint16_t port = listen_on(server, 0);
    ASSERT_NE(0, port);
    sockaddr_in a = loopback(port);
    ASSERT_EQ(0, connect(filler.fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    std::vector<Socket> more(2);
    timeval brief = {0, 50000};
    // Their results are ignored: they only occupy the queue, whether or not they connect.
    for (Socket& s : more) connectWithTimeout(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a, &brief);

    Socket client;
    timeval tv = {0, 300000};
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    // A 300 ms time-out must end in ETIMEDOUT after roughly that long, not at once and not after
    // the kernel's own multi-second retry.
    EXPECT_EQ(-1, connectWithTimeout(client.fd, reinterpret_cast<sockaddr*>(&a), sizeof a, &tv));
    EXPECT_EQ(ETIMEDOUT, errno);
    long long ms = elapsed_ms(start);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 3000);
}

// ---- directory scan ----

int names_ending_in_7(const struct dirent* e) {
    std::size_t len = std::strlen(e->d_name);
    return len > 0 && e->d_name[len - 1] == '7';
}

int by_name(const struct dirent** a, const struct dirent** b) { return std::strcmp((*a)->d_name, (*b)->d_name); }

// Each entry and the array itself are separately allocated. The array is freed even when count is
// 0.
void free_list(struct dirent** list, int count) {
    for (int i = 0; i < count; ++i) std::free(list[i]);
    std::free(list);
}

// 2000 files but an unfiltered scan returns 1024 entries. The filtered scan returns all 200 names
// ending in 7, f0007 through f1997, so the limit counts kept entries, not entries read. The sort
// puts entry i at f(i*10+7).
TEST(DirectoryScan, StopsAtItsEntryLimitAndFiltersAndSorts) {
    vt::TempDir dir;
    for (int i = 0; i < 2000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d", i);
        int fd = open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    struct dirent** list = nullptr;
    int n = qx_scandir(dir.path().c_str(), &list, nullptr, nullptr);
    EXPECT_EQ(1024, n);
    free_list(list, n);

    list = nullptr;
    n = qx_scandir(dir.path().c_str(), &list, names_ending_in_7, by_name);
    ASSERT_EQ(200, n);
    for (int i = 0; i < n; ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "f%04d", i * 10 + 7);
        ASSERT_STREQ(want, list[i]->d_name) << i;
    }
    free_list(list, n);
}

// A filter rejecting everything gives 0 with a list that must still be freed. A missing directory,
// a null path or a null list pointer give -1.
TEST(DirectoryScan, EmptyMissingAndNullArguments) {
    vt::TempDir dir;
    struct dirent** list = nullptr;
    int n = qx_scandir(
        dir.path().c_str(), &list, [](const struct dirent*) { return 0; }, nullptr);
    EXPECT_EQ(0, n);
    free_list(list, 0);
    EXPECT_EQ(-1, qx_scandir(dir.file("missing").c_str(), &list, nullptr, nullptr));
    EXPECT_EQ(-1, qx_scandir(nullptr, &list, nullptr, nullptr));
    EXPECT_EQ(-1, qx_scandir(dir.path().c_str(), nullptr, nullptr, nullptr));
}

// ---- running a program ----

class Eval : public ::testing::Test {
protected:
    // Appends the terminating null that _eval's argument list needs. An empty redirect is passed
    // as null, and a null pid pointer makes _eval wait and return the program's status.
    int run(std::vector<const char*> args, const std::string& redirect = "", int timeout = 0) {
        args.push_back(nullptr);
        return _eval(const_cast<char* const*>(args.data()), redirect.empty() ? nullptr : redirect.c_str(), timeout,
                     nullptr);
    }
    vt::TempDir dir;
};

TEST_F(Eval, RedirectionsAppendTruncateOrOverwrite) {
    const std::string out = dir.file("out.txt");
    const struct {
        const char* prefix;
        const char* before;  // nullptr: no file yet
        const char* after;
    } cases[] = {
        {">>", "0123456789\n", "0123456789\nabc"},
        {">", "0123456789\n", "abc"},
        {"", "0123456789\n", "abc3456789\n"},  // from the start, not truncated
        {"", nullptr, "abc"},
        {">>", nullptr, "abc"},
    };
    for (const auto& c : cases) {
        std::remove(out.c_str());
        if (c.before) vt::write_file(out, c.before);
        EXPECT_EQ(0, run({"printf", "abc"}, c.prefix + out)) << c.prefix;
        EXPECT_EQ(c.after, vt::read_file(out)) << "redirect \"" << c.prefix << "file\"";
    }
    struct stat st;
    ASSERT_EQ(0, stat(out.c_str(), &st));
    // Masking group and other write bits makes the expected 0644 hold under a looser umask as
    // well.
    EXPECT_EQ(0644u, st.st_mode & 0777 & ~0022u);
    // A file that cannot be opened leaves the output where it was; the program still runs.
    EXPECT_EQ(0, run({"true"}, dir.file("missing/out.txt")));
}

TEST_F(Eval, ExitCodesSignalsAndStartFailures) {
    // A normal exit returns its code. A program killed by a signal returns the raw wait status,
    // which equals the signal number. A program that cannot be started returns ENOENT. A null or
    // empty argument list returns EINVAL.
    EXPECT_EQ(3, run({"sh", "-c", "exit 3"}));
    EXPECT_EQ(SIGTERM, run({"sh", "-c", "kill -TERM $$"}));  // the raw wait status
    EXPECT_EQ(ENOENT, run({"no-such-program-anywhere"}));
    EXPECT_EQ(EINVAL, _eval(nullptr, nullptr, 0, nullptr));
    char* const empty[] = {nullptr};
    EXPECT_EQ(EINVAL, _eval(empty, nullptr, 0, nullptr));
}

TEST_F(Eval, ChildGetsTheRouterPathDefaultSignalsNoInputAndItsOwnSession) {
    const std::string out = dir.file("env.txt");
    // The sixth field of /proc/<pid>/stat is the session id; it equals the shell's own pid only
    // when the child leads a new session. Standard input must point at /dev/null.
    EXPECT_EQ(0, run({"sh", "-c",
                      "echo \"$PATH\"; readlink /proc/self/fd/0; set -- $(cat /proc/$$/stat); "
                      "[ \"$6\" = \"$$\" ] && echo session"},
                     ">" + out));
    EXPECT_EQ(
        "/fss/gw/sbin:/fss/gw/bin:/fss/gw/usr/sbin:/fss/gw/usr/bin:/sbin:/bin:/usr/sbin:/usr/bin\n"
        "/dev/null\nsession\n",
        vt::read_file(out));

    // A signal the caller ignores is back to its default in the program.
    struct sigaction ignore, saved;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    // The caller ignores SIGUSR1 while the program runs; its saved action is restored right after.
    // The program must still die from the signal, so "survived" is never written.
    sigaction(SIGUSR1, &ignore, &saved);
    int rc = run({"sh", "-c", "kill -USR1 $$; echo survived"}, ">" + out);
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(SIGUSR1, rc);
    EXPECT_EQ("", vt::read_file(out));
}

TEST_F(Eval, TimeOutEndsTheProgramEvenWithTheAlarmBlockedByTheCaller) {
    sigset_t alarm_only, saved;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    // Only this thread blocks SIGALRM. The one-second limit must still end sleep 10, reported as
    // SIGALRM, within the timing bounds below.
    pthread_sigmask(SIG_BLOCK, &alarm_only, &saved);
    auto start = std::chrono::steady_clock::now();
    int rc = run({"sleep", "10"}, "", 1);
    long long ms = elapsed_ms(start);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_EQ(SIGALRM, rc);
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 5000);
}

// The alarm reaches only the program itself: one that ignores it must not
// hold the caller for good.
TEST_F(Eval, ProgramThatOutlivesItsAlarmIsEnded) {
    const std::string script = "trap '' ALRM; sleep 30; echo finished";
    const std::string out = dir.file("out.txt");
    // The script ignores the alarm, so the program is ended with SIGKILL instead. The echo never
    // runs.
    EXPECT_EQ(SIGKILL, run({"sh", "-c", script.c_str()}, ">" + out, 1));
    EXPECT_EQ("", vt::read_file(out));
}

TEST_F(Eval, WithAPidOutTheCallerWaits) {
    const char* const args[] = {"sh", "-c", "exit 4", nullptr};
    int pid = -1;
    // With a pid pointer, _eval returns 0 without waiting, and the caller reaps the child itself
    // to see exit code 4.
    EXPECT_EQ(0, _eval(const_cast<char* const*>(args), nullptr, 0, &pid));
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(4, WEXITSTATUS(status));
}

// ---- whole-file reads ----

struct Freed {
    // free on a null text is allowed, so a failed read needs no special case.
    char* text;
    ~Freed() { std::free(text); }
};

TEST(ReadWhole, FilesOfEverySizeAndTheDescriptorIsClosed) {
    vt::TempDir dir;
    std::string big;
    // Content sizes cover empty, one byte, 512 bytes and over 5000 bytes.
    for (int i = 0; big.size() < 5000; ++i) big += "line " + std::to_string(i) + "\n";
    for (const std::string& content : {std::string(), std::string("x"), std::string(512, 'y'), big}) {
        vt::write_file(dir.file("f"), content);
        int fd = open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Freed got{fd_to_str(fd)};
        ASSERT_NE(nullptr, got.text) << content.size();
        EXPECT_EQ(content, got.text);
        // fd_to_str closes the descriptor it was given, so F_GETFD must fail on it afterwards.
        EXPECT_EQ(-1, fcntl(fd, F_GETFD));
        Freed again{file2str(dir.file("f").c_str())};
        ASSERT_NE(nullptr, again.text);
        EXPECT_EQ(content, again.text);
    }
    Freed via_alias{file_to_str(dir.file("f").c_str())};
    EXPECT_EQ(big, via_alias.text);
    int fd = open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC);
    Freed via_fd2str{fd2str(fd)};
    EXPECT_EQ(big, via_fd2str.text);
}

// Every failure gives null: a missing file, a null path, a bad descriptor, a read error on a
// directory, and /dev/zero, which ends at the size limit. The directory's descriptor is closed
// even though its read failed.
TEST(ReadWhole, ErrorsGiveNothing) {
    vt::TempDir dir;
    EXPECT_EQ(nullptr, file2str(dir.file("missing").c_str()));
    EXPECT_EQ(nullptr, file_to_str(nullptr));
    EXPECT_EQ(nullptr, fd_to_str(-1));
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read() fails on a directory
    ASSERT_GE(fd, 0);
    EXPECT_EQ(nullptr, fd_to_str(fd));
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));
    // A source without an end stops at the size limit instead of taking all memory.
    fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(nullptr, fd_to_str(fd));
}

TEST(ReadWhole, TextsUpToTheSizeLimit) {
    // Sparse files keep this fast: only the last byte is written.
    constexpr off_t kLimit = off_t{64} << 20;
    vt::TempDir dir;
    const struct {
        off_t size;
        bool read;
    } cases[] = {{kLimit - 1, true}, {kLimit, true}, {kLimit + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        int out = open(dir.file("big").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        // Writing one byte at size - 1 makes a file of exactly size bytes with 'z' last. The
        // result must also carry a NUL right after it.
        ssize_t wrote = pwrite(out, "z", 1, c.size - 1);
        close(out);
        ASSERT_EQ(1, wrote);
        Freed got{file2str(dir.file("big").c_str())};
        if (!c.read) {
            EXPECT_EQ(nullptr, got.text);
            continue;
        }
        ASSERT_NE(nullptr, got.text);
        EXPECT_EQ('z', got.text[c.size - 1]);
        EXPECT_EQ('\0', got.text[c.size]);
    }
}

// ---- the WAN switch ----

class Wan : public ::testing::Test {
protected:
    // Both syscfg files live in the test's temporary directory. logFilter is given a known value
    // before anything is logged.
    void SetUp() override {
        setenv("SYSCFG_STORE", dir.file("live/syscfg.db").c_str(), 1);
        setenv("SYSCFG_NVRAM", dir.file("nvram/syscfg.db").c_str(), 1);
        ASSERT_EQ(0, syscfg_init());
        ASSERT_EQ(0, syscfg_set(nullptr, "logFilter", "8"));
    }
    using Lines = std::vector<std::string>;
    std::string newest_message() {
        char key[32], text[2048];
        std::snprintf(key, sizeof key, "routerLogentry_%d", numOfLogEntry(0));
        if (syscfg_get(nullptr, key, text, sizeof text) != 0) return "<none>";
        const char* bar = std::strrchr(text, '|');
        return bar ? bar + 1 : text;
    }
    // The burst rule would drop a second traffic-meter entry within a second.
    void other_event() {
        router_log_entry e;
        logEntryInit(&e);
        e.event_type = 0;
        std::snprintf(e.message, sizeof e.message, "marker");
        addLogEntry(&e);
    }
    vt::TempDir dir;
    // The three tools are recorded instead of run: each call becomes one line in tools.lines(),
    // and set_output gives ip its canned route list.
    vt::RecordedCommands tools{"sysevent", "ifconfig", "ip"};
};

TEST_F(Wan, AdminStatusTwoTakesTheInterfaceDownAndOthersDoNothing) {
    // Only status 2 runs commands: the interface goes down and traffic_stop_wan is set. Every
    // status shown returns 1.
    EXPECT_EQ(1, setWanAdminStatus(2));
    EXPECT_EQ((Lines{"ifconfig erouter0 down", "sysevent set traffic_stop_wan 1"}), tools.lines());
    tools.clear();
    for (int status : {0, 3, -1}) EXPECT_EQ(1, setWanAdminStatus(status));
    EXPECT_EQ(Lines{}, tools.lines());
}

TEST_F(Wan, LinkStateFollowsTheRoutes) {
    const struct {
        const char* routes;
        int state;
    } cases[] = {
        {"default via 10.0.0.1 dev erouter0\n10.0.0.0/24 dev erouter0 proto kernel scope link src 10.0.0.2\n", 1},
        {"default via 192.168.0.1 dev brlan0\n", 0},
        {"", 0},
    };
    // Only a default route through erouter0 counts as up. A default route through another
    // interface, or no output at all, is down.
    for (const auto& c : cases) {
        tools.set_output("ip", c.routes);
        EXPECT_EQ(c.state, wanGetLinkState()) << c.routes;
    }
    EXPECT_EQ("ip route", tools.lines().at(0));
    // No ip to run: not up.
    const std::string path = std::getenv("PATH");
    // With ip not on PATH the state is 0; PATH is restored afterwards so later tests still find
    // the recorded tools.
    setenv("PATH", dir.path().c_str(), 1);
    EXPECT_EQ(0, wanGetLinkState());
    setenv("PATH", path.c_str(), 1);
}

TEST_F(Wan, DownWithoutARouteOnlyLogs) {
    tools.set_output("ip", "default via 192.168.0.1 dev brlan0\n");
    other_event();
    // Without an erouter0 default route nothing is taken down: only "ip route" runs, it returns 0
    // and the down flag stays 0, yet the disconnect message is still logged.
    EXPECT_EQ(0, bringDownInterfaceWan());
    EXPECT_EQ(Lines{"ip route"}, tools.lines());
    EXPECT_EQ(0, wanDownStatus());
    EXPECT_EQ("[Traffic Meter] Internet disconnected.", newest_message());
}

TEST_F(Wan, DownThenUpSwitchTheWanAndTheFlag) {
    tools.set_output("ip", "default via 10.0.0.1 dev erouter0\n");
    other_event();
    EXPECT_EQ(1, bringDownInterfaceWan());
    EXPECT_EQ((Lines{"ip route", "ifconfig erouter0 down", "sysevent set traffic_stop_wan 1"}), tools.lines());
    EXPECT_EQ(1, wanDownStatus());
    EXPECT_EQ("[Traffic Meter] Internet disconnected.", newest_message());

    tools.clear();
    other_event();
    auto start = std::chrono::steady_clock::now();
    // Bringing the WAN up clears traffic_stop_wan and restarts the WAN. The expected lines and the
    // elapsed time show the stop and start with 3 s after the restart and 1 s more. The down flag
    // goes back to 0, and the connect message is logged.
    EXPECT_EQ(1, bringUpInterfaceWan());
    EXPECT_GE(elapsed_ms(start), 3900);  // 3 s for the restart, 1 s after it
    EXPECT_EQ((Lines{"sysevent set traffic_stop_wan 0", "sysevent set wan-stop", "sysevent set wan-start"}),
              tools.lines());
    EXPECT_EQ(0, wanDownStatus());
    EXPECT_EQ("[Traffic Meter] Internet connected.", newest_message());
}

}  // namespace
