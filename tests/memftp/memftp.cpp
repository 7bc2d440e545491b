// The in-memory FTP server: the tree, the injected faults, the call record, and the seven FTP
// calls over them. On Windows the calls are reached through WinINet's import entries
// (__imp__Name@N), which this file defines, so the import library is never linked in.
#include "tests/memftp/memftp.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "ftpc/name_match.h"

#ifdef _WIN32
#define MEMFTP_API WINAPI
#else
#define MEMFTP_API
#endif

namespace {

struct Node {
    std::string name;
    int directory;
    uint64_t size;
    FILETIME written;
    int refused;
    DWORD problem;     // kFindProblem* bits: a problem record, `name` its text (no entry)
    int broken;        // the listing breaks at entry `breakAfter` with `breakError`
    unsigned breakAfter;
    DWORD breakError;
    std::vector<std::unique_ptr<Node>> children;  // in the order added
    std::map<std::string, Node*> byName;
};

enum { kInternet = 1, kConnection = 2, kFind = 4 };

struct Handle {
    int kind;
    Handle* parent;
    // a connection
    std::string cwd;  // "/" or "/a/b"
    std::string hint;      // given before the coming CWD: the one after it
    std::string expected;  // the hint the coming CWD should follow ("" none)
    Handle* find;     // the open enumeration, or NULL
    int dropped;      // the server dropped it: every call on it fails
    // a find
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next;
    int broken;
    size_t breakAt;
    DWORD breakError;
};

std::mutex g_lock;
std::unique_ptr<Node> g_root;
std::vector<MemFtpCall> g_calls;
std::set<Handle*> g_handles;
MemFtpHintCounts g_hints;

const char* const kKindNames[] = {"", "internet", "connection", "", "find"};

Node* Root()
{
    if (!g_root) {
        g_root.reset(new Node());
        g_root->directory = 1;
    }
    return g_root.get();
}

std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// The node at `path`, made (with its parents) when missing.
Node* Make(const std::string& path, int directory)
{
    Node* n = Root();
    std::vector<std::string> parts = Split(path);
    for (size_t i = 0; i < parts.size(); i++) {
        auto found = n->byName.find(parts[i]);
        if (found != n->byName.end()) {
            n = found->second;
            continue;
        }
        std::unique_ptr<Node> child(new Node());
        child->name = parts[i];
        child->directory = i + 1 < parts.size() || directory;
        Node* raw = child.get();
        n->children.push_back(std::move(child));
        n->byName[parts[i]] = raw;
        n = raw;
    }
    return n;
}

// Resolves `text` from `cwd` as a server would: absolute or relative, "." and ".." (the root's
// parent is the root). The directory found and its path, or NULL when missing, a file, or
// refused on the way.
Node* Resolve(const std::string& cwd, const char* text, std::string* pathOut)
{
    std::vector<std::string> parts = text[0] == '/' ? std::vector<std::string>() : Split(cwd);
    for (const std::string& part : Split(text)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    Node* n = Root();
    std::string path;
    for (const std::string& part : parts) {
        auto found = n->byName.find(part);
        if (found == n->byName.end() || !found->second->directory || found->second->refused)
            return NULL;
        n = found->second;
        path += "/" + part;
    }
    *pathOut = path.empty() ? "/" : path;
    return n;
}

// A problem record: the text as far as cFileName holds it.
WIN32_FIND_DATAA ProblemOf(DWORD bits, const std::string& text)
{
    WIN32_FIND_DATAA d;
    memset(&d, 0, sizeof d);
    d.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    d.dwReserved0 = kFindProblemMark;
    size_t n = strnlen(text.c_str(), sizeof d.cFileName - 1);
    d.dwReserved1 = bits | (n < text.size() ? kFindProblemCut : 0);
    memcpy(d.cFileName, text.data(), n);
    return d;
}

WIN32_FIND_DATAA FindDataOf(const std::string& name, int directory, uint64_t size,
                            FILETIME written)
{
    WIN32_FIND_DATAA d;
    memset(&d, 0, sizeof d);
    if (name.size() >= sizeof d.cFileName && !kPlatformFindNamesCut)
        return ProblemOf(kFindProblemLong, name);
    d.dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    d.ftLastWriteTime = written;
    d.nFileSizeHigh = (DWORD)(size >> 32);
    d.nFileSizeLow = (DWORD)size;
    snprintf(d.cFileName, sizeof d.cFileName, "%s", name.c_str());
    return d;
}

// One call from its arrival to its return: numbered and recorded at once, its outcome filled in
// when it ends. `Fault` tells whether an injected fault ends it first.
struct Call {
    size_t index;

    Call(const char* name, const std::string& args)
    {
        g_calls.push_back({name, args, 0, 0});
        index = g_calls.size() - 1;
    }

    // TRUE when the call fails here by injection (the last error set). `connection`: the
    // connection the call goes over, if any.
    int Fault(int reachesServer, Handle* connection = NULL)
    {
        unsigned number = (unsigned)index + 1;
        if (connection && (connection->dropped || g_memFtp.dropConnectionAtCall == number)) {
            connection->dropped = 1;
            return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
        }
        if (g_memFtp.failCall == number)
            return Fail(g_memFtp.failError);
        if (reachesServer && g_memFtp.dropAtCall && number >= g_memFtp.dropAtCall)
            return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
        return 0;
    }

    int Fail(DWORD error)
    {
        g_calls[index].ok = 0;
        g_calls[index].error = error;
        SetLastError(error);
        return 1;
    }

    void Succeed() { g_calls[index].ok = 1; }
};

// The live handle `h` of a kind in `kinds`, or NULL with the call failed.
Handle* Acquire(Call* call, void* h, int kinds)
{
    Handle* handle = (Handle*)h;
    if (!h || g_handles.find(handle) == g_handles.end()) {
        call->Fail(ERROR_INVALID_HANDLE);
        return NULL;
    }
    if (!(handle->kind & kinds)) {
        call->Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return NULL;
    }
    return handle;
}

Handle* NewHandle(int kind, Handle* parent)
{
    Handle* h = new Handle();
    h->kind = kind;
    h->parent = parent;
    h->find = NULL;
    h->dropped = 0;
    h->next = 0;
    h->broken = 0;
    h->breakAt = 0;
    h->breakError = 0;
    g_handles.insert(h);
    return h;
}

// Closes `h` and every handle below it.
void CloseTree(Handle* h)
{
    std::vector<Handle*> children;
    for (Handle* other : g_handles)
        if (other->parent == h)
            children.push_back(other);
    for (Handle* child : children)
        CloseTree(child);
    if (h->kind == kFind && h->parent)
        h->parent->find = NULL;
    g_handles.erase(h);
    delete h;
}

HINTERNET MEMFTP_API MemInternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy,
                                      LPCSTR bypass, DWORD flags)
{
    (void)agent, (void)accessType, (void)proxy, (void)bypass, (void)flags;
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("InternetOpenA", "");
    if (call.Fault(0))
        return NULL;
    if (g_memFtp.openFails) {
        call.Fail(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    call.Succeed();
    return NewHandle(kInternet, NULL);
}

HINTERNET MEMFTP_API MemInternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port,
                                         LPCSTR user, LPCSTR password, DWORD service,
                                         DWORD flags, DWORD_PTR context)
{
    (void)context;
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("InternetConnectA", std::string(server ? server : "(null)") + " " +
                                      std::to_string((unsigned)port) + " " +
                                      (user ? user : "(null)") + " " +
                                      (password ? password : "(null)") + " " +
                                      std::to_string((unsigned long)flags));
    Handle* parent = Acquire(&call, internet, kInternet);
    if (!parent || call.Fault(1))
        return NULL;
    if (service != INTERNET_SERVICE_FTP || !server || !*server) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    unsigned open = 0;
    for (Handle* h : g_handles)
        open += h->kind == kConnection;
    if (g_memFtp.connectionsMax && open >= g_memFtp.connectionsMax) {
        call.Fail(ERROR_INTERNET_EXTENDED_ERROR);  // as a 421 "Too many connections"
        return NULL;
    }
    if (g_memFtp.connectError) {
        call.Fail(g_memFtp.connectError);
        return NULL;
    }
    std::string start;
    if (!Resolve("/", g_memFtp.loginDirectory.c_str(), &start)) {
        call.Fail(ERROR_INTERNET_LOGIN_FAILURE);  // as a server whose home is missing
        return NULL;
    }
    Handle* c = NewHandle(kConnection, parent);
    c->cwd = start;
    call.Succeed();
    return c;
}

BOOL MEMFTP_API MemFtpGetCurrentDirectoryA(HINTERNET connection, LPSTR directory,
                                           LPDWORD length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("FtpGetCurrentDirectoryA",
              length ? std::to_string((unsigned long)*length) : std::string("(null)"));
    Handle* c = Acquire(&call, connection, kConnection);
    if (!c || call.Fault(1, c))
        return FALSE;
    if (!length) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (c->find) {
        call.Fail(ERROR_FTP_TRANSFER_IN_PROGRESS);
        return FALSE;
    }
    if (g_memFtp.pwdRefused) {
        call.Fail(ERROR_INTERNET_EXTENDED_ERROR);
        return FALSE;
    }
    const std::string& text = g_memFtp.pwdOverride ? g_memFtp.pwdText : c->cwd;
    if (!directory || text.size() + 1 > *length) {
        if (!g_memFtp.pwdKeepsLength)
            *length = (DWORD)(text.size() + 1);
        call.Fail(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(directory, text.c_str(), text.size() + 1);
    *length = (DWORD)text.size();
    call.Succeed();
    return TRUE;
}

BOOL MEMFTP_API MemFtpSetCurrentDirectoryA(HINTERNET connection, LPCSTR directory)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("FtpSetCurrentDirectoryA", directory ? directory : "(null)");
    Handle* c = Acquire(&call, connection, kConnection);
    if (!c || call.Fault(1, c))
        return FALSE;
    if (!directory) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (c->find) {
        call.Fail(ERROR_FTP_TRANSFER_IN_PROGRESS);
        return FALSE;
    }
    if (!c->expected.empty()) {
        if (c->expected == directory)
            g_hints.followed++;
        else
            g_hints.missed++;
    }
    c->expected.swap(c->hint);
    c->hint.clear();
    if (*directory) {  // the empty text stays where it is
        std::string path;
        if (!Resolve(c->cwd, directory, &path)) {
            call.Fail(ERROR_INTERNET_EXTENDED_ERROR);
            return FALSE;
        }
        c->cwd = path;
    }
    call.Succeed();
    return TRUE;
}

HINTERNET MEMFTP_API MemFtpFindFirstFileA(HINTERNET connection, LPCSTR search,
                                          WIN32_FIND_DATAA* out, DWORD flags, DWORD_PTR context)
{
    (void)flags, (void)context;
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("FtpFindFirstFileA", search ? search : "(null)");
    Handle* c = Acquire(&call, connection, kConnection);
    if (!c || call.Fault(1, c))
        return NULL;
    if (search && strchr(search, '/')) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (c->find) {
        call.Fail(ERROR_FTP_TRANSFER_IN_PROGRESS);
        return NULL;
    }
    std::string path;
    Node* dir = Resolve("/", c->cwd.c_str(), &path);
    if (!dir) {  // removed by the test since the CWD
        call.Fail(ERROR_INTERNET_EXTENDED_ERROR);
        return NULL;
    }
    std::vector<WIN32_FIND_DATAA> entries;
    int all = SearchTextMatchesAll(search);
    if (g_memFtp.dotEntries)
        for (const char* dots : {".", ".."})
            if (all || MatchSearchText(search, dots))
                entries.push_back(FindDataOf(dots, 1, 0, dir->written));
    for (const std::unique_ptr<Node>& n : dir->children)
        if (n->problem)
            entries.push_back(ProblemOf(n->problem, n->name));
        else if (all || MatchSearchText(search, n->name.c_str()))
            entries.push_back(FindDataOf(n->name, n->directory, n->size, n->written));
    if (dir->broken && dir->breakAfter == 0) {
        call.Fail(dir->breakError);
        return NULL;
    }
    if (entries.empty()) {
        call.Fail(ERROR_NO_MORE_FILES);
        return NULL;
    }
    Handle* f = NewHandle(kFind, c);
    f->entries.swap(entries);
    f->next = 1;
    f->broken = dir->broken;
    f->breakAt = dir->breakAfter;
    f->breakError = dir->breakError;
    c->find = f;
    if (out)
        *out = f->entries[0];
    call.Succeed();
    return f;
}

BOOL MEMFTP_API MemInternetFindNextFileA(HINTERNET find, LPVOID out)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("InternetFindNextFileA", "");
    Handle* f = Acquire(&call, find, kFind);
    if (!f || call.Fault(1, f->parent))
        return FALSE;
    if (!out) {
        call.Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (f->broken && f->next >= f->breakAt) {
        call.Fail(f->breakError);
        return FALSE;
    }
    if (f->next >= f->entries.size()) {
        call.Fail(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *(WIN32_FIND_DATAA*)out = f->entries[f->next++];
    call.Succeed();
    return TRUE;
}

BOOL MEMFTP_API MemInternetCloseHandle(HINTERNET handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Handle* h = (Handle*)handle;
    int live = handle && g_handles.find(h) != g_handles.end();
    Call call("InternetCloseHandle", live ? kKindNames[h->kind] : "invalid");
    if (!live) {
        call.Fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (call.Fault(0))
        return FALSE;
    CloseTree(h);
    call.Succeed();
    return TRUE;
}

BOOL MEMFTP_API MemInternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD length)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (error)
        *error = 0;
    const std::string& text = g_memFtp.lastReply;
    if (!buffer || text.size() + 1 > *length) {
        *length = (DWORD)(text.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    *length = (DWORD)text.size();
    return TRUE;
}

}  // namespace

MemFtpServer g_memFtp = {0, 0, "/", 0, 0, 0, 0, 0, 0, std::string(), 0, 0, std::string(), 0};

void MemFtpReset(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    while (!g_handles.empty()) {
        Handle* top = *g_handles.begin();
        while (top->parent)
            top = top->parent;
        CloseTree(top);
    }
    g_root.reset();
    g_calls.clear();
    g_hints = MemFtpHintCounts{0, 0};
    g_memFtp = MemFtpServer{0, 0, "/", 0, 0, 0, 0, 0, 0, std::string(), 0, 0, std::string(), 0};
}

void MemFtpAddDirectory(const std::string& path, FILETIME written)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* n = Make(path, 1);
    n->directory = 1;
    n->written = written;
}

void MemFtpAddFile(const std::string& path, uint64_t size, FILETIME written)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* n = Make(path, 0);
    n->size = size;
    n->written = written;
}

FILETIME MemFtpTime(int year, int month, int day, int hour, int minute, int second)
{
    // days from 1601-01-01 to the date (proleptic Gregorian, March-based years)
    int y = year - (month <= 2);
    int era = y / 400;
    int yoe = y - era * 400;
    int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = (long long)era * 146097 + doe - 584694;  // 584694: 1601-01-01
    uint64_t ticks =
        ((uint64_t)days * 86400 + (uint64_t)hour * 3600 + (uint64_t)minute * 60 + second) *
        10000000ull;
    FILETIME t;
    t.dwLowDateTime = (DWORD)ticks;
    t.dwHighDateTime = (DWORD)(ticks >> 32);
    return t;
}

void MemFtpAddProblem(const std::string& path, DWORD bits, const std::string& text)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* dir = Make(path, 1);
    std::unique_ptr<Node> child(new Node());
    child->name = text;
    child->problem = bits;
    dir->children.push_back(std::move(child));  // never found by name: no byName entry
}

void MemFtpRefuseDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Make(path, 1)->refused = 1;
}

void MemFtpBreakListing(const std::string& path, unsigned after, DWORD error)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* n = Make(path, 1);
    n->broken = 1;
    n->breakAfter = after;
    n->breakError = error;
}

