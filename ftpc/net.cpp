// Non-blocking sockets driven by poll, so that a stalled or vanished peer ends in a time-out.
#include "ftpc/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

// Opens, accepts and drives TCP sockets in non-blocking mode, with poll doing the waiting under a
// deadline. Deadlines are points on the monotonic millisecond clock read here, so a change of the
// system's date neither shortens nor stretches a wait. Connecting, sending and receiving share one
// wait, which also watches a wake descriptor, the read end of a pipe that another thread can write
// to in order to end the wait early. Functions that return a descriptor hand it to the caller, who
// closes it; on failure they close what they opened and return -1.
int64_t NetNowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Waits for `events` on `fd` until `deadline`, and for the wake descriptor: kNetOk (ready),
// kNetTimeout, kNetWoken or kNetError.
static NetResult WaitFor(int fd, short events, int64_t deadline, int wakeFd) {
    for (;;) {
        // Worked out anew on each turn, so a signal does not restart the wait: with a deadline of
        // 5000, a poll begun at 4200 gets 800 ms, and one resumed after EINTR at 4700 gets 300. A
        // deadline already past becomes 0, which makes poll look once without blocking; a negative
        // value would make it wait forever.
        int64_t left = deadline - NetNowMs();
        if (left < 0) left = 0;
        struct pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int n = poll(p, wakeFd >= 0 ? 2 : 1, (int)left);
        // The wake is looked at first, so it wins when the socket is ready at the same moment.
        if (n > 0 && wakeFd >= 0 && p[1].revents) return kNetWoken;
        // POLLERR and POLLHUP also end up here as ready; the caller's next call on the socket
        // brings out the actual error.
        if (n > 0) return kNetOk;
        if (n == 0) return kNetTimeout;
        if (errno != EINTR) return kNetError;
    }
}

// The deadline is a time on NetNowMs's clock, not a duration, so several waits can share one
// limit.
NetResult NetWaitUntil(int fd, int forWrite, int64_t deadlineMs, int wakeFd) {
    return WaitFor(fd, forWrite ? POLLOUT : POLLIN, deadlineMs, wakeFd);
}

// Returns 1 on success, with the read end in fds[0], to be passed as wakeFd, and the write end in
// fds[1], for NetWakeSignal.
int NetWakeOpen(int fds[2]) { return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

void NetWakeSignal(int writeFd) {
    if (writeFd < 0) return;
    char one = 1;
    // Never read: the pipe stays readable. A full pipe is readable too, so a failed write is fine.
    ssize_t n = write(writeFd, &one, 1);
    (void)n;
}

// The -1 left in both places makes a later NetWakeSignal or a second close do nothing, instead of
// touching a descriptor number that has since been reused.
void NetWakeClose(int fds[2]) {
    NetClose(fds[0]);
    NetClose(fds[1]);
    fds[0] = fds[1] = -1;
}

static int NewSocket(int family) {
    return socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
}

int NetConnectAddress(const NetAddress* address, int timeoutMs, int wakeFd, NetResult* result) {
    int fd = NewSocket(address->storage.ss_family);
    if (fd < 0) {
        *result = kNetError;
        return -1;
    }
    int one = 1;
    // Turns off Nagle's algorithm, so small writes go out without waiting for earlier data to be
    // acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, (const sockaddr*)&address->storage, address->length) == 0) {
        *result = kNetOk;
        return fd;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on and its
    // end is awaited below.
    if (errno != EINPROGRESS) {
        close(fd);
        *result = kNetError;
        return -1;
    }
    NetResult ready = WaitFor(fd, POLLOUT, NetNowMs() + timeoutMs, wakeFd);
    int err = 0;
    socklen_t len = sizeof err;
    // A socket turns writable when the connect fails as well, so only a zero SO_ERROR proves the
    // connection.
    if (ready == kNetOk && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        *result = kNetOk;
        return fd;
    }
    // A time-out or wake is passed on as it is; a socket that was ready but not connected becomes
    // kNetError.
    close(fd);
    *result = ready == kNetOk ? kNetError : ready;
    return -1;
}

int NetConnectHost(const char* host, unsigned port, int timeoutMs, int wakeFd, NetResult* result,
                   int* resolved) {
    std::string name = host;
    // An IPv6 literal may come in brackets, which getaddrinfo does not accept: "[::1]" is looked
    // up as "::1".
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    char service[16];
    snprintf(service, sizeof service, "%u", port);
    struct addrinfo* list = NULL;
    int rc = getaddrinfo(name.c_str(), service, &hints, &list);
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY || rc == EAI_NODATA) {
        // AI_ADDRCONFIG hides ::1 on a machine whose only IPv6 address is loopback.
        hints.ai_flags = AI_NUMERICSERV;
        rc = getaddrinfo(name.c_str(), service, &hints, &list);
    }
    // *resolved lets the caller tell a failed lookup from a host that was found but could not be
    // reached, since both give kNetError.
    if (rc != 0 || !list) {
        *resolved = 0;
        *result = kNetError;
        return -1;
    }
    *resolved = 1;
    *result = kNetError;
    int fd = -1;
    // Addresses are tried in getaddrinfo's order until one connects. Each gets the full timeoutMs,
    // so two silent addresses at 10000 ms take about 20 seconds. A wake stops the loop, and
    // otherwise *result holds the outcome of the last attempt.
    for (struct addrinfo* ai = list; ai && fd < 0 && *result != kNetWoken; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        NetAddress a;
        memset(&a, 0, sizeof a);
        memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        fd = NetConnectAddress(&a, timeoutMs, wakeFd, result);
    }
    freeaddrinfo(list);
    return fd;
}

