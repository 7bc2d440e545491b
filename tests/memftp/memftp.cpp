// The in-memory FTP server: the tree, the injected faults, the call record, and the calls of
// listing/remote.h over them.
#include "tests/memftp/memftp.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "ftpc/name_match.h"

namespace {

// A directory owns its nodes through `children`, which keeps the order a listing shows; `byName`
// holds raw pointers to the same nodes for path lookup. The pointers stay good while `children`
// grows because only the unique_ptrs move, not the nodes.
struct Node {
    std::string name;
    int type = kRemoteFile;  // RemoteEntryType
    std::string target;
    uint64_t size = 0;
    uint64_t written = 0;
    int timePrecision = kRemoteTimeSecond;
    int timeUtc = 0;
    int sizeKnown = 1;
    // Resolve fails for a refused directory and for anything below it, so neither a change nor a
    // listing gets there.
    int refused = 0;
    unsigned problem = 0;  // kRemoteProblem* bits: a problem, `name` its text (no entry)
    RemoteFailureKind breakKind = kRemoteOk;  // the listing breaks after `breakAfter` items
    unsigned breakAfter = 0;
    std::vector<std::unique_ptr<Node>> children;  // in the order added
    std::map<std::string, Node*> byName;
};

}  // namespace

// Closing only sets `closed`; the record lives on until MemFtpReset.
struct RemoteClient {
    unsigned number;
    int closed;
};

struct RemoteConnection {
    unsigned number;
    RemoteClient* client;
    std::string cwd;       // "/" or "/a/b"
    std::string hint;      // given before the coming change: the one after it
    std::string expected;  // the hint the coming change should follow ("" none)
    int dropped;           // the server dropped it: every call on it fails
    int listHidden;        // its login's RemoteLogin::listHidden
    int listedOne;         // a RemoteList of it succeeded (g_memFtp.listPaths 2)
    // A count rather than a flag: Call::Over raises it and Call::Return lowers it, so overlapping
    // calls still come out at 0.
    int busy;              // a call is under way on it
    int closed;
    // Atomic because HandOut reads it between items without the lock, while RemoteAbort sets it
    // from another thread.
    std::atomic<int> aborted{0};
};

const int kRemoteHasTls = 0;
const int kRemoteCanListHidden = 1;

// The calls read these switches under g_lock; what RemoteListPaths needs after unlocking it copies
// out first.
MemFtpServer g_memFtp;

