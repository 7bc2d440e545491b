// The engine's calls to an FTP server (listing/remote.h) straight over our own client, ftpc/:
// a connection is one FtpSession, a listing is handed to the sink from the client's own records,
// and the client's results become RemoteFailure kinds and words.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "ftpc/ftp_limits.h"
#include "ftpc/ftp_listing.h"
#include "ftpc/ftp_session.h"
#include "ftpc/ftp_stat.h"
#include "ftpc/name_match.h"
#include "ftpc/tls.h"
#include "ftpc/trace_text.h"
#include "listing/remote.h"
#include "nativeftp/remote_stats.h"

const int kRemoteHasTls = 1;
const int kRemoteCanListHidden = 1;

struct RemoteClient {
    // The trust settings of every TLS connection opened under the client, made from the first
    // login that asks for TLS and kept until the client closes.
    std::mutex tlsLock;
    TlsConfig* tlsConfig = nullptr;
    // Subdirectories' listings that came with a "STAT -R" on any connection, each handed out
    // once, when the walk asks for its path (RemoteListPaths); `exact` as the form they came in.
    std::mutex subtreesLock;
    struct Subtree {
        FtpListing listing;
        int exact;
    };
    std::map<std::string, Subtree> subtrees;
    size_t subtreeBytes = 0;
    size_t subtreesExact = 0;  // of them, those in `exact` form
    // RemoteConnect calls under way, for RemoteStopConnecting; `stopped` once it was called.
    std::mutex connectingLock;
    std::vector<RemoteConnection*> connecting;
    int stopped = 0;
};

// Bytes of listings kept for later (RemoteClient::subtrees) at most; "STAT -R" is asked only
// while they stay under half of it.
static const size_t kSubtreeBytesMax = 32u << 20;

struct RemoteConnection {
    RemoteClient* client = nullptr;
    FtpSession session;
    // The current directory as the last absolute change named it (atKnown 0 after a relative
    // one or a failure): no CWD to where the connection already is, and the path of its proof.
    std::string at;
    int atKnown = 0;
    // The login directory (PWD's answer after login, absolute): a change back to it from below
    // it is put off (`owed`) until something needs it, and then mostly never made, the next
    // change going where the connection still is (the job's way back, and the walk's return at
    // its end). Only from below: the server let us through it on the way to where we are.
    std::string home;
    std::string owed;
    int moved = 0;  // a CWD was sent
    FtpStatForm stat;  // listings by STAT (ftp_stat.h), once proven after a usual listing
    int statWanted = 0;  // RemoteCanListPaths was asked: the caller may list by path
};

// ---- failures

// Which call failed: the same result reads differently after a connect and after a listing.
enum Step { kStepConnect, kStepCall };

// The last line of the session's last reply, control characters as \xNN; "" when none.
static std::string LastReplyLine(const FtpSession* s) {
    if (s->lastReply.code == 0 || s->lastReply.lines.empty()) return std::string();
    const std::string& line = s->lastReply.lines.back();
    size_t length = line.size();
    while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\r')) length--;
    return EscapeControlBytes(line.data(), length);
}

static int TlsReasonOf(TlsFailure failure) {
    switch (failure) {
    case kTlsFailNone:
    case kTlsFailHandshake: return kRemoteTlsHandshake;
    case kTlsFailUnknownIssuer: return kRemoteTlsUnknownIssuer;
    case kTlsFailNameMismatch: return kRemoteTlsNameMismatch;
    case kTlsFailExpired: return kRemoteTlsExpired;
    case kTlsFailNotYetValid: return kRemoteTlsNotYetValid;
    case kTlsFailCertificate: return kRemoteTlsCertificate;
    }
    return kRemoteTlsHandshake;
}

