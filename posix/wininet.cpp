// WinINet's FTP calls for POSIX, over our own client (ftpc/): handle checks, the
// one-enumeration rule, the client's results as WinINet's error codes, and its entries as
// WIN32_FIND_DATAA records. The one place where the two meet.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <string>

#include "ftpc/ftp_limits.h"
#include "ftpc/ftp_listing.h"
#include "ftpc/ftp_session.h"
#include "posix/ftp_stats.h"
#include "posix/handles.h"
#include "posix/win32.h"

// Longest name handed out: cFileName's size less the terminator. A longer one comes as a
// problem record.
const size_t kFindNameMax = sizeof(((WIN32_FIND_DATAA*)0)->cFileName) - 1;

static DWORD ErrorOf(FtpResult result) {
    switch (result) {
    case kFtpOk: return ERROR_SUCCESS;
    case kFtpNameNotResolved: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case kFtpCannotConnect: return ERROR_INTERNET_CANNOT_CONNECT;
    case kFtpTimeout: return ERROR_INTERNET_TIMEOUT;
    case kFtpLoginFailed: return ERROR_INTERNET_LOGIN_FAILURE;
    case kFtpRefused: return ERROR_INTERNET_EXTENDED_ERROR;
    case kFtpConnectionReset: return ERROR_INTERNET_CONNECTION_RESET;
    case kFtpConnectionLost: return ERROR_INTERNET_CONNECTION_ABORTED;
    case kFtpInvalidParameter: return ERROR_INVALID_PARAMETER;
    case kFtpNoMemory: return ERROR_NOT_ENOUGH_MEMORY;
    case kFtpAborted: return ERROR_INTERNET_OPERATION_CANCELLED;
    case kFtpTlsUnavailable: return ERROR_INTERNET_EXTENDED_ERROR;  // the refusal's words
    case kFtpTlsFailed: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    }
    return ERROR_INTERNET_EXTENDED_ERROR;
}

// TRUE for kFtpOk; otherwise FALSE with the result's error code as the last error.
static BOOL Succeeded(FtpResult result) {
    if (result == kFtpOk) return TRUE;
    SetLastError(ErrorOf(result));
    return FALSE;
}

// The server's last reply on a failed call, per thread as WinINet keeps it, for
// InternetGetLastResponseInfoA.
static thread_local std::string t_lastResponse;

// Succeeded() that also keeps the session's last reply when the call failed.
static BOOL SucceededOn(const FtpSession* s, FtpResult result) {
    if (result != kFtpOk) {
        try {
            t_lastResponse = FtpLastReplyText(s);
        } catch (const std::bad_alloc&) {
            t_lastResponse.clear();
        }
    }
    return Succeeded(result);
}

// TLS as SetFtpTls last set it. The configuration lives as long as the process: connections
// opened under an earlier one may still use it.
static std::mutex g_tlsLock;
static int g_tlsMode = kPlatformTlsAuto;
static const TlsConfig* g_tlsConfig = NULL;  // made on first need when SetFtpTls was not called
static int g_tlsFailure = kPlatformTlsNoFailure;
static std::string g_tlsDetail;

int SetFtpTls(int mode, const char* caFile, int insecure, std::string* error) {
    TlsConfig* config = NULL;
    if (mode != kPlatformTlsNever && !(config = TlsConfigNew(caFile, insecure, error))) return 0;
    std::lock_guard<std::mutex> guard(g_tlsLock);
    g_tlsMode = mode;
    if (config) g_tlsConfig = config;
    return 1;
}

int LastFtpTlsFailure(std::string* detail) {
    std::lock_guard<std::mutex> guard(g_tlsLock);
    *detail = g_tlsDetail;
    return g_tlsFailure;
}

static int FailureReason(TlsFailure failure) {
    switch (failure) {
    case kTlsFailNone:
    case kTlsFailHandshake: return kPlatformTlsHandshake;
    case kTlsFailUnknownIssuer: return kPlatformTlsUnknownIssuer;
    case kTlsFailNameMismatch: return kPlatformTlsNameMismatch;
    case kTlsFailExpired: return kPlatformTlsExpired;
    case kTlsFailNotYetValid: return kPlatformTlsNotYetValid;
    case kTlsFailCertificate: return kPlatformTlsCertificate;
    }
    return kPlatformTlsHandshake;
}

