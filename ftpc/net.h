// Sockets for the FTP client: every operation bounded by a time-out, none able to raise SIGPIPE,
// and every wait also ended at once by a wake descriptor (NetWake), so that another thread can
// stop a call blocked on a socket.
#ifndef KELVOR_FTPC_NET_H
#define KELVOR_FTPC_NET_H

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

// How a socket operation ended. kNetWoken: the wake descriptor fired.
enum NetResult { kNetOk = 0, kNetTimeout, kNetClosed, kNetError, kNetWoken };

struct NetAddress {
    sockaddr_storage storage;
    socklen_t length;
};

// A wake pipe: fds[0] is watched by every wait given it (pass -1 for none), NetWakeSignal makes
// it readable for good, so that this wait and every later one ends at once.
int NetWakeOpen(int fds[2]);
void NetWakeSignal(int writeFd);
void NetWakeClose(int fds[2]);

// Resolves `host` (a name or an IPv4/IPv6 literal, brackets allowed) and connects to the first
// address that answers within `timeoutMs` each. Returns the socket or -1 with *result set
// (kNetError for a name that does not resolve: *resolved is then 0). The name resolution itself
// cannot be woken.
int NetConnectHost(const char* host, unsigned port, int timeoutMs, int wakeFd, NetResult* result,
                   int* resolved);
// Connects to one address; the socket or -1.
int NetConnectAddress(const NetAddress* address, int timeoutMs, int wakeFd, NetResult* result);

// The monotonic clock in milliseconds, and a wait for `fd` to be readable (else writable) until
// `deadlineMs` on that clock, also ended by the wake descriptor.
int64_t NetNowMs(void);
NetResult NetWaitUntil(int fd, int forWrite, int64_t deadlineMs, int wakeFd);

NetResult NetSendAll(int fd, const char* data, size_t length, int timeoutMs, int wakeFd);
// Waits up to `timeoutMs` (0: not at all) for data; *got receives the byte count (0 means end of
// stream).
NetResult NetReceive(int fd, char* buffer, size_t capacity, int timeoutMs, int wakeFd, size_t* got);

// Waits up to `timeoutMs` until `a` or `b` (either may be -1) has something to read, or its peer
// closed or reset it: kNetOk with *readyA / *readyB set.
NetResult NetWaitReadable(int a, int b, int timeoutMs, int wakeFd, int* readyA, int* readyB);

// A listening socket on `local`'s address with a port of the system's choice; -1 on failure.
int NetListen(const NetAddress* local, unsigned* port);
// Accepts a connection whose peer has `peer`'s host address, turning away any other, if one is
// waiting now: the socket, or -1 with *result kNetTimeout (none yet) or kNetError.
int NetAcceptFrom(int listenFd, const NetAddress* peer, NetResult* result);

int NetLocalAddress(int fd, NetAddress* out);
int NetPeerAddress(int fd, NetAddress* out);
// 1 when both name the same host (an IPv4-mapped IPv6 address equals its IPv4 address).
int NetSameHost(const NetAddress* a, const NetAddress* b);
// The numeric host text (no brackets) and the port.
int NetHostText(const NetAddress* a, char* out, size_t size);
unsigned NetPort(const NetAddress* a);
void NetSetPort(NetAddress* a, unsigned port);
int NetIsIPv6(const NetAddress* a);

void NetClose(int fd);

#endif