namespace {

// Guards the tree, the records and the counters. It is not recursive, so sinks and the inBatch
// hook run with it released, and helpers that are called locked must not take it again.
std::mutex g_lock;
std::condition_variable g_returned;
std::unique_ptr<Node> g_root;
std::vector<MemFtpCall> g_calls;
// Everything handed out since the reset, closed or not, so that a call on a closed one is
// noted instead of reaching freed memory.
std::vector<std::unique_ptr<RemoteClient>> g_clients;
std::vector<std::unique_ptr<RemoteConnection>> g_connections;
std::vector<std::string> g_breaches;
// How often a directory change matched the hint given for it, and how often it did not.
MemFtpHintCounts g_hints;
unsigned g_returns;      // calls returned
unsigned g_underWay;     // calls arrived and not returned
// One for each returned RemoteList, failed ones included, and one for each path a RemoteListPaths
// call listed. MemFtpWaitForQuiet waits on this total.
unsigned g_listsReturned;
unsigned g_batches;      // RemoteListPaths calls

// The root is made on first use, so MemFtpReset only has to drop the old tree. Called locked.
Node* Root()
{
    if (!g_root) {
        g_root.reset(new Node());
        g_root->type = kRemoteDirectory;
    }
    return g_root.get();
}

// The names in a path, with empty parts left out: "/a//b/" gives "a" and "b", and both "/" and ""
// give nothing.
std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        // With no further slash the last part runs to the end; `at` then becomes size + 1, which
        // ends the loop.
        if (end == std::string::npos)
            end = path.size();
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// The node at `path`, made (with its parents, as directories) when missing. Called locked.
Node* Make(const std::string& path, int type)
{
    Node* n = Root();
    std::vector<std::string> parts = Split(path);
    for (size_t i = 0; i < parts.size(); i++) {
        // Noted as a breach, but the node is still made, so the test goes on and finds the mistake
        // in MemFtpBreaches.
        if (parts[i].find('\0') != std::string::npos || parts[i] == "." || parts[i] == "..")
            g_breaches.push_back("a name no listing can hand out: " + path);
        auto found = n->byName.find(parts[i]);
        // A node that is already there keeps its type and contents; callers that need a certain
        // type set it themselves afterwards.
        if (found != n->byName.end()) {
            n = found->second;
            continue;
        }
        std::unique_ptr<Node> child(new Node());
        child->name = parts[i];
        // Only the last part gets the asked type: for a file "/a/b/c", `a` and `b` become
        // directories and `c` the file.
        child->type = i + 1 < parts.size() ? (int)kRemoteDirectory : type;
        // Taken before the move below leaves `child` empty.
        Node* raw = child.get();
        n->children.push_back(std::move(child));
        n->byName[parts[i]] = raw;
        n = raw;
    }
    return n;
}

// Resolves `text` from `cwd` as a server would: absolute or relative, "." and ".." (the root's
// parent is the root). The directory found and its path, or NULL when missing, not a
// directory, or refused on the way.
Node* Resolve(const std::string& cwd, const std::string& text, std::string* pathOut)
{
    // An absolute text starts from no parts at all, a relative one from the parts of `cwd`.
    std::vector<std::string> parts = !text.empty() && text[0] == '/' ? std::vector<std::string>()
                                                                     : Split(cwd);
    // Dots are worked out on the names alone, before any lookup: from "/a/b" the text "../c" gives
    // a, b, then a, then a, c, so "/a/c". A name cancelled by a later ".." therefore need not
    // exist.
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
        // A link is not a directory here, so a path through one fails as a missing one does.
        if (found == n->byName.end() || found->second->type != kRemoteDirectory ||
            found->second->refused)
            return NULL;
        n = found->second;
        path += "/" + part;
    }
    *pathOut = path.empty() ? "/" : path;
    return n;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 0 give 4294967296.
uint64_t Ticks(FILETIME t)
{
    return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
}

// A zero time means that none is known. This also overwrites the precision, so MemFtpDescribeEntry
// has to come after the call that adds the entry.
void SetTime(Node* n, FILETIME written)
{
    n->written = Ticks(written);
    n->timePrecision = n->written ? kRemoteTimeSecond : kRemoteTimeNone;
}

// The reply as remote.h hands it out: its last line, without the line end, control
// characters as \xNN.
std::string ReplyLine(const std::string& text)
{
    std::string line = text;
    // The line ends at the very end go first; otherwise the search for the last line would find an
    // empty one. "230-Hi\r\n230 Done\r\n" comes out as "230 Done".
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    size_t cut = line.find_last_of('\n');
    if (cut != std::string::npos)
        line.erase(0, cut + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::string out;
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters;
    // they are copied as they are. A tab becomes \x09.
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7f) {
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// The server's own reply for a kind that comes with one, "" for the others.
const char* OwnReply(RemoteFailureKind kind)
{
    // The empty default also tells FillFailure that a kind carries no reply, so a kind added here
    // starts to use lastReply as well.
    switch (kind) {
    case kRemoteRefused: return "550 Permission denied.";
    case kRemoteLogin: return "530 Login incorrect.";
    case kRemoteNoGreeting: return "421 Service not available.";
    default: return "";
    }
}

// The words of a failure without a reply, as the real implementations word them.
const char* WordsOf(RemoteFailureKind kind, int onConnect)
{
    // For the kinds that come with a reply these words are only the fallback, used when the reply
    // is empty after trimming.
    switch (kind) {
    case kRemoteOk: return "";
    case kRemoteRefused: return "refused by the server";
    case kRemoteLost: return "the connection was lost";
    case kRemoteTimedOut: return "the server did not answer in time";
    case kRemoteNotResolved: return "no address is known for it";
    case kRemoteCannotConnect:
        // The same kind has two meanings: during RemoteConnect the control connection failed, in a
        // later call the data connection did.
        return onConnect ? "connection refused" : "no data connection could be made";
    case kRemoteNoGreeting: return "the server sent no greeting";
    case kRemoteLogin: return "the server refused the user name or password";
    case kRemoteTls: return "TLS could not be had";
    case kRemoteNoMemory: return "out of memory";
    case kRemoteAborted: return "the connection was closed";
    case kRemoteBadArgument: return "a line break or NUL in an argument";
    case kRemoteUnavailable: return "the FTP client cannot be used";
    }
    return "";
}

// Fills `failure` for `kind`; `reply` is the server's text for a kind that comes with one ("":
// lastReply, else the server's own).
void FillFailure(RemoteFailureKind kind, int onConnect, const std::string& reply,
                 RemoteFailure* failure)
{
    // Each field is set or cleared, so a record that is used for several calls keeps nothing from
    // an earlier failure.
    failure->kind = kind;
    failure->tlsReason = kind == kRemoteTls ? kRemoteTlsSettings : kRemoteTlsNoFailure;
    failure->reply.clear();
    failure->detail.clear();
    failure->words = WordsOf(kind, onConnect);
    if (!*OwnReply(kind))
        return;
    // The most specific text wins: the reply given for this call, then the scenario's lastReply,
    // then the built-in one.
    std::string text = !reply.empty()               ? reply
                       : !g_memFtp.lastReply.empty() ? g_memFtp.lastReply
                                                     : std::string(OwnReply(kind));
    failure->reply = ReplyLine(text);
    if (!failure->reply.empty())
        failure->words = failure->reply;
}

// After these kinds the connection is marked dropped and its later calls fail as lost; after a
// refusal it stays usable.
int EndsConnection(RemoteFailureKind kind)
{
    return kind == kRemoteLost || kind == kRemoteTimedOut;
}

int HoldsBreak(const std::string& text)
{
    // The explicit length 3 keeps the NUL in the set; without it the string would end after
    // "\r\n". A NUL can only turn up in text that arrives as a std::string, such as the login's
    // fields.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// One call from its arrival to its return: numbered and recorded at once, its outcome filled in
// when it ends. Made and ended under the lock.
struct Call {
    // An index, not a reference: while a listing is handed out unlocked, other calls append to
    // g_calls and may move its records.
    size_t index;
    // Set by Over only when the call may use the connection, so Return lowers `busy` exactly when
    // Over raised it.
    RemoteConnection* connection = NULL;
    RemoteFailure* failure;
    int onConnect = 0;

    // Nothing ends the call by itself: each path out of a function must go through Return, or
    // g_underWay stays raised and MemFtpWaitForQuiet can only time out.
    Call(const char* name, const std::string& args, RemoteFailure* failureOut)
        : failure(failureOut)
    {
        MemFtpCall record;
        record.name = name;
        record.args = args;
        record.connection = 0;
        // A call counts as successful until Fail says otherwise.
        record.ok = 1;
        record.failure = kRemoteOk;
        // Together with returnOrder this shows overlap. A call whose returnOrder is at most
        // another's returnsBefore had ended when the other arrived: the first returns as 1, the
        // next then arrives with 1. A returnOrder of 0 means it has not returned yet.
        record.returnsBefore = g_returns;
        record.returnOrder = 0;
        // The hook runs under g_lock, so it must not use any function here that takes the lock.
        record.mark = g_memFtp.mark ? g_memFtp.mark() : 0;
        g_calls.push_back(record);
        index = g_calls.size() - 1;
        g_underWay++;
    }

    // Counts from 1, so a 0 in failCall, dropAtCall or dropConnectionAtCall picks no call. Each
    // recorded call uses up a number, also those that check for no fault, such as RemoteAbort and
    // RemoteCanListPaths.
    unsigned Number() const { return (unsigned)index + 1; }

    // Takes the call's connection: 0 with the call failed when it is none handed out or closed
    // (noted). Another call under way on it is noted too, and this one goes on.
    int Over(RemoteConnection* c)
    {
        // The pointer is only compared with those handed out, and read after it is known.
        if (!c || !Known(c)) {
            g_breaches.push_back(g_calls[index].name + " on no connection handed out");
            Fail(kRemoteBadArgument);
            return 0;
        }
        g_calls[index].connection = c->number;
        if (c->closed) {
            g_breaches.push_back(g_calls[index].name + " on closed connection " +
                                 std::to_string(c->number));
            Fail(kRemoteAborted);
            return 0;
        }
        if (c->busy)
            g_breaches.push_back(g_calls[index].name + " while another call is under way on " +
                                 "connection " + std::to_string(c->number));
        connection = c;
        c->busy++;
        return 1;
    }

    // Closed connections are still known, which lets Over tell a closed one from a pointer that
    // never came from here.
    static int Known(RemoteConnection* c)
    {
        for (const auto& held : g_connections)
            if (held.get() == c)
                return 1;
        return 0;
    }

    // The kind of the injected fault, drop or abort that ends the call here; kRemoteOk: none.
    RemoteFailureKind InjectedFault(int reachesServer)
    {
        // The order decides when several apply: an abort first, then a dropped connection, then
        // the fault set for this number, then the general drop.
        unsigned number = Number();
        RemoteConnection* c = connection;
        if (c && c->aborted.load())
            return kRemoteAborted;
        // The drop at a given call hits just this connection, and the flag makes it last; other
        // connections go on.
        if (c && (c->dropped || g_memFtp.dropConnectionAtCall == number)) {
            c->dropped = 1;
            return kRemoteLost;
        }
        if (g_memFtp.failCall == number) {
            if (c && EndsConnection(g_memFtp.failKind))
                c->dropped = 1;
            return g_memFtp.failKind;
        }
        // From this number on, each call that reaches the server is lost, new connects included.
        // With dropAtCall 5, calls 1 to 4 are untouched.
        if (reachesServer && g_memFtp.dropAtCall && number >= g_memFtp.dropAtCall) {
            if (c)
                c->dropped = 1;
            return kRemoteLost;
        }
        return kRemoteOk;
    }

    // 1 when an injected fault ends the call here: then it has failed.
    int Fault(int reachesServer)
    {
        // Over has to come first where there is a connection; without it the abort and drop checks
        // are skipped.
        RemoteFailureKind kind = InjectedFault(reachesServer);
        if (kind == kRemoteOk)
            return 0;
        Fail(kind);
        return 1;
    }

    // Fails the call with `kind` (and `reply` for a refusal).
    void Fail(RemoteFailureKind kind, const std::string& reply = std::string())
    {
        g_calls[index].ok = 0;
        g_calls[index].failure = kind;
        // Closing, aborting and RemoteCanListPaths have no failure record; for them only the call
        // record shows the failure.
        if (failure)
            FillFailure(kind, onConnect, reply, failure);
    }

    int Failed() const { return !g_calls[index].ok; }

    // The call returns (with `ok` as recorded).
    int Return()
    {
        // Must run locked, so after a listing was handed out the lock is taken again first.
        if (connection)
            connection->busy--;
        g_calls[index].returnOrder = ++g_returns;
        if (g_calls[index].name == "RemoteList")
            g_listsReturned++;
        // `listed` is filled by RemoteListPaths alone, so a RemoteList is not counted twice.
        g_listsReturned += (unsigned)g_calls[index].listed.size();
        g_underWay--;
        g_returned.notify_all();
        return g_calls[index].ok;
    }
};

// Only noted: Fail skips a missing record.
void CheckFailureRecord(RemoteFailure* failure)
{
    if (!failure)
        g_breaches.push_back("a call without a failure record");
}

}  // namespace

// ---- the calls

RemoteClient* RemoteOpenClient(RemoteFailure* failure)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CheckFailureRecord(failure);
    Call call("RemoteOpenClient", "", failure);
    // The injected fault is asked first, so its kind wins over openFails.
    if (!call.Fault(0) && g_memFtp.openFails)
        call.Fail(kRemoteUnavailable);
    if (call.Failed()) {
        call.Return();
        return NULL;
    }
    g_clients.emplace_back(new RemoteClient{(unsigned)g_clients.size() + 1, 0});
    call.Return();
    return g_clients.back().get();
}

void RemoteCloseClient(RemoteClient* client)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("RemoteCloseClient", "", NULL);
    // Looked up before `closed` is read, so a stray pointer is never followed.
    int known = 0;
    for (const auto& held : g_clients)
        known |= held.get() == client;
    if (!known) {
        g_breaches.push_back("RemoteCloseClient of no client handed out");
    } else if (client->closed) {
        g_breaches.push_back("RemoteCloseClient of a closed client");
    } else {
        // Connections have to be closed before their client. The client is closed all the same,
        // and each connection left open gives its own breach.
        for (const auto& c : g_connections)
            if (c->client == client && !c->closed)
                g_breaches.push_back("RemoteCloseClient before connection " +
                                     std::to_string(c->number) + " was closed");
        client->closed = 1;
    }
    call.Return();
}

RemoteConnection* RemoteConnect(RemoteClient* client, const RemoteLogin* login,
                                RemoteFailure* failure)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CheckFailureRecord(failure);
    if (!login) {
        g_breaches.push_back("RemoteConnect without a login");
        Call call("RemoteConnect", "(null)", failure);
        call.Fail(kRemoteBadArgument);
        call.Return();
        return NULL;
    }
    // Recorded as host, port, user, password and passive with spaces between, for example "h 21 u
    // p 1"; tests that compare call lines depend on this order.
    Call call("RemoteConnect", login->host + " " + std::to_string(login->port) + " " +
                                   login->user + " " + login->password + " " +
                                   std::to_string(login->passive),
              failure);
    // Set before anything can fail, so that WordsOf picks the wording for a connect.
    call.onConnect = 1;
    int knownClient = 0;
    for (const auto& held : g_clients)
        knownClient |= held.get() == client && !client->closed;
    if (!knownClient) {
        g_breaches.push_back("RemoteConnect on no open client");
        call.Fail(kRemoteBadArgument);
        call.Return();
        return NULL;
    }
    if (call.Fault(1)) {
        call.Return();
        return NULL;
    }
    unsigned open = 0;
    // A dropped connection counts as open until it is closed. With connectionsMax 2 and two of
    // them held, a third connect gets the 421 reply; 0 sets no limit.
    for (const auto& c : g_connections)
        open += !c->closed;
    std::string start;
    // The first condition that holds decides the failure. The last one also does work: on success
    // it leaves the resolved login directory in `start`.
    if (login->tlsMode != kRemoteTlsNever)
        call.Fail(kRemoteTls);  // no TLS here, as in a build without it
    else if (login->port < 1 || login->port > 65535 || HoldsBreak(login->host) ||
             HoldsBreak(login->user) || HoldsBreak(login->password))
        call.Fail(kRemoteBadArgument);
    else if (login->host.empty())
        call.Fail(kRemoteNotResolved);
    else if (g_memFtp.connectionsMax && open >= g_memFtp.connectionsMax)
        call.Fail(kRemoteRefused, "421 Too many connections.");
    else if (g_memFtp.connectFails != kRemoteOk)
        call.Fail(g_memFtp.connectFails, g_memFtp.connectReply);
    else if (!Resolve("/", g_memFtp.loginDirectory, &start))
        call.Fail(kRemoteLogin, "530 No home directory.");
    if (call.Failed()) {
        call.Return();
        return NULL;
    }
    std::unique_ptr<RemoteConnection> c(new RemoteConnection());
    c->number = (unsigned)g_connections.size() + 1;
    c->client = client;
    c->cwd = start;
    c->dropped = 0;
    c->listHidden = login->listHidden;
    c->listedOne = 0;
    c->busy = 0;
    c->closed = 0;
    // Entered by hand, because Over needs a connection that exists when the call arrives.
    // call.connection stays NULL, so Return leaves `busy` alone.
    g_calls[call.index].connection = c->number;
    g_connections.push_back(std::move(c));
    call.Return();
    return g_connections.back().get();
}