static const char* TlsWords(int reason) {
    switch (reason) {
    case kRemoteTlsNotOffered:
        return "TLS is required, and the server refused it or does not offer AUTH TLS";
    case kRemoteTlsUnknownIssuer: return "the server's certificate was refused: unknown issuer";
    case kRemoteTlsNameMismatch:
        return "the server's certificate was refused: name mismatch (it names neither the "
               "server's name nor its address)";
    case kRemoteTlsExpired: return "the server's certificate was refused: expired";
    case kRemoteTlsNotYetValid: return "the server's certificate was refused: not yet valid";
    case kRemoteTlsCertificate: return "the server's certificate was refused";
    case kRemoteTlsSettings: return "the TLS trust settings cannot be read";
    default: return "the TLS handshake with the server failed";
    }
}

// Sets every field of *f; memory running out on the way leaves kRemoteNoMemory.
static void SetFailure(RemoteFailure* f, RemoteFailureKind kind, int tlsReason,
                       const std::string* reply, const char* words, const std::string* detail) {
    f->kind = kind;
    f->tlsReason = tlsReason;
    f->reply.clear();
    f->words.clear();
    f->detail.clear();
    try {
        if (reply) f->reply = *reply;
        f->words = words;
        if (detail) f->detail = *detail;
    } catch (const std::bad_alloc&) {
        f->kind = kRemoteNoMemory;
        f->tlsReason = kRemoteTlsNoFailure;
        f->reply.clear();
        f->detail.clear();
        f->words = "out of memory";  // fits the string's own buffer
    }
}

static void Fail(RemoteFailure* f, RemoteFailureKind kind, const char* words) {
    SetFailure(f, kind, kRemoteTlsNoFailure, NULL, words, NULL);
}

// The failure a client result `r` on session `s` makes: a refusal's reply comes with it, every
// other kind says what happened.
static void FailOn(RemoteFailure* f, const FtpSession* s, FtpResult r, Step step) {
    std::string reply;
    try {
        reply = LastReplyLine(s);
    } catch (const std::bad_alloc&) {
        Fail(f, kRemoteNoMemory, "out of memory");
        return;
    }
    const char* refusal = reply.empty() ? "refused by the server" : reply.c_str();
    switch (r) {
    case kFtpOk: Fail(f, kRemoteOk, ""); return;
    case kFtpRefused: SetFailure(f, kRemoteRefused, 0, &reply, refusal, NULL); return;
    case kFtpLoginFailed: SetFailure(f, kRemoteLogin, 0, &reply, refusal, NULL); return;
    case kFtpNameNotResolved: Fail(f, kRemoteNotResolved, "the host name has no address"); return;
    case kFtpCannotConnect:
        if (step == kStepConnect && s->lastReply.code != 0) {
            // the server answered, with a greeting other than 220 ("421 Too many users")
            SetFailure(f, kRemoteNoGreeting, 0, &reply, refusal, NULL);
        } else {
            Fail(f, kRemoteCannotConnect,
                 step == kStepConnect ? "no connection could be made"
                                      : "no data connection could be made");
        }
        return;
    case kFtpNoGreeting:
        Fail(f, kRemoteNoGreeting, "the server accepted the connection but sent no greeting");
        return;
    case kFtpTimeout: Fail(f, kRemoteTimedOut, "the server did not answer in time"); return;
    case kFtpConnectionReset:
    case kFtpConnectionLost: Fail(f, kRemoteLost, "the connection was lost"); return;
    case kFtpInvalidParameter:
        Fail(f, kRemoteBadArgument, "a name or text no FTP command can carry");
        return;
    case kFtpNoMemory: Fail(f, kRemoteNoMemory, "out of memory"); return;
    case kFtpAborted: Fail(f, kRemoteAborted, "the connection was closed"); return;
    case kFtpTlsUnavailable:
        // the refusal's words (or none, when FEAT did not offer TLS) are the detail
        SetFailure(f, kRemoteTls, kRemoteTlsNotOffered, &reply, TlsWords(kRemoteTlsNotOffered),
                   &reply);
        return;
    case kFtpTlsFailed: {
        int reason = TlsReasonOf(s->tlsFailure);
        SetFailure(f, kRemoteTls, reason, NULL, TlsWords(reason), &s->tlsDetail);
        return;
    }
    }
    Fail(f, kRemoteLost, "the connection was lost");
}