// A connection that failed for TLS: its reason kept for LastFtpTlsFailure, and the last error
// WinINet gives a certificate it refuses.
static void NoteTlsFailure(const FtpSession* s, FtpResult result) {
    if (result != kFtpTlsFailed && result != kFtpTlsUnavailable) return;
    int reason = result == kFtpTlsUnavailable ? kPlatformTlsNotOffered : FailureReason(s->tlsFailure);
    {
        std::lock_guard<std::mutex> guard(g_tlsLock);
        g_tlsFailure = reason;
        g_tlsDetail = result == kFtpTlsUnavailable ? FtpLastReplyText(s) : s->tlsDetail;
    }
    switch (reason) {
    case kPlatformTlsUnknownIssuer: SetLastError(ERROR_INTERNET_INVALID_CA); break;
    case kPlatformTlsNameMismatch: SetLastError(ERROR_INTERNET_SEC_CERT_CN_INVALID); break;
    case kPlatformTlsExpired:
    case kPlatformTlsNotYetValid: SetLastError(ERROR_INTERNET_SEC_CERT_DATE_INVALID); break;
    case kPlatformTlsCertificate: SetLastError(ERROR_INTERNET_SEC_CERT_ERRORS); break;
    default: break;
    }
}

// The session's TLS mode and trust settings; 0 when the default settings cannot be made.
static int TlsOptions(FtpOptions* o) {
    static const int kModes[] = {kFtpTlsAuto, kFtpTlsRequire, kFtpTlsNever, kFtpTlsImplicit};
    std::lock_guard<std::mutex> guard(g_tlsLock);
    o->tls = kModes[g_tlsMode];
    if (o->tls != kFtpTlsNever && !g_tlsConfig) {
        std::string error;
        g_tlsConfig = TlsConfigNew(NULL, 0, &error);
        if (!g_tlsConfig) return 0;
    }
    o->tlsConfig = g_tlsConfig;
    return 1;
}

// Our milliseconds of time-out for `name`, else `fallback`.
static int TimeoutFromEnvironment(const char* name, int fallback) {
    const char* text = getenv(name);
    if (!text || !*text) return fallback;
    char* end;
    long value = strtol(text, &end, 10);
    if (*end || value < 1 || value > kTimeoutMsMax) return fallback;
    return (int)value;
}

// The session's options, from InternetConnectA's flags and the environment (win32.h).
static FtpOptions OptionsFor(DWORD flags) {
    FtpOptions o;
    o.passive = (flags & INTERNET_FLAG_PASSIVE) != 0;
    o.connectTimeoutMs =
        TimeoutFromEnvironment("KELVOR_FTP_CONNECT_TIMEOUT_MS", kConnectTimeoutMsDefault);
    o.replyTimeoutMs = TimeoutFromEnvironment("KELVOR_FTP_TIMEOUT_MS", kReplyTimeoutMsDefault);
    const char* trace = getenv("KELVOR_FTP_TRACE");
    o.trace = trace && *trace && strcmp(trace, "0") != 0;
    return o;
}

struct InternetHandle {
    HandleHeader header;
};

struct ConnectionHandle {
    HandleHeader header;
    std::mutex lock;  // one call at a time on the control connection
    std::atomic<int> calls{0};  // calls in progress, for a close from another thread
    std::atomic<int> closed{0};  // the handle was closed: a call getting in now aborts at once
    FtpSession session;
    int findOpen = 0;  // guarded by `lock`
};

struct FindHandle {
    HandleHeader header;
    ConnectionHandle* connection;
    FtpListing listing;
    size_t next = 0;
};

static void DestroyInternet(HandleHeader* h) { delete (InternetHandle*)h; }

// A close while another thread's call waits on the server wakes that call; a plain close
// leaves the connection alone so that it still says QUIT. `closed` and `calls` are set and read
// in opposite orders here and in AcquireConnection, so a call that got its reference just as
// the handle closed is aborted by one side or the other.
static void AbortConnection(HandleHeader* h) {
    ConnectionHandle* c = (ConnectionHandle*)h;
    c->closed.store(1);
    if (c->calls.load() > 0) FtpSessionAbort(&c->session);
}

static void DestroyConnection(HandleHeader* h) {
    ConnectionHandle* c = (ConnectionHandle*)h;
    FtpSessionClose(&c->session);
    delete c;
}