int RemoteCurrentDirectory(RemoteConnection* c, std::string* path, RemoteFailure* failure)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CheckFailureRecord(failure);
    Call call("RemoteCurrentDirectory", "", failure);
    // When Over or Fault returns early, the failure is already recorded and Return hands back 0.
    if (!call.Over(c) || call.Fault(1))
        return call.Return();
    // pwdRefused comes before pwdOverride; without either, the answer is the path as Resolve built
    // it.
    if (!path) {
        g_breaches.push_back("RemoteCurrentDirectory without a path");
        call.Fail(kRemoteBadArgument);
    } else if (g_memFtp.pwdRefused) {
        call.Fail(kRemoteRefused);
    } else {
        *path = g_memFtp.pwdOverride ? g_memFtp.pwdText : c->cwd;
    }
    return call.Return();
}

int RemoteChangeDirectory(RemoteConnection* c, const char* directory, RemoteFailure* failure)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CheckFailureRecord(failure);
    Call call("RemoteChangeDirectory", directory ? directory : "(null)", failure);
    if (!call.Over(c) || call.Fault(1))
        return call.Return();
    if (!directory) {
        g_breaches.push_back("RemoteChangeDirectory without a directory");
        call.Fail(kRemoteBadArgument);
        return call.Return();
    }
    if (HoldsBreak(directory)) {
        call.Fail(kRemoteBadArgument);
        return call.Return();
    }
    // The hint is compared as text, not as a resolved path, and counts even if the server then
    // refuses the change. A change that already ended in a fault does not get here.
    if (!c->expected.empty()) {
        if (c->expected == directory)
            g_hints.followed++;
        else
            g_hints.missed++;
    }
    // A hint is one change ahead. After RemoteHintNext("/b"), the change to "/a" moves "/b" into
    // `expected`, and the change after that is followed if it names "/b" and missed otherwise.
    // Clearing keeps a hint from serving twice.
    c->expected.swap(c->hint);
    c->hint.clear();
    if (*directory) {  // the empty text stays where it is
        // Resolved into a local, so a refused change leaves the connection where it was.
        std::string path;
        if (!Resolve(c->cwd, directory, &path))
            call.Fail(kRemoteRefused, g_memFtp.lastReply.empty()
                                          ? "550 Failed to change directory."
                                          : g_memFtp.lastReply);
        else
            c->cwd = path;
    }
    return call.Return();
}

