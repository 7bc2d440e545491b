// OpenSSL over our non-blocking sockets: every call retried after a poll for what it wants, so
// that time-outs and the wake descriptor bound the handshake and each read and write alike.
#include "ftpc/tls.h"

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

struct TlsConfig {
    SSL_CTX* ctx;
    int insecure;
    // The system's authorities are read at the first handshake (reading them takes tens of
    // milliseconds, and most sessions of a plain server never need them).
    mutable std::once_flag systemStore;
};

struct TlsStream {
    SSL* ssl;
    int fd;
    int peerClosed;     // a read found the end of the peer's TCP stream
    int closedUnsaid;   // the stream ended there without the peer's close_notify
};

static int BioFd(BIO* bio) { return ((TlsStream*)BIO_get_data(bio))->fd; }

// The socket BIO writes with write(), which raises SIGPIPE on a closed peer: ours sends with
// MSG_NOSIGNAL, as net.cpp does.
static int BioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t n = send(BioFd(bio), data, (size_t)length, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return (int)n;
}

static int BioRead(BIO* bio, char* buffer, int capacity) {
    BIO_clear_retry_flags(bio);
    ssize_t n = recv(BioFd(bio), buffer, (size_t)capacity, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    if (n == 0 && capacity > 0) ((TlsStream*)BIO_get_data(bio))->peerClosed = 1;
    return (int)n;
}

static long BioControl(BIO* bio, int command, long number, void* pointer) {
    (void)bio, (void)number, (void)pointer;
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

static int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

static BIO_METHOD* SocketMethod(void) {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kelvor socket");
        if (m) {
            BIO_meth_set_write(m, BioWrite);
            BIO_meth_set_read(m, BioRead);
            BIO_meth_set_ctrl(m, BioControl);
            BIO_meth_set_create(m, BioCreate);
        }
        return m;
    }();
    return method;
}

TlsConfig* TlsConfigNew(const char* caFile, int insecure, std::string* error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx || !SocketMethod()) {
        SSL_CTX_free(ctx);
        *error = "OpenSSL could not be set up";
        return NULL;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (caFile && SSL_CTX_load_verify_locations(ctx, caFile, NULL) != 1) {
        SSL_CTX_free(ctx);
        ERR_clear_error();
        *error = std::string("cannot read certificates (PEM) from \"") + caFile + "\"";
        return NULL;
    }
    SSL_CTX_set_verify(ctx, insecure ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, NULL);
    TlsConfig* config = new TlsConfig;
    config->ctx = ctx;
    config->insecure = insecure;
    return config;
}

void TlsConfigFree(TlsConfig* config) {
    if (!config) return;
    SSL_CTX_free(config->ctx);
    delete config;
}

int TlsConfigInsecure(const TlsConfig* config) { return config->insecure; }

// After an SSL call returned `rc`: waits for what it wants and returns kNetOk to call again, or
// says how the stream ended. *eof: the peer's close_notify.
static NetResult Continue(TlsStream* t, int rc, int64_t deadline, int wakeFd, int* eof) {
    int error = SSL_get_error(t->ssl, rc);
    switch (error) {
    case SSL_ERROR_WANT_READ: return NetWaitUntil(t->fd, 0, deadline, wakeFd);
    case SSL_ERROR_WANT_WRITE: return NetWaitUntil(t->fd, 1, deadline, wakeFd);
    case SSL_ERROR_ZERO_RETURN:
        *eof = 1;
        return kNetClosed;
    case SSL_ERROR_SYSCALL:  // reset, or closed without close_notify
        t->closedUnsaid = t->peerClosed;
        return kNetClosed;
    default:
        // OpenSSL 3 tells a close without close_notify this way too.
        if (ERR_GET_REASON(ERR_peek_error()) != SSL_R_UNEXPECTED_EOF_WHILE_READING) return kNetError;
        t->closedUnsaid = t->peerClosed;
        return kNetClosed;
    }
}

static TlsFailure FailureOf(long verify) {
    switch (verify) {
    case X509_V_OK: return kTlsFailHandshake;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return kTlsFailUnknownIssuer;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return kTlsFailNameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED: return kTlsFailExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return kTlsFailNotYetValid;
    default: return kTlsFailCertificate;
    }
}

// The name or address the certificate must hold.
static int ExpectPeer(SSL* ssl, const char* host) {
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    unsigned char address[16];
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (inet_pton(AF_INET, name.c_str(), address) == 1 ||
        inet_pton(AF_INET6, name.c_str(), address) == 1)
        return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // SNI for names only: RFC 6066 leaves literal addresses out.
    return X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0) &&
           SSL_set_tlsext_host_name(ssl, name.c_str());
}

TlsStream* TlsBegin(const TlsConfig* config, int fd, const char* host, const TlsStream* resume,
                    std::string* detail) {
    detail->clear();
    ERR_clear_error();
    std::call_once(config->systemStore, [config] {
        SSL_CTX_set_default_verify_paths(config->ctx);
        ERR_clear_error();  // a system without a store still has --tls-ca
    });
    SSL* ssl = SSL_new(config->ctx);
    BIO* bio = ssl ? BIO_new(SocketMethod()) : NULL;
    if (!bio) {
        SSL_free(ssl);
        *detail = "OpenSSL could not be set up";
        return NULL;
    }
    TlsStream* t = new TlsStream;
    t->ssl = ssl;
    t->fd = fd;
    t->peerClosed = t->closedUnsaid = 0;
    BIO_set_data(bio, t);
    SSL_set_bio(ssl, bio, bio);
    if (!config->insecure && !ExpectPeer(ssl, host)) {
        *detail = "the host name cannot be checked";
        TlsClose(t);
        return NULL;
    }
    if (resume) {
        SSL_SESSION* session = SSL_get1_session(resume->ssl);
        if (session) SSL_set_session(ssl, session);
        SSL_SESSION_free(session);
    }
    SSL_connect(ssl);  // the ClientHello, as far as the socket takes it; TlsHandshake goes on
    ERR_clear_error();
    return t;
}

