/*
 * Finds a refusing port by letting the system choose one and giving it back, and reads the
 * interface list to tell whether loopback is the only network up.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

int ClosedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // Port 0 lets the system choose; getsockname then overwrites `a` with the chosen port. The
    // outcome is kept in `ok` so that the socket is closed before a throw.
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    close(fd);
    if (!ok) throw std::runtime_error("no loopback port to be had");
    return ntohs(a.sin_port);
}

std::string ClosedLoopbackUrl(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + path;
}

bool OnlyLoopbackNetwork() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool only = true;
    // An interface that is down does not count. A failed listing has already answered false.
    for (const ifaddrs* i = list; i; i = i->ifa_next)
        if ((i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK)) only = false;
    freeifaddrs(list);
    return only;
}

}  // namespace testing_support