// After RemoteAbort every call fails, also one that would need nothing of the server.
static int Aborted(RemoteConnection* c, RemoteFailure* f) {
    if (!c->session.aborted.load()) return 0;
    Fail(f, kRemoteAborted, "the connection was closed");
    return 1;
}

// ---- the client and TLS

RemoteClient* RemoteOpenClient(RemoteFailure* failure) {
    RemoteClient* client = new (std::nothrow) RemoteClient();
    if (!client) Fail(failure, kRemoteNoMemory, "out of memory");
    return client;
}

void RemoteCloseClient(RemoteClient* client) {
    if (!client) return;
    TlsConfigFree(client->tlsConfig);
    delete client;
}

static const char* CaFileOf(const RemoteLogin* login) {
    return login->tlsCaFile.empty() ? NULL : login->tlsCaFile.c_str();
}

int RemoteCheckTls(const RemoteLogin* login, std::string* error) {
    if (login->tlsMode == kRemoteTlsNever) return 1;
    TlsConfig* config = TlsConfigNew(CaFileOf(login), login->tlsInsecure, error);
    if (!config) return 0;
    TlsConfigFree(config);
    return 1;
}

// The client's trust settings, made on first need from `login`; NULL with *failure set.
static const TlsConfig* ClientTls(RemoteClient* client, const RemoteLogin* login,
                                  RemoteFailure* failure) {
    std::lock_guard<std::mutex> guard(client->tlsLock);
    if (client->tlsConfig) return client->tlsConfig;
    std::string error;
    client->tlsConfig = TlsConfigNew(CaFileOf(login), login->tlsInsecure, &error);
    if (!client->tlsConfig)
        SetFailure(failure, kRemoteTls, kRemoteTlsSettings, NULL, TlsWords(kRemoteTlsSettings),
                   &error);
    return client->tlsConfig;
}

// ---- connecting

// Our milliseconds of time-out for `name`, else `fallback`.
static int TimeoutFromEnvironment(const char* name, int fallback) {
    const char* text = getenv(name);
    if (!text || !*text) return fallback;
    char* end;
    long value = strtol(text, &end, 10);
    if (*end || value < 1 || value > kTimeoutMsMax) return fallback;
    return (int)value;
}

// The session's options from the login and the environment: KELVOR_FTP_CONNECT_TIMEOUT_MS,
// KELVOR_FTP_TIMEOUT_MS, KELVOR_FTP_TRACE (anything but "" and "0" traces). 0 for a TLS mode
// that is none of remote.h's.
static int OptionsFor(const RemoteLogin* login, FtpOptions* o) {
    o->passive = login->passive != 0;
    o->listHidden = login->listHidden != 0;
    o->connectTimeoutMs =
        TimeoutFromEnvironment("KELVOR_FTP_CONNECT_TIMEOUT_MS", kConnectTimeoutMsDefault);
    o->replyTimeoutMs = TimeoutFromEnvironment("KELVOR_FTP_TIMEOUT_MS", kReplyTimeoutMsDefault);
    const char* trace = getenv("KELVOR_FTP_TRACE");
    o->trace = trace && *trace && strcmp(trace, "0") != 0;
    switch (login->tlsMode) {
    case kRemoteTlsAuto: o->tls = kFtpTlsAuto; return 1;
    case kRemoteTlsRequire: o->tls = kFtpTlsRequire; return 1;
    case kRemoteTlsNever: o->tls = kFtpTlsNever; return 1;
    case kRemoteTlsImplicit: o->tls = kFtpTlsImplicit; return 1;
    }
    return 0;
}

static int HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

