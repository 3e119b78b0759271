#pragma once
// A loopback TCP port nobody listens on: connecting to it is refused at once.
//
// The port stays bound (never listening) until the test program ends: a port
// that was merely closed again can be handed to the next program that asks
// for a free one (a monitor's endpoint, a simulator, an outgoing
// connection), and then the "refused" receiver answers. A bound socket
// without SO_REUSEADDR keeps the system from handing the port out at all.
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline quint16 ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    // The descriptor is kept open on purpose: it holds the port.
    return ntohs(address.sin_port);
}