NetResult TlsHandshake(TlsStream* t, int timeoutMs, int wakeFd, TlsFailure* failure,
                       std::string* detail) {
    *failure = kTlsFailHandshake;
    detail->clear();
    int64_t deadline = NetNowMs() + timeoutMs;
    for (;;) {
        ERR_clear_error();
        int rc = SSL_connect(t->ssl);
        if (rc == 1) {
            *failure = kTlsFailNone;
            return kNetOk;
        }
        int eof = 0;
        NetResult r = Continue(t, rc, deadline, wakeFd, &eof);
        if (r == kNetOk) continue;
        long verify = SSL_get_verify_result(t->ssl);
        if (verify != X509_V_OK) {
            *failure = FailureOf(verify);
            *detail = X509_verify_cert_error_string(verify);
        } else if (r == kNetError) {
            char text[256];
            ERR_error_string_n(ERR_peek_error(), text, sizeof text);
            *detail = text;
        }
        return r == kNetOk ? kNetError : r;
    }
}

TlsStream* TlsConnect(const TlsConfig* config, int fd, const char* host, const TlsStream* resume,
                      int timeoutMs, int wakeFd, NetResult* result, TlsFailure* failure,
                      std::string* detail) {
    *failure = kTlsFailHandshake;
    *result = kNetError;
    TlsStream* t = TlsBegin(config, fd, host, resume, detail);
    if (!t) return NULL;
    *result = TlsHandshake(t, timeoutMs, wakeFd, failure, detail);
    if (*result == kNetOk) return t;
    TlsClose(t);
    return NULL;
}

void TlsClose(TlsStream* tls) {
    if (!tls) return;
    ERR_clear_error();
    // Non-blocking: close_notify goes out if the socket takes it; nothing after a handshake
    // that did not finish.
    if (SSL_is_init_finished(tls->ssl)) SSL_shutdown(tls->ssl);
    ERR_clear_error();
    SSL_free(tls->ssl);
    delete tls;
}

std::string TlsDescription(const TlsStream* tls) {
    std::string text = SSL_get_version(tls->ssl);
    text += ' ';
    text += SSL_get_cipher_name(tls->ssl);
    if (SSL_session_reused(tls->ssl)) text += ", session resumed";
    return text;
}

int TlsResumed(const TlsStream* tls) { return SSL_session_reused(tls->ssl); }

int TlsClosedUnsaid(const TlsStream* tls) { return tls->closedUnsaid; }

NetResult TlsSendAll(TlsStream* tls, const char* data, size_t length, int timeoutMs, int wakeFd) {
    int64_t deadline = NetNowMs() + timeoutMs;
    while (length > 0) {
        ERR_clear_error();
        size_t written = 0;
        int rc = SSL_write_ex(tls->ssl, data, length, &written);
        if (rc == 1) {
            data += written;
            length -= written;
            continue;
        }
        int eof = 0;
        NetResult r = Continue(tls, rc, deadline, wakeFd, &eof);
        if (r != kNetOk) return r;
    }
    return kNetOk;
}

NetResult TlsReceive(TlsStream* tls, char* buffer, size_t capacity, int timeoutMs, int wakeFd,
                     size_t* got) {
    int64_t deadline = NetNowMs() + timeoutMs;
    *got = 0;
    for (;;) {
        // A wake that already fired ends the call before it reads, as NetReceive does.
        if (wakeFd >= 0 && NetWaitUntil(wakeFd, 0, 0, -1) == kNetOk) return kNetWoken;
        ERR_clear_error();
        size_t n = 0;
        int rc = SSL_read_ex(tls->ssl, buffer + *got, capacity - *got, &n);
        if (rc == 1) {
            *got += n;
            // What is left of the record, so that nothing hides from the next poll.
            if (*got < capacity && SSL_pending(tls->ssl) > 0) continue;
            return kNetOk;
        }
        if (*got) return kNetOk;
        int eof = 0;
        NetResult r = Continue(tls, rc, deadline, wakeFd, &eof);
        if (eof) return kNetOk;  // *got 0: the end
        if (r != kNetOk) return r;
    }
}

NetResult StreamSendAll(int fd, TlsStream* tls, const char* data, size_t length, int timeoutMs,
                        int wakeFd) {
    return tls ? TlsSendAll(tls, data, length, timeoutMs, wakeFd)
               : NetSendAll(fd, data, length, timeoutMs, wakeFd);
}

NetResult StreamReceive(int fd, TlsStream* tls, char* buffer, size_t capacity, int timeoutMs,
                        int wakeFd, size_t* got) {
    return tls ? TlsReceive(tls, buffer, capacity, timeoutMs, wakeFd, got)
               : NetReceive(fd, buffer, capacity, timeoutMs, wakeFd, got);
}