std::vector<MemFtpCall> MemFtpCalls(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_calls;
}

std::vector<std::string> MemFtpCallLines(const char* name)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> lines;
    for (const MemFtpCall& c : g_calls)
        if (!name || c.name == name)
            lines.push_back(c.args.empty() ? c.name : c.name + " " + c.args);
    return lines;
}

MemFtpHintCounts MemFtpHints(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_hints;
}

int MemFtpOpenHandles(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return (int)g_handles.size();
}

// ---- the seven calls under their own names
#ifdef _WIN32
// The engine calls through dllimport declarations: each call reads the pointer __imp__Name@N.
// Defining those pointers here keeps WinINet's import library out of the program.
#define MEMFTP_IMPORT(name, symbol) \
    extern "C" decltype(&name) const kMemFtpImport##name __asm__(symbol); \
    decltype(&name) const kMemFtpImport##name = Mem##name;
MEMFTP_IMPORT(InternetOpenA, "__imp__InternetOpenA@20")
MEMFTP_IMPORT(InternetConnectA, "__imp__InternetConnectA@32")
MEMFTP_IMPORT(FtpGetCurrentDirectoryA, "__imp__FtpGetCurrentDirectoryA@12")
MEMFTP_IMPORT(FtpSetCurrentDirectoryA, "__imp__FtpSetCurrentDirectoryA@8")
MEMFTP_IMPORT(FtpFindFirstFileA, "__imp__FtpFindFirstFileA@20")
MEMFTP_IMPORT(InternetFindNextFileA, "__imp__InternetFindNextFileA@8")
MEMFTP_IMPORT(InternetCloseHandle, "__imp__InternetCloseHandle@4")
MEMFTP_IMPORT(InternetGetLastResponseInfoA, "__imp__InternetGetLastResponseInfoA@12")
#else
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR bypass, DWORD flags)
{
    return MemInternetOpenA(agent, accessType, proxy, bypass, flags);
}

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port, LPCSTR user,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context)
{
    return MemInternetConnectA(internet, server, port, user, password, service, flags, context);
}

BOOL FtpGetCurrentDirectoryA(HINTERNET connection, LPSTR directory, LPDWORD length)
{
    return MemFtpGetCurrentDirectoryA(connection, directory, length);
}

BOOL FtpSetCurrentDirectoryA(HINTERNET connection, LPCSTR directory)
{
    return MemFtpSetCurrentDirectoryA(connection, directory);
}

HINTERNET FtpFindFirstFileA(HINTERNET connection, LPCSTR search, WIN32_FIND_DATAA* out,
                            DWORD flags, DWORD_PTR context)
{
    return MemFtpFindFirstFileA(connection, search, out, flags, context);
}

BOOL InternetFindNextFileA(HINTERNET find, LPVOID out)
{
    return MemInternetFindNextFileA(find, out);
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    return MemInternetCloseHandle(handle);
}

BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD length)
{
    return MemInternetGetLastResponseInfoA(error, buffer, length);
}

// On Windows the platform's own (windows_extras.cpp) drops the hint, as WinINet sends nothing
// ahead.
void HintNextDirectory(HINTERNET connection, const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (Handle* h : g_handles) {
        if (h == (Handle*)connection && h->kind == kConnection) {
            h->hint = path;
            return;
        }
    }
}
#endif
