// TLS over the client's sockets (OpenSSL): the handshake as the client, then bytes sent and
// received with net.h's bounds, each wait also ended by the wake descriptor. TLS 1.2 or newer;
// the server's certificate checked against the system's store (and an optional PEM bundle), and
// its name or IP address against the certificate's subjectAltName.
#ifndef KELVOR_FTPC_TLS_H
#define KELVOR_FTPC_TLS_H

#include <stddef.h>

#include <string>

#include "ftpc/net.h"

// Trust settings, shared by every connection (thread-safe once made).
struct TlsConfig;
// TLS on one connected socket. The socket stays the caller's to close.
struct TlsStream;

// Why a handshake failed.
enum TlsFailure {
    kTlsFailNone = 0,
    kTlsFailHandshake,      // no TLS 1.2+ agreed, or the peer broke off
    kTlsFailUnknownIssuer,  // the chain leads to no trusted authority
    kTlsFailNameMismatch,   // the certificate names neither the host nor its address
    kTlsFailExpired,
    kTlsFailNotYetValid,
    kTlsFailCertificate,    // any other reason the certificate was refused
};

// The system's trusted authorities, plus those of `caFile` (PEM, NULL for none). `insecure`:
// no certificate or name check at all. NULL with *error set when caFile cannot be read.
TlsConfig* TlsConfigNew(const char* caFile, int insecure, std::string* error);
void TlsConfigFree(TlsConfig* config);
int TlsConfigInsecure(const TlsConfig* config);

// The client's handshake on `fd` within `timeoutMs`; `host` (a name or an IP literal, brackets
// allowed) is what the certificate must name. `resume`: a stream whose session this one resumes
// (a data connection resuming its control connection's), or NULL. NULL on failure, with
// *result (kNetTimeout, kNetWoken, kNetClosed, kNetError), *failure and *detail (OpenSSL's words).
TlsStream* TlsConnect(const TlsConfig* config, int fd, const char* host, const TlsStream* resume,
                      int timeoutMs, int wakeFd, NetResult* result, TlsFailure* failure,
                      std::string* detail);
// TlsConnect in two steps, so that the ClientHello can go out before the peer is known to be
// listening (a data connection's, with the listing command): TlsBegin sends it without
// waiting (NULL with *detail when OpenSSL cannot be set up), TlsHandshake completes it, kNetOk
// or as TlsConnect fails (the stream then only good for TlsClose).
TlsStream* TlsBegin(const TlsConfig* config, int fd, const char* host, const TlsStream* resume,
                    std::string* detail);
NetResult TlsHandshake(TlsStream* tls, int timeoutMs, int wakeFd, TlsFailure* failure,
                       std::string* detail);
// Sends close_notify without waiting for the peer's, then frees the stream.
void TlsClose(TlsStream* tls);

// "TLSv1.3 TLS_AES_256_GCM_SHA384, resumed", for traces.
std::string TlsDescription(const TlsStream* tls);
int TlsResumed(const TlsStream* tls);

// As NetSendAll and NetReceive. A read returns whatever decrypted bytes are waiting, up to
// `capacity`: with a capacity of kTlsRecordMax or more nothing stays behind in the TLS layer,
// so that a poll on the socket still tells when more is there. A peer's close_notify is the end
// of the stream (*got 0); a close without it is kNetClosed, as a reset is (TlsClosedUnsaid tells
// the two apart), so that data cut short never passes for whole unasked.
NetResult TlsSendAll(TlsStream* tls, const char* data, size_t length, int timeoutMs, int wakeFd);
NetResult TlsReceive(TlsStream* tls, char* buffer, size_t capacity, int timeoutMs, int wakeFd,
                     size_t* got);
// 1 once a read failed (kNetClosed) because the peer closed its TCP stream without a
// close_notify before: a close, not a reset. Whether that ends the data whole, only the
// protocol above can tell.
int TlsClosedUnsaid(const TlsStream* tls);
constexpr size_t kTlsRecordMax = 16384;

// Through `tls` when it is set, else plain on `fd`.
NetResult StreamSendAll(int fd, TlsStream* tls, const char* data, size_t length, int timeoutMs,
                        int wakeFd);
NetResult StreamReceive(int fd, TlsStream* tls, char* buffer, size_t capacity, int timeoutMs,
                        int wakeFd, size_t* got);

#endif