namespace {

// One item of a listing, copied out of the tree so that the sink is called unlocked.
struct Item {
    unsigned problem;
    std::string name;
    std::string target;
    // Its text pointers stay unset until HandOut: `name` and `target` may move their characters
    // while the vector of items still grows.
    RemoteEntry entry;
};

// The items of the directory `dir` that `search` selects on connection `c`. Called locked.
void Gather(Node* dir, const char* search, RemoteConnection* c, std::vector<Item>* items)
{
    int all = SearchTextMatchesAll(search);
    for (const std::unique_ptr<Node>& n : dir->children) {
        // Problems pass whatever the search text is, since they stand for lines that gave no entry
        // and have no name to match.
        if (!n->problem && !all && !MatchSearchText(search, n->name.c_str()))
            continue;
        // A login that asked for hidden entries sees dot names even on a server that hides them.
        if (!n->problem && g_memFtp.hidesDotNames && n->name[0] == '.' && !c->listHidden)
            continue;
        items->push_back(Item());
        Item& item = items->back();
        item.problem = n->problem;
        item.name = n->name;
        item.target = n->target;
        RemoteEntry& e = item.entry;
        e.type = n->type;
        e.sizeKnown = n->sizeKnown;
        // An unknown size or time is handed out as 0, whatever the node holds.
        e.size = n->sizeKnown ? n->size : 0;
        e.sizeApprox = 0;
        e.timePrecision = n->timePrecision;
        e.time = n->timePrecision == kRemoteTimeNone ? 0 : n->written;
        e.timeUtc = n->timeUtc;
    }
}

// Hands `items` to `sink`, unlocked, as the server's lines come in: an abort ends them, and so
// does a break after `breakAt` items of `breakKind` (kRemoteOk: none). How they ended.
RemoteFailureKind HandOut(std::vector<Item>& items, const RemoteSink* sink, RemoteConnection* c,
                          RemoteFailureKind breakKind, size_t breakAt)
{
    RemoteFailureKind ended = kRemoteOk;
    // Runs once past the last item, so an abort or a break that falls after it is still noticed.
    for (size_t i = 0; ended == kRemoteOk; i++) {
        // The break point is capped at the number of items. With three items, a break after 5
        // comes after the third and a break after 0 before the first. It is checked before the
        // abort, so it wins when both apply.
        if (breakKind != kRemoteOk && i == (breakAt < items.size() ? breakAt : items.size()))
            ended = breakKind;
        else if (c->aborted.load())
            ended = kRemoteAborted;
        if (ended != kRemoteOk || i == items.size())
            break;
        Item& item = items[i];
        int taken;
        if (item.problem) {
            RemoteProblem p = {item.problem, item.name.c_str(), item.name.size()};
            taken = sink->problem(sink->context, &p);
        } else {
            // Set only now that the items no longer move; the sink can use these pointers during
            // its call.
            item.entry.name = item.name.c_str();
            item.entry.nameLength = item.name.size();
            item.entry.target = item.target.c_str();
            item.entry.targetLength = item.target.size();
            taken = sink->entry(sink->context, &item.entry);
        }
        // A sink that returns 0 stops the listing, which is then reported as out of memory.
        if (!taken)
            ended = kRemoteNoMemory;
    }
    return ended;
}

}  // namespace

