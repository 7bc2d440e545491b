// The engine's calls to an FTP server (listing/remote.h) over WinINet, as the Windows program
// has always made them.
#include "listing/remote.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>
#include <vector>

#include "wininet/wininet_errors.h"

struct RemoteClient {
    HINTERNET internet;
};

struct RemoteConnection {
    // The connection's WinINet handle until an abort or the close takes it: whoever exchanges
    // it for NULL closes it, so it is closed exactly once.
    std::atomic<HINTERNET> handle{NULL};
    std::atomic<int> aborted{0};
};

const int kRemoteHasTls = 0;  // WinINet's FTP has no FTPS
const int kRemoteCanListHidden = 0;  // WinINet sends its own LIST, without options

int RemoteCheckTls(const RemoteLogin* login, std::string* error)
{
    if (login->tlsMode == kRemoteTlsNever)  // what WinINet does anyway
        return 1;
    *error = "this build has no TLS";
    return 0;
}

// WinINet (Wine's at least) hands out a listing cut short by a dropped connection as if it were
// whole: only the next call on that connection shows the loss.
int RemoteReplacesLostConnections(void)
{
    return 0;
}

// WinINet's FTP has no TLS: every connection is in the clear.
int RemoteUsesTls(RemoteConnection* c)
{
    (void)c;
    return 0;
}

static int HoldsBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

static int HoldsBreak(const char* text)
{
    return strpbrk(text, "\r\n") != NULL;
}

RemoteClient* RemoteOpenClient(RemoteFailure* failure)
{
    RemoteClient* client = new (std::nothrow) RemoteClient;
    if (!client) {
        FailWith(kRemoteNoMemory, "out of memory", "", failure);
        return NULL;
    }
    client->internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    if (!client->internet) {
        DWORD error = GetLastError();
        char detail[16];
        snprintf(detail, sizeof detail, "%lu", (unsigned long)error);
        if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY)
            FailWith(kRemoteNoMemory, "out of memory", detail, failure);
        else
            FailWith(kRemoteUnavailable, "InternetOpen failed", detail, failure);
        delete client;
        return NULL;
    }
    return client;
}

void RemoteCloseClient(RemoteClient* client)
{
    if (!client)
        return;
    InternetCloseHandle(client->internet);
    delete client;
}

RemoteConnection* RemoteConnect(RemoteClient* client, const RemoteLogin* login,
                                RemoteFailure* failure)
{
    if (login->tlsMode != kRemoteTlsNever) {
        FailWith(kRemoteTls, "this build has no TLS", "", failure);
        failure->tlsReason = kRemoteTlsSettings;
        return NULL;
    }
    if (login->port < 1 || login->port > 65535) {
        FailWith(kRemoteBadArgument, "the port is no number from 1 to 65535", "", failure);
        return NULL;
    }
    // WinINet would send a line break on as a second command
    if (HoldsBreakOrNul(login->host) || HoldsBreakOrNul(login->user) ||
        HoldsBreakOrNul(login->password)) {
        FailWith(kRemoteBadArgument, "a line break or NUL in the host, user or password", "",
                 failure);
        return NULL;
    }
    RemoteConnection* c = new (std::nothrow) RemoteConnection;
    if (!c) {
        FailWith(kRemoteNoMemory, "out of memory", "", failure);
        return NULL;
    }
    // 1 is what the program has always passed for active mode
    DWORD flags = login->passive ? INTERNET_FLAG_PASSIVE : 1;
    HINTERNET handle = InternetConnectA(client->internet, login->host.c_str(),
                                        (INTERNET_PORT)login->port, login->user.c_str(),
                                        login->password.c_str(), INTERNET_SERVICE_FTP, flags, 1);
    if (!handle) {
        FailFromWininet(GetLastError(), kWininetOnConnect, failure);
        delete c;
        return NULL;
    }
    c->handle.store(handle);
    return c;
}

static void FailAborted(DWORD error, RemoteFailure* failure)
{
    char detail[16] = "";
    if (error)
        snprintf(detail, sizeof detail, "%lu", (unsigned long)error);
    FailWith(kRemoteAborted, "the connection was closed", detail, failure);
}

