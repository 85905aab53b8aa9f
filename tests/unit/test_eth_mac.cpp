// SPDX-License-Identifier: MIT
// Interface hardware addresses. Setting one runs in a private network
// namespace made here, never on an interface of the host.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vantorshared.h>

namespace {

// Reads the interface flags through SIOCGIFFLAGS on a throwaway datagram socket, giving -1 when
// the ioctl fails; the zeroed request and the IFNAMSIZ-1 copy keep the name NUL-terminated.
short flags_of(const char* ifname) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq req;
    std::memset(&req, 0, sizeof req);
    std::strncpy(req.ifr_name, ifname, IFNAMSIZ - 1);
    short f = ioctl(s, SIOCGIFFLAGS, &req) == 0 ? req.ifr_flags : -1;
    close(s);
    return f;
}

TEST(GetEthMac, LoopbackHasAnAllZeroAddress) {
    unsigned char mac[6];
    // The 0xAB fill shows every byte was overwritten with zero.
    std::memset(mac, 0xAB, sizeof mac);
    EXPECT_EQ(0, get_eth_mac("lo", mac));
    for (unsigned char b : mac) EXPECT_EQ(0, b);
}

TEST(GetEthMac, MissingOrOverlongInterfaceLeavesTheDestinationAlone) {
    struct Case {
        const char* name;
        int err;
    } cases[] = {{"nosuchif0", ENODEV}, {"lo_but_far_too_long_a_name", EINVAL}, {"", ENODEV}};
    for (const auto& c : cases) {
        unsigned char mac[6];
        std::memset(mac, 0xAB, sizeof mac);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.err, get_eth_mac(c.name, mac)) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        // Position 0 means the stderr message begins with that text.
        EXPECT_EQ(0u, err.find("ioctl get hwaddr")) << err;
        for (unsigned char b : mac) EXPECT_EQ(0xAB, b);
    }
}

// Runs body in a child inside a fresh network namespace; the child's text is
// empty on success, else it says what went wrong.
std::string in_private_netns(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Only the child leaves the host's network namespace, so the test process and the host's
        // interfaces are untouched; without the privilege to unshare the result is "SKIP".
        std::string result = unshare(CLONE_NEWNET) != 0 ? "SKIP" : body();
        if (write(fds[1], result.data(), result.size()) < 0) _exit(1);
        _exit(0);
    }
    // The parent's copy of the write end must be closed, else read never sees end of file once the
    // child exits.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// A dummy interface where the kernel has the driver, else a tap device.
bool make_test_interface(const char* name) {
    std::string quiet = " >/dev/null 2>&1";
    // Output of both commands is discarded; the tap device is tried only when a dummy link cannot
    // be added.
    if (std::system(("ip link add " + std::string(name) + " type dummy" + quiet).c_str()) == 0) return true;
    return std::system(("ip tuntap add dev " + std::string(name) + " mode tap" + quiet).c_str()) == 0;
}

TEST(SetEthMac, SetsTheAddressAndRestoresTheFlags) {
    std::string r = in_private_netns([]() -> std::string {
        if (!make_test_interface("vt0")) return "SKIP";
        if (std::system("ip link set vt0 up") != 0) return "cannot bring vt0 up";
        // Flags are taken after the link is up, so the check after set_eth_mac shows they were put
        // back as they were.
        short before = flags_of("vt0");
        // The first byte 0x02 marks a locally administered unicast address.
        const unsigned char want[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        if (set_eth_mac("vt0", want) != 0) return "set_eth_mac failed";
        unsigned char got[6];
        if (get_eth_mac("vt0", got) != 0) return "get_eth_mac failed";
        if (std::memcmp(want, got, 6) != 0) return "address not set";
        if (flags_of("vt0") != before) return "flags not restored";
        return "";
    });
    if (r == "SKIP") GTEST_SKIP() << "no private network namespace or test interface here";
    EXPECT_EQ("", r);
}

TEST(SetEthMac, FailuresAreReportedWhereTheyHappen) {
    std::string r = in_private_netns([]() -> std::string {
        const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 1};
        testing::internal::CaptureStderr();
        int rc = set_eth_mac("nosuchif0", mac);
        std::string err = testing::internal::GetCapturedStderr();
        // A missing interface fails at the first step with ENODEV and a message starting "ioctl
        // down".
        if (rc != ENODEV || err.find("ioctl down") != 0) return "missing interface: " + std::to_string(rc) + " " + err;

        // Loopback takes no hardware address: it stays down.
        if (std::system("ip link set lo up") != 0) return "cannot bring lo up";
        testing::internal::CaptureStderr();
        rc = set_eth_mac("lo", mac);
        err = testing::internal::GetCapturedStderr();
        if (rc == 0 || err.find("ioctl set hwaddr") != 0) return "loopback: " + std::to_string(rc) + " " + err;
        // The failed address change leaves loopback down rather than restoring its flags.
        if (flags_of("lo") & IFF_UP) return "loopback came back up";

        // Without privilege nothing changes.
        if (!make_test_interface("vt1") || std::system("ip link set vt1 up") != 0) return "";
        short before = flags_of("vt1");
        // setuid acts only in this child; if it fails, the test passes on the checks already made.
        if (setuid(65534) != 0) return "";
        testing::internal::CaptureStderr();
        rc = set_eth_mac("vt1", mac);
        err = testing::internal::GetCapturedStderr();
        // Unprivileged, the first step fails with EPERM, so the flags read below must equal those
        // from before.
        if (rc != EPERM || err.find("ioctl down") != 0) return "unprivileged: " + std::to_string(rc) + " " + err;
        if (flags_of("vt1") != before) return "unprivileged call changed the flags";
        return "";
    });
    if (r == "SKIP") GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ("", r);
}

}  // namespace