int RemoteList(RemoteConnection* c, const char* search, const RemoteSink* sink,
               RemoteFailure* failure)
{
    std::vector<Item> items;
    RemoteFailureKind breakKind = kRemoteOk;
    size_t breakAt = 0;
    // A unique_lock, because it has to be released while the sink runs.
    std::unique_lock<std::mutex> lock(g_lock);
    CheckFailureRecord(failure);
    Call call("RemoteList", search ? search : "(null)", failure);
    if (!call.Over(c) || call.Fault(1))
        return call.Return();
    if (!sink || !sink->entry || !sink->problem) {
        g_breaches.push_back("RemoteList without a sink");
        call.Fail(kRemoteBadArgument);
        return call.Return();
    }
    if (search && (HoldsBreak(search) || strchr(search, '/'))) {
        call.Fail(kRemoteBadArgument);  // only the current directory is listed
        return call.Return();
    }
    std::string path;
    // Looked up again on each listing, since a test may have changed the tree after the connection
    // entered the directory.
    Node* dir = Resolve("/", c->cwd, &path);
    if (!dir) {  // refused by the test since the change
        call.Fail(kRemoteRefused);
        return call.Return();
    }
    Gather(dir, search, c, &items);
    // Copied while locked, as the node must not be read after the unlock.
    breakKind = dir->breakKind;
    breakAt = dir->breakAfter;
    // From here the sink may make other calls or wait for another thread. The connection stays
    // busy, so closing it or using it meanwhile is noted as a breach.
    lock.unlock();

    RemoteFailureKind ended = HandOut(items, sink, c, breakKind, breakAt);

    lock.lock();
    if (ended != kRemoteOk) {
        if (EndsConnection(ended))
            c->dropped = 1;
        call.Fail(ended);
    } else {
        // Only a whole listing counts; with listPaths 2 this is what makes RemoteCanListPaths say
        // yes.
        c->listedOne = 1;
    }
    return call.Return();
}