// The connection's handle for a call, or NULL with `failure` set once it is aborted: no later
// call reaches WinINet. An abort between this and the call closes the handle under it, which
// the call then reports as ERROR_INVALID_HANDLE.
static HINTERNET Handle(RemoteConnection* c, RemoteFailure* failure)
{
    HINTERNET handle = c->aborted.load() ? NULL : c->handle.load();
    if (!handle)
        FailAborted(0, failure);
    return handle;
}

// Fills `failure` for a failed call on `c` whose last error is `error`.
static void Fail(RemoteConnection* c, DWORD error, RemoteFailure* failure)
{
    if (c->aborted.load())  // whatever WinINet made of the closed handle
        FailAborted(error, failure);
    else
        FailFromWininet(error, kWininetOnConnection, failure);
}

// 1 when the call that just succeeded on `c` stands; 0 with `failure` set when an abort came
// while it ran (a listing cut short by it may look whole).
static int Stands(RemoteConnection* c, RemoteFailure* failure)
{
    if (!c->aborted.load())
        return 1;
    FailAborted(0, failure);
    return 0;
}

int RemoteCurrentDirectory(RemoteConnection* c, std::string* path, RemoteFailure* failure)
{
    HINTERNET handle = Handle(c, failure);
    if (!handle)
        return 0;
    try {
        std::vector<char> buffer(260);
        for (int attempt = 0; attempt < 4; attempt++) {
            DWORD length = (DWORD)buffer.size();
            if (FtpGetCurrentDirectoryA(handle, buffer.data(), &length)) {
                if (!Stands(c, failure))
                    return 0;
                path->assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
                return 1;
            }
            DWORD error = GetLastError();
            if (error != ERROR_INSUFFICIENT_BUFFER || attempt == 3) {
                Fail(c, error, failure);
                return 0;
            }
            // the needed size when the library tells it (Wine's leaves the length as it was)
            buffer.resize(length > buffer.size() ? length + 1 : buffer.size() * 4);
        }
    } catch (const std::bad_alloc&) {
        FailWith(kRemoteNoMemory, "out of memory", "", failure);
    }
    return 0;
}

int RemoteChangeDirectory(RemoteConnection* c, const char* directory, RemoteFailure* failure)
{
    if (!directory || HoldsBreak(directory)) {
        FailWith(kRemoteBadArgument, "a line break in the directory", "", failure);
        return 0;
    }
    HINTERNET handle = Handle(c, failure);
    if (!handle)
        return 0;
    if (!FtpSetCurrentDirectoryA(handle, directory)) {
        Fail(c, GetLastError(), failure);
        return 0;
    }
    return Stands(c, failure);
}

// A find-first or find-next that returned nothing: 1 when that is the end of the entries (no
// match, an empty directory: Wine's WinINet leaves 0 there).
static int EndOfEntries(DWORD error)
{
    return error == ERROR_NO_MORE_FILES || error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
}

static uint64_t Ticks(const FILETIME& t)
{
    return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
}

