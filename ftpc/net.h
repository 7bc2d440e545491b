// Sockets for the FTP client: every operation bounded by a time-out, none able to raise SIGPIPE.
#ifndef KELVOR_FTPC_NET_H
#define KELVOR_FTPC_NET_H

#include <stddef.h>
#include <sys/socket.h>

// How a socket operation ended.
enum NetResult { kNetOk = 0, kNetTimeout, kNetClosed, kNetError };

struct NetAddress {
    sockaddr_storage storage;
    socklen_t length;
};

// Resolves `host` (a name or an IPv4/IPv6 literal, brackets allowed) and connects to the first
// address that answers within `timeoutMs` each. Returns the socket or -1 with *result set
// (kNetError for a name that does not resolve: *resolved is then 0).
int NetConnectHost(const char* host, unsigned port, int timeoutMs, NetResult* result,
                   int* resolved);
// Connects to one address; the socket or -1.
int NetConnectAddress(const NetAddress* address, int timeoutMs, NetResult* result);

NetResult NetSendAll(int fd, const char* data, size_t length, int timeoutMs);
// Waits up to `timeoutMs` for data; *got receives the byte count (0 means end of stream).
NetResult NetReceive(int fd, char* buffer, size_t capacity, int timeoutMs, size_t* got);

// A listening socket on `local`'s address with a port of the system's choice; -1 on failure.
int NetListen(const NetAddress* local, unsigned* port);
// Accepts a connection whose peer has `peer`'s host address, turning away any other, until
// `timeoutMs` have passed. The socket or -1.
int NetAcceptFrom(int listenFd, const NetAddress* peer, int timeoutMs, NetResult* result);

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