// Not recorded as a call: hints take no call number, so giving more or fewer of them does not
// shift failCall or dropAtCall. NULL or "" takes a hint back.
void RemoteHintNext(RemoteConnection* c, const char* path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!c || !Call::Known(c) || c->closed) {
        g_breaches.push_back("RemoteHintNext on no open connection");
        return;
    }
    c->hint = path ? path : "";
}

int RemoteCanListPaths(RemoteConnection* c, int exact)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("RemoteCanListPaths", std::to_string(exact), NULL);
    if (!call.Over(c))
        return call.Return();
    // listPaths 0 means no, 2 means only after a successful RemoteList on this connection, and
    // other values mean yes. An exact listing also needs listPathsExact.
    int can = g_memFtp.listPaths && !c->dropped && !c->aborted.load() &&
              (g_memFtp.listPaths != 2 || c->listedOne) && (!exact || g_memFtp.listPathsExact);
    // The answer is not the call's outcome: a "no" is still recorded as a successful call.
    call.Return();
    return can;
}

int RemoteListPaths(RemoteConnection* c, const char* const* paths, size_t count,
                    const char* search, int exact, const RemoteSink* sinks, int* results,
                    RemoteFailure* failure)
{
    std::unique_lock<std::mutex> lock(g_lock);
    CheckFailureRecord(failure);
    std::string args = std::to_string(exact) + " " + (search ? search : "(null)");
    std::vector<std::string> asked;
    for (size_t i = 0; paths && i < count; i++) {
        asked.push_back(paths[i] ? paths[i] : "(null)");
        args += " " + asked.back();
    }
    Call call("RemoteListPaths", args, failure);
    g_calls[call.index].paths = asked;
    // Counts from 1 and includes calls that fail below; loseBatch and the inBatch hook use this
    // number.
    unsigned batch = ++g_batches;
    if (count && (!results || !paths || !sinks)) {
        g_breaches.push_back("RemoteListPaths without paths, sinks or results");
        call.Fail(kRemoteBadArgument);
        return call.Return();
    }
    // Done before anything else can end the call, so after any failure below, the paths not listed
    // are marked to be asked again.
    for (size_t i = 0; i < count; i++)
        results[i] = kRemotePathAskAgain;
    if (!call.Over(c))
        return call.Return();
    if (g_memFtp.listPaths == 0 || (g_memFtp.listPaths == 2 && !c->listedOne) ||
        (exact && !g_memFtp.listPathsExact))
        g_breaches.push_back("RemoteListPaths where RemoteCanListPaths says no");
    if (call.Fault(1)) {
        // Fault has already recorded a failure; for a kind that leaves the connection standing,
        // the call is turned back into a success that listed nothing.
        RemoteFailureKind kind = g_calls[call.index].failure;
        if (!EndsConnection(kind)) {  // refused: every path is asked again, the connection stays
            g_calls[call.index].ok = 1;
            g_calls[call.index].failure = kRemoteOk;
            *failure = RemoteFailure();
        }
        return call.Return();
    }
    if (search && (HoldsBreak(search) || strchr(search, '/'))) {
        call.Fail(kRemoteBadArgument);
        return call.Return();
    }
    // every listing is read whole before any is handed out
    std::vector<std::vector<Item>> listings(count);
    // A separate mark, because an empty directory also has no items but counts as listed.
    std::vector<int> listable(count, 0);
    for (size_t i = 0; i < count; i++) {
        if (!sinks[i].entry || !sinks[i].problem) {
            g_breaches.push_back("RemoteListPaths without a sink");
            continue;
        }
        std::string path = paths[i] ? paths[i] : "";
        std::string resolved;
        // Only absolute paths are looked up, so the connection's current directory plays no part.
        Node* dir = path.empty() || path[0] != '/' || HoldsBreak(path) ? NULL
                                                                       : Resolve("/", path, &resolved);
        // A directory whose listing is set to break is left to be asked again; RemoteList is where
        // that break happens.
        if (!dir || dir->breakKind != kRemoteOk)
            continue;
        // Compared as text, so the path must be spelled as in the scenario.
        if (std::find(g_memFtp.askAgain.begin(), g_memFtp.askAgain.end(), path) !=
            g_memFtp.askAgain.end())
            continue;
        Gather(dir, search, c, &listings[i]);
        listable[i] = 1;
    }
    // Without a loss for this batch the limit is out of reach.
    unsigned loseAfter = g_memFtp.loseBatch == batch ? g_memFtp.loseBatchAfter : UINT_MAX;
    void (*inBatch)(unsigned, size_t) = g_memFtp.inBatch;
    lock.unlock();

    RemoteFailureKind ended = kRemoteOk;
    size_t handedOut = 0;
    std::vector<std::string> listed;
    for (size_t i = 0; i < count && ended == kRemoteOk; i++) {
        if (!listable[i])
            continue;
        // Called unlocked before each listing with the batch and the number of listings handed out
        // so far, so a test can abort or change things at an exact point.
        if (inBatch)
            inBatch(batch, handedOut);
        // With loseBatchAfter 1 and three listable paths, the first is listed, the loss comes
        // before the second, and the last two stay to be asked again. A limit not below the number
        // of listable paths causes no loss.
        if (handedOut >= loseAfter) {
            ended = kRemoteLost;
            break;
        }
        if (c->aborted.load()) {
            ended = kRemoteAborted;
            break;
        }
        // No break is passed, since directories with one were left out above; only an abort or the
        // sink can end it early.
        RemoteFailureKind one = HandOut(listings[i], &sinks[i], c, kRemoteOk, 0);
        if (one == kRemoteAborted) {
            ended = one;  // cut short: no listing
            break;
        }
        results[i] = kRemotePathListed;  // whole, or its sink ran out of memory
        listed.push_back(paths[i]);
        handedOut++;
    }

    lock.lock();
    // Has to be in the record before Return, which adds its length to g_listsReturned.
    g_calls[call.index].listed = listed;
    if (ended != kRemoteOk) {
        c->dropped |= ended == kRemoteLost;
        call.Fail(ended);
    }
    return call.Return();
}