RemoteConnection* RemoteConnect(RemoteClient* client, const RemoteLogin* login,
                                RemoteFailure* failure) {
    FtpOptions options;
    if (!client || login->host.empty() || HoldsNul(login->host) || HoldsNul(login->user) ||
        HoldsNul(login->password) || login->port > 65535 || !OptionsFor(login, &options)) {
        Fail(failure, kRemoteBadArgument, "a name or text no FTP command can carry");
        return NULL;
    }
    if (options.tls != kFtpTlsNever && !(options.tlsConfig = ClientTls(client, login, failure)))
        return NULL;
    // As WinINet: no user name means anonymous.
    const char* user = login->user.c_str();
    const char* password = login->password.c_str();
    if (!*user) {
        user = "anonymous";
        if (!*password) password = "anonymous@";
    }
    RemoteConnection* c = new (std::nothrow) RemoteConnection();
    if (!c) {
        Fail(failure, kRemoteNoMemory, "out of memory");
        return NULL;
    }
    c->client = client;
    {
        std::lock_guard<std::mutex> hold(client->connectingLock);
        if (client->stopped) {
            delete c;
            Fail(failure, kRemoteAborted, "the connection was closed");  // as any aborted call
            return NULL;
        }
        try {
            client->connecting.push_back(c);
        } catch (const std::bad_alloc&) {
            delete c;
            Fail(failure, kRemoteNoMemory, "out of memory");
            return NULL;
        }
    }
    FtpResult r = FtpSessionOpen(&c->session, login->host.c_str(), login->port ? login->port : 21,
                                 user, password, options);
    {
        std::lock_guard<std::mutex> hold(client->connectingLock);
        std::vector<RemoteConnection*>& v = client->connecting;
        v.erase(std::find(v.begin(), v.end(), c));
    }
    if (r != kFtpOk) {
        FailOn(failure, &c->session, r, kStepConnect);
        delete c;  // the failed open left nothing open
        return NULL;
    }
    return c;
}

void RemoteClose(RemoteConnection* c) {
    if (!c) return;
    FtpSessionClose(&c->session);
    delete c;
}

// Safe at any time before RemoteClose: FtpSessionAbort signals the session's wake pipe under
// its own lock, and the connection lives until its owner closes it once every other thread is
// done with it. The pipe stays signalled, so a call that starts waiting after the abort ends at
// once; Aborted() fails those that would not wait.
void RemoteAbort(RemoteConnection* c) {
    if (c) FtpSessionAbort(&c->session);
}

void RemoteStopConnecting(RemoteClient* client) {
    if (!client) return;
    std::lock_guard<std::mutex> hold(client->connectingLock);
    client->stopped = 1;
    for (RemoteConnection* c : client->connecting) FtpSessionAbort(&c->session);
}

unsigned long RemoteCommandCount(RemoteConnection* c) {
    return c ? c->session.commands.load() : 0;
}

int RemoteReplacesLostConnections(void) { return 1; }

// ---- directories