NetResult NetSendAll(int fd, const char* data, size_t length, int timeoutMs, int wakeFd) {
    // One deadline covers the whole buffer; progress does not extend it.
    int64_t deadline = NetNowMs() + timeoutMs;
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, where SIGPIPE would by
        // default end the process.
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            length -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The socket's send buffer is full. Only here is the wake descriptor looked at, and a
        // failure does not tell how much was already sent.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            NetResult ready = WaitFor(fd, POLLOUT, deadline, wakeFd);
            if (ready != kNetOk) return ready;
            continue;
        }
        return (n < 0 && (errno == EPIPE || errno == ECONNRESET)) ? kNetClosed : kNetError;
    }
    return kNetOk;
}

// One successful read ends the call, so *got may be less than capacity. kNetOk with *got 0 is the
// peer's orderly end of stream, while kNetClosed means a reset.
NetResult NetReceive(int fd, char* buffer, size_t capacity, int timeoutMs, int wakeFd, size_t* got) {
    int64_t deadline = NetNowMs() + timeoutMs;
    *got = 0;
    for (;;) {
        // A wake that already fired ends the call before it reads, even with bytes waiting.
        if (wakeFd >= 0 && WaitFor(wakeFd, POLLIN, 0, -1) == kNetOk) return kNetWoken;
        ssize_t n = recv(fd, buffer, capacity, 0);
        if (n >= 0) {
            *got = (size_t)n;
            return kNetOk;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            NetResult ready = WaitFor(fd, POLLIN, deadline, wakeFd);
            if (ready != kNetOk) return ready;
            continue;
        }
        return errno == ECONNRESET ? kNetClosed : kNetError;
    }
}