static void DestroyFind(HandleHeader* h) {
    FindHandle* f = (FindHandle*)h;
    {
        std::lock_guard<std::mutex> guard(f->connection->lock);
        f->connection->findOpen = 0;
    }
    delete f;
}

static ConnectionHandle* AcquireConnection(HINTERNET h) {
    ConnectionHandle* c = (ConnectionHandle*)HandleAcquire(h, kHandleFtpConnection,
                                                           ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    if (c) {
        c->calls++;
        if (c->closed.load()) FtpSessionAbort(&c->session);
    }
    return c;
}

static void ReleaseConnection(ConnectionHandle* c) {
    c->calls--;
    HandleRelease(&c->header);
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR bypass, DWORD flags) {
    (void)agent, (void)accessType, (void)proxy, (void)bypass, (void)flags;
    InternetHandle* h = new (std::nothrow) InternetHandle();
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    h->header.destroy = DestroyInternet;
    HandleRegister(&h->header, kHandleInternet, NULL);
    return h;
}

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port, LPCSTR user,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context) {
    (void)context;
    if (service != INTERNET_SERVICE_FTP || !server || !*server) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    HandleHeader* parent = HandleAcquire(internet, kHandleInternet,
                                         ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    if (!parent) return NULL;
    // As WinINet: no user name means anonymous.
    if (!user || !*user) {
        user = "anonymous";
        if (!password || !*password) password = "anonymous@";
    }
    if (!password) password = "";
    ConnectionHandle* c = NULL;
    try {
        c = new ConnectionHandle();
        FtpOptions options = OptionsFor(flags);
        FtpResult r = TlsOptions(&options) ? kFtpOk : kFtpTlsFailed;
        if (r == kFtpOk)
            r = FtpSessionOpen(&c->session, server, port ? port : INTERNET_DEFAULT_FTP_PORT, user,
                               password, options);
        if (r != kFtpOk) {
            SucceededOn(&c->session, r);
            NoteTlsFailure(&c->session, r);
            delete c;  // the failed open left nothing open
            HandleRelease(parent);
            return NULL;
        }
    } catch (const std::bad_alloc&) {
        delete c;
        HandleRelease(parent);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    c->header.abort = AbortConnection;
    c->header.destroy = DestroyConnection;
    HandleRegister(&c->header, kHandleFtpConnection, parent);
    HandleRelease(parent);
    return c;
}

BOOL FtpGetCurrentDirectoryA(HINTERNET connection, LPSTR directory, LPDWORD length) {
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ConnectionHandle* c = AcquireConnection(connection);
    if (!c) return FALSE;
    BOOL ok = FALSE;
    try {
        std::lock_guard<std::mutex> guard(c->lock);
        std::string path;
        if (c->findOpen) {
            SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
        } else if (SucceededOn(&c->session, FtpPrintWorkingDirectory(&c->session, &path))) {
            // The answer is kept until the next CWD, so a retry with a bigger buffer is free.
            if (!directory || path.size() + 1 > *length) {
                *length = (DWORD)(path.size() + 1);
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
            } else {
                memcpy(directory, path.c_str(), path.size() + 1);
                *length = (DWORD)path.size();
                ok = TRUE;
            }
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    ReleaseConnection(c);
    return ok;
}

BOOL FtpSetCurrentDirectoryA(HINTERNET connection, LPCSTR directory) {
    if (!directory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ConnectionHandle* c = AcquireConnection(connection);
    if (!c) return FALSE;
    BOOL ok = FALSE;
    try {
        std::lock_guard<std::mutex> guard(c->lock);
        if (c->findOpen) {
            SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
        } else if (!*directory) {
            // CWD needs an argument (RFC 959) and servers differ on a bare one: an empty
            // directory text stays where it is, without asking the server.
            ok = TRUE;
        } else {
            ok = SucceededOn(&c->session, FtpChangeDirectory(&c->session, directory));
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    ReleaseConnection(c);
    return ok;
}

void HintNextDirectory(HINTERNET connection, const std::string& path) {
    ConnectionHandle* c = AcquireConnection(connection);
    if (!c) return;
    {
        std::lock_guard<std::mutex> guard(c->lock);
        FtpSessionHintNext(&c->session, path.c_str());
    }
    ReleaseConnection(c);
}

// A problem record (win32.h): the line in cFileName as far as it goes.
static void FillProblem(const FtpEntry& e, WIN32_FIND_DATAA* out) {
    out->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    out->dwReserved0 = kFindProblemMark;
    static_assert(kFtpProblemLine == kFindProblemLine && kFtpProblemSize == kFindProblemSize &&
                      kFtpProblemTime == kFindProblemTime && kFtpProblemName == kFindProblemName &&
                      kFtpProblemLong == kFindProblemLong && kFtpProblemCut == kFindProblemCut,
                  "the client's problem bits are the record's");
    DWORD bits = e.problem;
    size_t n = e.nameLength;
    const char* nul = (const char*)memchr(e.name, 0, n);
    if (nul) n = (size_t)(nul - e.name);
    if (n > kFindNameMax) n = kFindNameMax;
    if (n < e.nameLength) bits |= kFindProblemCut;
    out->dwReserved1 = bits;
    memcpy(out->cFileName, e.name, n);
    out->cFileName[n] = '\0';
}

static void FillFindData(const FindHandle* f, size_t index, WIN32_FIND_DATAA* out) {
    FtpEntry e = FtpListingEntry(&f->listing, index);
    memset(out, 0, sizeof *out);
    if (e.problem) {
        FillProblem(e, out);
        return;
    }
    out->dwFileAttributes = e.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    out->ftLastWriteTime.dwLowDateTime = (DWORD)e.time;
    out->ftLastWriteTime.dwHighDateTime = (DWORD)(e.time >> 32);
    out->nFileSizeHigh = (DWORD)(e.size >> 32);
    out->nFileSizeLow = (DWORD)e.size;
    // At most kFindNameMax bytes: the listing kept no longer ones.
    memcpy(out->cFileName, e.name, e.nameLength + 1);
}

HINTERNET FtpFindFirstFileA(HINTERNET connection, LPCSTR search, WIN32_FIND_DATAA* out,
                            DWORD flags, DWORD_PTR context) {
    (void)flags, (void)context;
    // Names of the current directory only: a path would have to reach the server as an
    // argument, and LIST arguments are globbed.
    if (search && strchr(search, '/')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    ConnectionHandle* c = AcquireConnection(connection);
    if (!c) return NULL;
    FindHandle* f = NULL;
    try {
        std::lock_guard<std::mutex> guard(c->lock);
        if (c->findOpen) {
            SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
        } else {
            f = new FindHandle();
            f->connection = c;
            if (!SucceededOn(&c->session, FtpListDirectory(&c->session, search, kFindNameMax, &f->listing))) {
                delete f;
                f = NULL;
            } else if (FtpListingCount(&f->listing) == 0) {
                delete f;
                f = NULL;
                SetLastError(ERROR_NO_MORE_FILES);
            } else {
                f->listing.text.shrink_to_fit();
                f->listing.records.shrink_to_fit();
                if (out) FillFindData(f, 0, out);
                f->next = 1;
                c->findOpen = 1;
            }
        }
    } catch (const std::bad_alloc&) {
        delete f;
        f = NULL;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (f) {
        f->header.destroy = DestroyFind;
        HandleRegister(&f->header, kHandleFtpFind, &c->header);
    }
    ReleaseConnection(c);
    return f;
}

BOOL InternetFindNextFileA(HINTERNET find, LPVOID out) {
    FindHandle* f =
        (FindHandle*)HandleAcquire(find, kHandleFtpFind, ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    if (!f) return FALSE;
    BOOL ok = FALSE;
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (f->next >= FtpListingCount(&f->listing)) {
        SetLastError(ERROR_NO_MORE_FILES);
    } else {
        FillFindData(f, f->next++, (WIN32_FIND_DATAA*)out);
        ok = TRUE;
    }
    HandleRelease(&f->header);
    return ok;
}

BOOL InternetCloseHandle(HINTERNET handle) {
    return HandleClose(handle, kHandleInternet | kHandleFtpConnection | kHandleFtpFind,
                       ERROR_INVALID_HANDLE);
}

unsigned long FtpCommandCount(HINTERNET connection) {
    ConnectionHandle* c = AcquireConnection(connection);
    if (!c) return 0;
    unsigned long n = c->session.commands.load();
    ReleaseConnection(c);
    return n;
}

BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD length) {
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (error) *error = 0;
    const std::string& text = t_lastResponse;
    if (!buffer || text.size() + 1 > *length) {
        *length = (DWORD)(text.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    *length = (DWORD)text.size();
    return TRUE;
}