// 1 when `path` lies below the directory `above` (both absolute).
static int Above(const std::string& above, const std::string& path) {
    if (above == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > above.size() && path.compare(0, above.size(), above) == 0 &&
           path[above.size()] == '/';
}

// The change put off, made now: the next call needs the directory it names.
static int PayOwed(RemoteConnection* c, RemoteFailure* failure) {
    if (c->owed.empty()) return 1;
    std::string directory;
    directory.swap(c->owed);
    c->atKnown = 0;
    c->moved = 1;
    FtpResult r = FtpChangeDirectory(&c->session, directory.c_str());
    if (r != kFtpOk) {
        FailOn(failure, &c->session, r, kStepCall);
        return 0;
    }
    c->at.swap(directory);
    c->atKnown = 1;
    return 1;
}

int RemoteCurrentDirectory(RemoteConnection* c, std::string* path, RemoteFailure* failure) {
    if (Aborted(c, failure)) return 0;
    if (!c->owed.empty()) {
        *path = c->owed;  // PWD said so after login
        return 1;
    }
    FtpResult r;
    try {
        r = FtpPrintWorkingDirectory(&c->session, path);
        if (r == kFtpOk && (*path)[0] == '/') {
            // where the connection is; before any change, the login directory
            if (!c->moved) c->home = *path;
            c->at = *path;
            c->atKnown = 1;
        }
    } catch (const std::bad_alloc&) {
        r = kFtpNoMemory;  // the answer was read: the session is in step
        c->home.clear();
        c->atKnown = 0;
    }
    if (r == kFtpOk) return 1;
    FailOn(failure, &c->session, r, kStepCall);
    return 0;
}

int RemoteChangeDirectory(RemoteConnection* c, const char* directory, RemoteFailure* failure) {
    if (Aborted(c, failure)) return 0;
    if (!directory) {
        Fail(failure, kRemoteBadArgument, "a name or text no FTP command can carry");
        return 0;
    }
    // CWD needs an argument (RFC 959) and servers differ on a bare one: an empty directory text
    // stays where it is, without asking the server.
    if (!*directory) return 1;
    if (c->atKnown && c->at == directory && !c->session.broken) {
        FtpTrace(&c->session, ": already in", directory, strlen(directory));
        c->owed.clear();
        return 1;
    }
    if (c->atKnown && !c->home.empty() && c->home == directory && Above(c->home, c->at) &&
        !c->session.broken) {
        FtpTrace(&c->session, ": back to the login directory, put off:", directory,
                 strlen(directory));
        c->owed = directory;
        return 1;
    }
    if (directory[0] != '/' && !PayOwed(c, failure)) return 0;
    c->owed.clear();
    c->atKnown = 0;
    c->moved = 1;
    FtpResult r = FtpChangeDirectory(&c->session, directory);
    if (r == kFtpOk) {
        if (directory[0] == '/') {
            try {
                c->at = directory;
                c->atKnown = 1;
            } catch (const std::bad_alloc&) {
                // the next change asks the server as before
            }
        }
        return 1;
    }
    FailOn(failure, &c->session, r, kStepCall);
    return 0;
}

// Nothing is sent ahead of its turn but the EPSV with each CWD (ftp_session.h says why).
void RemoteHintNext(RemoteConnection* c, const char* path) {
    (void)c;
    (void)path;
}

// ---- subdirectories' listings kept from "STAT -R" replies

static size_t BytesOf(const FtpListing& l) {
    return l.text.size() + l.records.size() * sizeof(FtpListingRecord) + 64;
}

// Keeps `subtrees` (in `exact` form) for later, as far as the bytes allow.
static void KeepSubtrees(RemoteConnection* c, std::vector<FtpStatSubtree>* subtrees, int exact) {
    RemoteClient* client = c->client;
    try {
        std::lock_guard<std::mutex> hold(client->subtreesLock);
        for (FtpStatSubtree& t : *subtrees) {
            size_t bytes = BytesOf(t.listing);
            if (client->subtreeBytes + bytes > kSubtreeBytesMax) break;
            RemoteClient::Subtree kept{std::move(t.listing), exact};
            if (client->subtrees.emplace(t.path, std::move(kept)).second) {
                client->subtreeBytes += bytes;
                client->subtreesExact += exact;
            }
        }
    } catch (const std::bad_alloc&) {
        // those not kept are asked for when the walk gets to them
    }
    subtrees->clear();
}

// The listing kept for `path`, taken: 1 when there was one in a form `exact` allows.
static int TakeSubtree(RemoteConnection* c, const char* path, int exact, FtpListing* out) {
    RemoteClient* client = c->client;
    std::lock_guard<std::mutex> hold(client->subtreesLock);
    auto it = client->subtrees.find(path);
    if (it == client->subtrees.end() || (exact && !it->second.exact)) return 0;
    client->subtreeBytes -= BytesOf(it->second.listing);
    client->subtreesExact -= it->second.exact;
    *out = std::move(it->second.listing);
    client->subtrees.erase(it);
    return 1;
}

static int HoldsSubtrees(RemoteConnection* c, int exact) {
    RemoteClient* client = c->client;
    std::lock_guard<std::mutex> hold(client->subtreesLock);
    return exact ? client->subtreesExact > 0 : !client->subtrees.empty();
}

static int RoomForSubtrees(RemoteConnection* c) {
    RemoteClient* client = c->client;
    std::lock_guard<std::mutex> hold(client->subtreesLock);
    return client->subtreeBytes < kSubtreeBytesMax / 2;
}

// The proof is made only for a caller that asks (one that never lists by path pays nothing),
// and not for one that wants every fact of an MLSD server's listing: STAT never gives MLSD's
// seconds. Listings kept from another connection's "STAT -R" can be handed out by any.
int RemoteCanListPaths(RemoteConnection* c, int exact) {
    const FtpSession* s = &c->session;
    if (!exact || !s->features.mlsd) c->statWanted = 1;
    if (s->broken || s->aborted.load()) return 0;
    return (c->stat.proven && (!exact || c->stat.exact)) || HoldsSubtrees(c, exact);
}

// The trace line of a directory: which way it was listed.
static void TraceWay(RemoteConnection* c, const char* way, const char* path) {
    std::string text = way;
    text += ' ';
    text += path;
    FtpTrace(&c->session, ":", text.data(), text.size());
}

static int HandListing(const FtpListing* listing, const RemoteSink* sink);

static int ListPaths(RemoteConnection* c, const char* const* paths, size_t count,
                     const char* search, int exact, const RemoteSink* sinks, int* results,
                     RemoteFailure* failure) {
    std::vector<const char*> asked;
    std::vector<size_t> index;
    int all = SearchTextMatchesAll(search);
    for (size_t i = 0; i < count; i++) {
        FtpListing kept;
        if (all && TakeSubtree(c, paths[i], exact, &kept)) {
            if (!HandListing(&kept, &sinks[i])) {
                Fail(failure, kRemoteNoMemory, "out of memory");
                return 0;
            }
            results[i] = kRemotePathListed;
            TraceWay(c, "listed by STAT -R of a directory above:", paths[i]);
        } else if (!c->stat.proven || (exact && !c->stat.exact)) {
            // to be listed the usual way
        } else if (FtpStatPathUsable(paths[i], c->stat.spaces)) {
            asked.push_back(paths[i]);
            index.push_back(i);
        } else {
            TraceWay(c, "the usual way (a path STAT cannot carry):", paths[i]);
        }
    }
    if (asked.empty()) return 1;
    std::vector<FtpListing> outs(asked.size());
    std::vector<int> listed(asked.size());
    std::vector<const char*> why(asked.size());
    std::vector<FtpStatSubtree> subtrees;
    FtpResult r = FtpStatListPaths(&c->session, &c->stat, asked.data(), asked.size(), search,
                                   outs.data(), listed.data(), why.data(),
                                   all && RoomForSubtrees(c), &subtrees);
    KeepSubtrees(c, &subtrees, c->stat.exact);
    for (size_t k = 0; k < asked.size(); k++) {
        if (!listed[k]) {
            std::string way = std::string("the usual way (") + why[k] + "):";
            TraceWay(c, way.c_str(), asked[k]);
            continue;
        }
        if (!HandListing(&outs[k], &sinks[index[k]])) {
            Fail(failure, kRemoteNoMemory, "out of memory");
            return 0;
        }
        results[index[k]] = kRemotePathListed;
        TraceWay(c, "listed by STAT:", asked[k]);
    }
    if (r == kFtpOk) return 1;
    FailOn(failure, &c->session, r, kStepCall);
    return 0;
}

int RemoteListPaths(RemoteConnection* c, const char* const* paths, size_t count,
                    const char* search, int exact, const RemoteSink* sinks, int* results,
                    RemoteFailure* failure) {
    for (size_t i = 0; i < count; i++) results[i] = kRemotePathAskAgain;
    if (Aborted(c, failure)) return 0;
    if (search && strchr(search, '/')) {
        Fail(failure, kRemoteBadArgument, "a name or text no FTP command can carry");
        return 0;
    }
    if (!RemoteCanListPaths(c, exact)) {
        if (c->session.broken) {
            FailOn(failure, &c->session, kFtpConnectionLost, kStepCall);
            return 0;
        }
        return 1;
    }
    try {
        return ListPaths(c, paths, count, search, exact, sinks, results, failure);
    } catch (const std::bad_alloc&) {
        // listings handed out stay listed; the session may be half way through a reply
        c->session.broken = 1;
        Fail(failure, kRemoteNoMemory, "out of memory");
        return 0;
    }
}

// ---- listings

// The client's problem bits as remote.h's.
static unsigned ProblemBits(unsigned problem) {
    static const struct {
        unsigned ftp, remote;
    } kBits[] = {
        {kFtpProblemLine, kRemoteProblemLine}, {kFtpProblemSize, kRemoteProblemSize},
        {kFtpProblemTime, kRemoteProblemTime}, {kFtpProblemName, kRemoteProblemName},
        {kFtpProblemLong, kRemoteProblemLong}, {kFtpProblemCut, kRemoteProblemCut},
    };
    unsigned bits = 0;
    for (const auto& b : kBits)
        if (problem & b.ftp) bits |= b.remote;
    return bits;
}

static int PrecisionOf(int precision) {
    switch (precision) {
    case kFtpTimeDay: return kRemoteTimeDay;
    case kFtpTimeMinute: return kRemoteTimeMinute;
    case kFtpTimeSecond: return kRemoteTimeSecond;
    default: return kRemoteTimeNone;
    }
}

// One record to the sink; 0 when the sink ran out of memory.
static int Hand(const FtpEntry& e, const RemoteSink* sink) {
    if (e.problem) {
        // The line as far as a NUL in it: the sink's text is NUL-free.
        RemoteProblem p;
        p.bits = ProblemBits(e.problem);
        p.text = e.name;
        p.length = e.nameLength;
        const char* nul = (const char*)memchr(e.name, 0, e.nameLength);
        if (nul) {
            p.length = (size_t)(nul - e.name);
            p.bits |= kRemoteProblemCut;
        }
        return sink->problem(sink->context, &p);
    }
    RemoteEntry r;
    r.name = e.name;
    r.nameLength = e.nameLength;
    r.type = e.isDirectory ? kRemoteDirectory : e.isLink ? kRemoteLink : kRemoteFile;
    r.target = e.target;
    r.targetLength = e.targetLength;
    r.sizeKnown = e.sizeKnown;
    r.size = e.size;
    r.sizeApprox = e.sizeApprox;
    r.time = e.time;
    r.timePrecision = PrecisionOf(e.timePrecision);
    r.timeUtc = e.timeUtc;
    return sink->entry(sink->context, &r);
}

int RemoteList(RemoteConnection* c, const char* search, const RemoteSink* sink,
               RemoteFailure* failure) {
    if (Aborted(c, failure)) return 0;
    // Names of the current directory only: a path would have to reach the server as an
    // argument, and listing arguments are globbed.
    if (search && strchr(search, '/')) {
        Fail(failure, kRemoteBadArgument, "a name or text no FTP command can carry");
        return 0;
    }
    if (!PayOwed(c, failure)) return 0;
    FtpListing listing;
    FtpResult r = FtpListDirectory(&c->session, search, 0, &listing);
    if (r != kFtpOk) {
        FailOn(failure, &c->session, r, kStepCall);
        return 0;
    }
    if (!HandListing(&listing, sink)) {
        Fail(failure, kRemoteNoMemory, "out of memory");
        return 0;
    }
    if (c->atKnown) TraceWay(c, c->session.features.mlsd ? "listed by MLSD:" : "listed by LIST:",
                             c->at.c_str());
    // The proof: STAT of the same directory, until one shows STAT lists as the listing does;
    // then once more on the first path holding a space.
    FtpStatForm* form = &c->stat;
    const char* at = c->at.c_str();
    if (c->statWanted && form->attempts < kStatProofsMax && c->atKnown &&
        SearchTextMatchesAll(search)) {
        if (!form->proven && !form->differs && FtpStatPathUsable(at, 0)) {
            std::vector<FtpStatSubtree> subtrees;
            FtpStatProve(&c->session, at, &listing, form, &subtrees);
            KeepSubtrees(c, &subtrees, form->exact);
        }
        else if (form->proven && !form->spaces && !form->spacesSplit &&
                 !FtpStatPathUsable(at, 0) && FtpStatPathUsable(at, 1))
            FtpStatProveSpaces(&c->session, at, &listing, form);
    }
    return 1;
}

static int HandListing(const FtpListing* listing, const RemoteSink* sink) {
    for (size_t i = 0; i < FtpListingCount(listing); i++)
        if (!Hand(FtpListingEntry(listing, i), sink)) return 0;
    return 1;
}

int RemoteUsesTls(RemoteConnection* c) {
    return c->session.tls != nullptr;
}