// Its connects return at once: there is nothing under way to stop.
void RemoteStopConnecting(RemoteClient* client)
{
    (void)client;
}

// Meant to be called while another thread's call is under way, so unlike Over it does not note a
// busy connection. The flag is never cleared: the running listing stops at its next item, and
// later calls fail as aborted.
void RemoteAbort(RemoteConnection* c)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("RemoteAbort", "", NULL);
    if (!c || !Call::Known(c)) {
        g_breaches.push_back("RemoteAbort on no connection handed out");
    } else {
        g_calls[call.index].connection = c->number;
        if (c->closed)
            g_breaches.push_back("RemoteAbort on closed connection " + std::to_string(c->number));
        c->aborted.store(1);
    }
    call.Return();
}

void RemoteClose(RemoteConnection* c)
{
    // Closing nothing is allowed and leaves no record, so it takes no call number.
    if (!c)
        return;
    std::lock_guard<std::mutex> guard(g_lock);
    Call call("RemoteClose", "", NULL);
    if (!Call::Known(c)) {
        g_breaches.push_back("RemoteClose of no connection handed out");
    } else {
        g_calls[call.index].connection = c->number;
        if (c->closed)
            g_breaches.push_back("RemoteClose of closed connection " + std::to_string(c->number));
        // Noted, but the connection is closed anyway; it stays allocated, so the call still under
        // way can finish.
        if (c->busy)
            g_breaches.push_back("RemoteClose while a call is under way on connection " +
                                 std::to_string(c->number));
        c->closed = 1;
    }
    call.Return();
}

// A plain switch of the scenario, not recorded as a call.
int RemoteReplacesLostConnections(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_memFtp.replacesLostConnections;
}

int RemoteUsesTls(RemoteConnection* c)
{
    (void)c;
    return 0;  // the tree in memory is reached without TLS
}