NetResult NetWaitReadable(int a, int b, int timeoutMs, int wakeFd, int* readyA, int* readyB) {
    int64_t deadline = NetNowMs() + timeoutMs;
    *readyA = *readyB = 0;
    for (;;) {
        int64_t left = deadline - NetNowMs();
        if (left < 0) left = 0;
        // poll skips negative descriptors and leaves their revents 0, so any of the three may be
        // -1 without shifting the others' places.
        struct pollfd p[3] = {{wakeFd, POLLIN, 0}, {a, POLLIN, 0}, {b, POLLIN, 0}};
        int n = poll(p, 3, (int)left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kNetError;
        if (n == 0) return kNetTimeout;
        if (p[0].revents) return kNetWoken;
        // POLLHUP and POLLERR count as readable: the read that follows tells what happened.
        *readyA = a >= 0 && p[1].revents != 0;
        *readyB = b >= 0 && p[2].revents != 0;
        return kNetOk;
    }
}

int NetListen(const NetAddress* local, unsigned* port) {
    NetAddress a = *local;
    // Only the host part of `local` is used: port 0 lets the system pick a free one, which is read
    // back from the bound socket below.
    NetSetPort(&a, 0);
    int fd = NewSocket(a.storage.ss_family);
    if (fd < 0) return -1;
    if (bind(fd, (const sockaddr*)&a.storage, a.length) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    NetAddress bound;
    if (!NetLocalAddress(fd, &bound)) {
        close(fd);
        return -1;
    }
    *port = NetPort(&bound);
    return fd;
}

// Does not wait: the listening socket is non-blocking, so an empty queue gives kNetTimeout at
// once. Connections from other hosts are closed and the next one in the queue is tried.
int NetAcceptFrom(int listenFd, const NetAddress* peer, NetResult* result) {
    for (;;) {
        NetAddress from;
        from.length = sizeof from.storage;
        int fd = accept4(listenFd, (sockaddr*)&from.storage, &from.length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (NetSameHost(&from, peer)) {
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                *result = kNetOk;
                return fd;
            }
            close(fd);  // someone else's connection: not our server's data
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        *result = errno == EAGAIN || errno == EWOULDBLOCK ? kNetTimeout : kNetError;
        return -1;
    }
}

int NetLocalAddress(int fd, NetAddress* out) {
    memset(out, 0, sizeof *out);
    // The length goes in as the room available and comes back as the size of the address written.
    out->length = sizeof out->storage;
    return getsockname(fd, (sockaddr*)&out->storage, &out->length) == 0;
}

int NetPeerAddress(int fd, NetAddress* out) {
    memset(out, 0, sizeof *out);
    out->length = sizeof out->storage;
    return getpeername(fd, (sockaddr*)&out->storage, &out->length) == 0;
}

// The host part as 16 bytes of IPv6, IPv4 mapped into it.
static int HostBytes(const NetAddress* a, unsigned char out[16]) {
    if (a->storage.ss_family == AF_INET) {
        const sockaddr_in* v4 = (const sockaddr_in*)&a->storage;
        // IPv4 becomes ten zero bytes, two of 0xff, then its four bytes. An IPv6 socket reports an
        // IPv4 peer in this same form, so both spellings of one host compare equal.
        memset(out, 0, 10);
        out[10] = out[11] = 0xff;
        memcpy(out + 12, &v4->sin_addr, 4);
        return 1;
    }
    if (a->storage.ss_family == AF_INET6) {
        memcpy(out, &((const sockaddr_in6*)&a->storage)->sin6_addr, 16);
        return 1;
    }
    return 0;
}

// Ports are left out of the comparison. An address of any other family matches nothing, not even
// itself.
int NetSameHost(const NetAddress* a, const NetAddress* b) {
    unsigned char x[16], y[16];
    return HostBytes(a, x) && HostBytes(b, y) && memcmp(x, y, 16) == 0;
}

// Returns 0 when `size` is too small for the text.
int NetHostText(const NetAddress* a, char* out, size_t size) {
    const void* src = a->storage.ss_family == AF_INET
                          ? (const void*)&((const sockaddr_in*)&a->storage)->sin_addr
                          : (const void*)&((const sockaddr_in6*)&a->storage)->sin6_addr;
    return inet_ntop(a->storage.ss_family, src, out, (socklen_t)size) != NULL;
}

unsigned NetPort(const NetAddress* a) {
    if (a->storage.ss_family == AF_INET) return ntohs(((const sockaddr_in*)&a->storage)->sin_port);
    return ntohs(((const sockaddr_in6*)&a->storage)->sin6_port);
}

void NetSetPort(NetAddress* a, unsigned port) {
    if (a->storage.ss_family == AF_INET)
        ((sockaddr_in*)&a->storage)->sin_port = htons((uint16_t)port);
    else
        ((sockaddr_in6*)&a->storage)->sin6_port = htons((uint16_t)port);
}

// An IPv4 address mapped into IPv6 counts as IPv4 here, whatever the family of its socket.
int NetIsIPv6(const NetAddress* a) {
    if (a->storage.ss_family != AF_INET6) return 0;
    return !IN6_IS_ADDR_V4MAPPED(&((const sockaddr_in6*)&a->storage)->sin6_addr);
}

void NetClose(int fd) {
    if (fd >= 0) close(fd);
}