// One find record to the sink: an entry, a problem, or both; 0 when the sink ran out of memory.
static int HandRecord(const WIN32_FIND_DATAA* record, const RemoteSink* sink)
{
    const char* name = record->cFileName;
    size_t length = strnlen(name, sizeof record->cFileName);
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return 1;
    unsigned bits = 0;
    // WinINet cuts a longer name to cFileName's 259 bytes, and says nothing: a name that fills
    // it is listed as far as it goes, and said to be cut
    if (length >= sizeof record->cFileName - 1)
        bits |= kRemoteProblemLong | kRemoteProblemCut;
    if (length == 0)
        bits |= kRemoteProblemLine;
    else if (memchr(name, '/', length))
        bits |= kRemoteProblemName;
    if (!(bits & (kRemoteProblemLine | kRemoteProblemName))) {
        RemoteEntry e;
        e.name = name;
        e.nameLength = length;
        e.type = (record->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kRemoteDirectory : kRemoteFile;
        e.target = "";  // WinINet does not tell links
        e.targetLength = 0;
        e.sizeKnown = 1;
        e.size = ((uint64_t)record->nFileSizeHigh << 32) | record->nFileSizeLow;
        e.sizeApprox = 0;
        e.time = Ticks(record->ftLastWriteTime);
        // WinINet does not say how precise the time is, so this is a guess it forces: seconds
        // when there are some, else minutes (Wine's gives a date-only entry 12:00:00, which
        // passes for a time to the minute)
        if (e.time == 0)
            e.timePrecision = kRemoteTimeNone;
        else if ((e.time / 10000000) % 60 != 0)
            e.timePrecision = kRemoteTimeSecond;
        else
            e.timePrecision = kRemoteTimeMinute;
        e.timeUtc = 0;
        if (!sink->entry(sink->context, &e))
            return 0;
    }
    if (!bits)
        return 1;
    RemoteProblem p;
    p.bits = bits;
    p.text = name;
    p.length = length;
    return sink->problem(sink->context, &p);
}

int RemoteList(RemoteConnection* c, const char* search, const RemoteSink* sink,
               RemoteFailure* failure)
{
    if (search && HoldsBreak(search)) {
        FailWith(kRemoteBadArgument, "a line break in the search", "", failure);
        return 0;
    }
    HINTERNET handle = Handle(c, failure);
    if (!handle)
        return 0;
    WIN32_FIND_DATAA record;
    memset(&record, 0, sizeof record);
    HINTERNET find = FtpFindFirstFileA(handle, search, &record, INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!find) {
        DWORD error = GetLastError();
        if (c->aborted.load() || !EndOfEntries(error)) {
            Fail(c, error, failure);
            return 0;
        }
        return Stands(c, failure);
    }
    int ok = 1;
    for (;;) {
        if (!HandRecord(&record, sink)) {
            FailWith(kRemoteNoMemory, "out of memory", "", failure);
            ok = 0;
            break;
        }
        if (!InternetFindNextFileA(find, &record)) {
            DWORD error = GetLastError();
            if (!EndOfEntries(error)) {
                Fail(c, error, failure);  // before the close, while the reply is this call's
                ok = 0;
            }
            break;
        }
    }
    // Closed even after an abort. Wine's WinINet does not close the sockets of a handle while a
    // call still holds it, so an abort during the find-first leaves a find handle made after
    // its connection's was closed, which holds the connection open until it is closed too. An
    // abort during the find-next calls closed the find handle with its connection instead
    // (WinINet closes a handle's children with it), and this close then fails, harmless unless
    // another thread's new handle took its number in between.
    InternetCloseHandle(find);
    return ok && Stands(c, failure);
}

void RemoteHintNext(RemoteConnection* c, const char* path)
{
    (void)c, (void)path;  // WinINet sends nothing ahead
}

int RemoteCanListPaths(RemoteConnection* c, int exact)
{
    (void)c, (void)exact;  // one directory at a time
    return 0;
}

int RemoteListPaths(RemoteConnection* c, const char* const* paths, size_t count,
                    const char* search, int exact, const RemoteSink* sinks, int* results,
                    RemoteFailure* failure)
{
    (void)c, (void)paths, (void)search, (void)exact, (void)sinks, (void)failure;
    for (size_t i = 0; i < count; i++)
        results[i] = kRemotePathAskAgain;
    return 1;
}

// Windows' WinINet ends a call waiting on the closed handle at once, with
// ERROR_INTERNET_OPERATION_CANCELLED. Wine's closes the sockets only when the call in progress
// lets go of the handle: there the call runs on until the server finishes or stops answering,
// and only then fails as aborted.
void RemoteAbort(RemoteConnection* c)
{
    c->aborted.store(1);
    HINTERNET handle = c->handle.exchange(NULL);
    if (handle)
        InternetCloseHandle(handle);
}

// WinINet's InternetConnect gives no handle to abort until it returns: connections under way
// finish their login.
void RemoteStopConnecting(RemoteClient* client)
{
    (void)client;
}

void RemoteClose(RemoteConnection* c)
{
    if (!c)
        return;
    HINTERNET handle = c->handle.exchange(NULL);
    if (handle)
        InternetCloseHandle(handle);
    delete c;
}