int RemoteCheckTls(const RemoteLogin* login, std::string* error)
{
    if (login->tlsMode == kRemoteTlsNever)
        return 1;
    *error = "this build has no TLS";
    return 0;
}

// ---- the scenario

void MemFtpReset(void)
{
    // No call may be under way: a listing running unlocked still uses its connection and its place
    // in g_calls, and both go away here.
    std::lock_guard<std::mutex> guard(g_lock);
    g_root.reset();
    g_calls.clear();
    g_clients.clear();
    g_connections.clear();
    g_breaches.clear();
    g_hints = MemFtpHintCounts{0, 0};
    g_returns = 0;
    g_underWay = 0;
    g_listsReturned = 0;
    g_batches = 0;
    // Assigning a new value puts all switches and hooks back to their defaults, so a test sets its
    // scenario after the reset.
    g_memFtp = MemFtpServer();
}

void MemFtpAddDirectory(const std::string& path, FILETIME written)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* n = Make(path, kRemoteDirectory);
    // Make leaves the type of an existing node alone, so it is set here.
    n->type = kRemoteDirectory;
    SetTime(n, written);
}

void MemFtpAddFile(const std::string& path, uint64_t size, FILETIME written)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* n = Make(path, kRemoteFile);
    n->size = size;
    SetTime(n, written);
}

void MemFtpAddLink(const std::string& path, const std::string& target, FILETIME written)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* n = Make(path, kRemoteLink);
    n->type = kRemoteLink;
    n->target = target;
    // The size given for a link is the length of its target text: "/a/b" gives 4.
    n->size = target.size();
    SetTime(n, written);
}

// Call it after the entry was added, because adding sets the precision again. A missing path is
// made as a file.
void MemFtpDescribeEntry(const std::string& path, int timePrecision, int timeUtc, int sizeKnown)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* n = Make(path, kRemoteFile);
    n->timePrecision = timePrecision;
    n->timeUtc = timeUtc;
    n->sizeKnown = sizeKnown;
}

FILETIME MemFtpTime(int year, int month, int day, int hour, int minute, int second)
{
    // days from 1601-01-01 to the date (proleptic Gregorian, March-based years)
    int y = year - (month <= 2);
    // The calendar repeats every 400 years, which are 146097 days.
    int era = y / 400;
    int yoe = y - era * 400;
    // Counting the year from March puts the leap day last, so the month lengths follow one
    // formula: 1 March gives 0 and 1 January 306.
    int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1601-01-01 the year counts as 1600: era 4, yoe 0, doe 306, so 584388 + 306 - 584694 = 0.
    long long days = (long long)era * 146097 + doe - 584694;  // 584694: 1601-01-01
    // Seconds times ten million, as a FILETIME counts in steps of 100 nanoseconds. Dates before
    // 1601 do not fit the unsigned value.
    uint64_t ticks =
        ((uint64_t)days * 86400 + (uint64_t)hour * 3600 + (uint64_t)minute * 60 + second) *
        10000000ull;
    FILETIME t;
    t.dwLowDateTime = (DWORD)ticks;
    t.dwHighDateTime = (DWORD)(ticks >> 32);
    return t;
}

void MemFtpAddProblem(const std::string& path, unsigned bits, const std::string& text)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* dir = Make(path, kRemoteDirectory);
    std::unique_ptr<Node> child(new Node());
    child->name = text;
    // Must not be 0, since a 0 here marks an ordinary entry for Gather and HandOut.
    child->problem = bits ? bits : (unsigned)kRemoteProblemLine;
    dir->children.push_back(std::move(child));  // never found by name: no byName entry
}

void MemFtpRefuseDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Make(path, kRemoteDirectory)->refused = 1;
}

// `after` counts the items that the search selects, problems included, not all nodes of the
// directory. kRemoteOk as the kind means no break.
void MemFtpBreakListing(const std::string& path, unsigned after, RemoteFailureKind kind)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Node* n = Make(path, kRemoteDirectory);
    n->breakKind = kind;
    n->breakAfter = after;
}

// ---- the record

std::vector<MemFtpCall> MemFtpCalls(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // A copy, so the test can go through it while other threads still make calls.
    return g_calls;
}

std::vector<std::string> MemFtpCallLines(const char* name)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> lines;
    // NULL selects all calls. The lines come in order of arrival, not of return.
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

int MemFtpOpenClients(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    int open = 0;
    for (const auto& c : g_clients)
        open += !c->closed;
    return open;
}

// Connections the server dropped count too: they still have to be closed.
int MemFtpOpenConnections(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    int open = 0;
    for (const auto& c : g_connections)
        open += !c->closed;
    return open;
}

std::vector<std::string> MemFtpBreaches(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_breaches;
}

int MemFtpWaitForQuiet(unsigned listings, unsigned timeoutSeconds)
{
    std::unique_lock<std::mutex> lock(g_lock);
    // Returns at once if the condition already holds, and 0 on timeout. `listings` is a total
    // since the reset, not a number of further ones. Calling this from a sink cannot succeed, as
    // the sink's own call is still under way.
    return g_returned.wait_for(lock, std::chrono::seconds(timeoutSeconds), [listings] {
        return g_listsReturned >= listings && g_underWay == 0;
    });
}
