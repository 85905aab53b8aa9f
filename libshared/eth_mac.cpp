// SPDX-License-Identifier: MIT
// Interface hardware addresses through the kernel's socket ioctls.
#include "vantorshared/eth_mac.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "raii.h"

namespace {

// Fills the request with the interface name; a name that does not fit would
// silently name another interface, so it is refused.
bool prepare(struct ifreq& req, const char* ifname) {
    std::memset(&req, 0, sizeof req);
    // The name must leave room for its terminating zero. The memset above already supplies that
    // zero, so the copy on the next line does not need to include it.
    if (ifname == nullptr || std::strlen(ifname) >= sizeof req.ifr_name) return false;
    std::memcpy(req.ifr_name, ifname, std::strlen(ifname));
    return true;
}

int fail(const char* what) {
    // errno is read before perror, which may change it. Callers receive this error number as the
    // failure result.
    int err = errno;
    std::perror(what);
    return err;
}

}  // namespace

extern "C" {

// Returns 0 on success. Otherwise it returns the errno of the failed step, after printing a
// message.
VANTOR_API int get_eth_mac(const char* ifname, unsigned char* mac) {
    vs::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return fail("socket");
    struct ifreq req;
    if (mac == nullptr || !prepare(req, ifname)) {
        errno = EINVAL;
        return fail("ioctl get hwaddr");
    }
    if (ioctl(sock.get(), SIOCGIFHWADDR, &req) != 0) return fail("ioctl get hwaddr");
    // Only the first six bytes are copied, the length of an Ethernet address.
    std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    return 0;
}

VANTOR_API int set_eth_mac(const char* ifname, const unsigned char* mac) {
    vs::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return fail("socket");
    struct ifreq req;
    if (mac == nullptr || !prepare(req, ifname)) {
        errno = EINVAL;
        return fail("ioctl down");
    }
    if (ioctl(sock.get(), SIOCGIFFLAGS, &req) != 0) return fail("ioctl down");
    // The current flags are kept so the interface's state can be restored after the change.
    short saved_flags = req.ifr_flags;
    req.ifr_flags = 0;
    // Clearing every flag brings the interface down before its hardware address is replaced.
    if (ioctl(sock.get(), SIOCSIFFLAGS, &req) != 0) return fail("ioctl down");

    // ifr_flags and ifr_hwaddr share the request's union, so the request is cleared and named
    // again before each use.
    prepare(req, ifname);
    req.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    std::memcpy(req.ifr_hwaddr.sa_data, mac, 6);
    if (ioctl(sock.get(), SIOCSIFHWADDR, &req) != 0) return fail("ioctl set hwaddr");

    prepare(req, ifname);
    req.ifr_flags = saved_flags;
    if (ioctl(sock.get(), SIOCSIFFLAGS, &req) != 0) return fail("ioctl up");
    return 0;
}

}  // extern "C"
