// The tree walker and the listing line format.
#include "listing/walker.h"

#include <string.h>

#include <string>

#include "listing/fetch.h"
#include "listing/json_line.h"
#include "listing/name_text.h"
#include "listing/prefetch.h"
#include "listing/snapshot.h"
#include "listing/text_style.h"
#include "listing/walk_host.h"
#include "platform/platform.h"

std::atomic<int> g_abortRequested(0);

namespace {

struct Walk {
    ListingOptions opt;
    RemoteConnection* connection;
    FILE* stream;
    WalkOutcome outcome;
    Prefetch* listings;
    unsigned long directories;  // for the count line (g_listingForm.report)
    unsigned long files;
};

}  // namespace

static void Put(Walk* w, const std::string& text)
{
    fwrite(text.data(), 1, text.size(), w->stream);
}

static std::string LineEnd(void)
{
    return g_listingForm.nulEnds ? std::string(1, '\0') : std::string(g_textStyle.lineEnd);
}

// 1 where problems get error lines among the entries: not in JSON, where the problem's own
// object stands for it, nor where only entries are records.
static int ErrorLines(const Walk* w)
{
    if (g_listingForm.json)
        return 0;
    return !(g_listingForm.entriesOnly && (w->opt.FileListMode || g_listingForm.nulEnds));
}

static std::string ErrorLine(const char* message, const std::string& name,
                             const std::string& reason = std::string())
{
    std::string line = std::string(message) + "\"" + name + "\"";
    if (!reason.empty())
        line += " " + reason;
    return line;
}


// A problem with its error line `line` among the entries (where they get one), the first one
// kept for the job's message; `why` says it in English for the host.
static void Report(Walk* w, const std::string& line, const std::string& path,
                   const std::string& why)
{
    if (ErrorLines(w))
        Put(w, line + LineEnd());
    if (w->outcome.firstLine.empty())
        w->outcome.firstLine = line;
    if (g_listingForm.json)
        Put(w, JsonErrorLine(path, why) + "\n");
    w->outcome.problems++;
    HostListingProblem((path + ": " + why).c_str(), (path + ": " + line).c_str());
}

// Why a call failed, in the listing's words: the server's reply where it refused, else the
// listing's own text; "" where the error line says it already (a lost connection).
static std::string ShownReason(RemoteFailureKind kind, const std::string& reply,
                               const std::string& words)
{
    switch (kind) {
    case kRemoteRefused:
        return reply.empty() ? g_textStyle.reasonRefused : reply;
    case kRemoteTimedOut:
        return g_textStyle.reasonTimedOut;
    case kRemoteAborted:
        return g_textStyle.reasonClosed;
    case kRemoteCannotConnect:
        return g_textStyle.reasonNoData;
    case kRemoteLost:
    case kRemoteNoMemory:
        return std::string();
    default:
        return reply.empty() ? words : reply;
    }
}

static int Stopped(const Walk* w)
{
    return w->outcome.cut || g_abortRequested.load(std::memory_order_relaxed);
}

// Ends the walk after a failure nothing more can be asked past: its last line says so.
// `shown` is why in the listing's words, `why` in English.
static void Cut(Walk* w, const char* message, const char* name, const std::string& path,
                const std::string& shown, const std::string& why)
{
    if (g_abortRequested.load(std::memory_order_relaxed))
        return;  // an abort closes the connection: not a failure of the listing
    Report(w, ErrorLine(message, name, shown), path, why);
    w->outcome.cut = 1;
    w->outcome.cutReason = why;
    w->outcome.cutShown = shown;
}

// A size as tree -h writes it, without the padding: bytes below 1024; else the unit reached
// while the count is 1024 or more of the next one down, with one decimal below 10 ("4.0K",
// "12M"), tree's rounding kept (1048575 bytes are "1024K", 10239 "10.0K").
static std::string HumanSize(uint64_t size)
{
    static const char kUnits[] = "BKMGTPE";
    char text[24];
    if (size < 1024) {
        snprintf(text, sizeof text, "%u", (unsigned)size);
        return text;
    }
    int unit = 1;
    for (; size >= 1024 * 1024; size /= 1024)
        unit++;
    float value = (float)size / 1024.0f;
    snprintf(text, sizeof text, size / 1024 >= 10 ? "%.0f%c" : "%.1f%c", value, kUnits[unit]);
    return text;
}

static std::string DecimalSize(const SnapshotEntry* e)
{
    if (g_listingForm.humanSizes)
        return HumanSize(e->size);
    char digits[24];
    snprintf(digits, sizeof digits, "%llu", (unsigned long long)e->size);
    return digits;
}

// `listPath` is the directory's path as list mode writes it ("/" + "/" + name at the root);
// names: `listPath` and `shown` as the listing shows them (name_text.h).
static void WriteEntryLine(Walk* w, const std::string& listPath, const std::string& line,
                           const SnapshotEntry* e, const char* name, const char* shown,
                           const char* target, int withDate, int withSize, int depth)
{
    if (g_listingForm.json) {
        std::string parent = listPath == "/" ? std::string() : listPath;
        Put(w, JsonEntryLine(parent + "/" + shown, shown, name, target, e, depth) + "\n");
        return;
    }
    std::string text;
    if (w->opt.FileListMode)
        text = listPath + "/" + shown;
    else
        text = line + shown;
    if (withDate) {
        SYSTEMTIME st;
        memset(&st, 0, sizeof st);
        FILETIME written;
        written.dwLowDateTime = (DWORD)e->time;
        written.dwHighDateTime = (DWORD)(e->time >> 32);
        FileTimeToSystemTime(&written, &st);
        char date[64];
        snprintf(date, sizeof date, "\t%04d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                 st.wHour, st.wMinute, st.wSecond);
        text += date;
    }
    if (withSize)
        text += "\t" + DecimalSize(e);
    text += LineEnd();
    Put(w, text);
}

static void ListDirectory(Walk* w, const WalkKey& key, const std::string& path,
                          const std::string& shownPath, const char* name, const std::string& prefix,
                          int depth);

// names: `name` is the server's, joined into the path the walk enters; `shown` is how the
// listing writes it, and `shownPath` the directory's path so.
static void WriteEntry(Walk* w, const WalkKey& key, const std::string& path,
                       const std::string& shownPath, const SnapshotEntry* e, const char* name,
                       const char* shown, const char* target, const std::string& prefix,
                       bool last, int depth)
{
    if (Stopped(w))
        return;
    if (e->type == kRemoteDirectory)
        w->directories++;
    else if (w->opt.FileView)
        w->files++;
    std::string line = prefix + (last ? g_textStyle.lastBranch : g_textStyle.branch);
    if (e->type != kRemoteDirectory) {
        if (w->opt.FileView)
            WriteEntryLine(w, shownPath, line, e, name, shown, target, w->opt.FileInfo,
                           w->opt.FileSize, depth + 1);
        return;
    }
    std::string childPrefix = prefix + (last ? g_textStyle.blank : g_textStyle.pipe);
    if (w->opt.DirView)
        WriteEntryLine(w, shownPath, line, e, name, shown, target, w->opt.DirInfo, 0, depth + 1);
    else
        HostPostCount(-1);
    if (g_listingForm.maxDepth && depth + 1 >= g_listingForm.maxDepth)
        return;  // the last level asked for: written, not entered
    if (depth + 1 > WALK_MAX_DEPTH) {
        // what lies below is not listed: the listing is incomplete
        Report(w, ErrorLine(g_textStyle.tooDeep, shown), JoinServerPath(shownPath, shown),
               "too deep: not listed");
        return;
    }
    ListDirectory(w, key, JoinServerPath(path, name), JoinServerPath(shownPath, shown),
                  shown, childPrefix, depth + 1);
}

// Why a problem record of the listing makes it incomplete (snapshot.h).
static std::string ProblemReason(unsigned bits)
{
    if (bits & kRemoteProblemLine)
        return "a listing line of no known form";
    if (bits & (kRemoteProblemSize | kRemoteProblemTime)) {
        const char* what = (bits & kRemoteProblemSize) && (bits & kRemoteProblemTime)
                               ? "size and date"
                           : (bits & kRemoteProblemSize) ? "size"
                                                         : "date";
        return std::string("an entry whose ") + what + " could not be read";
    }
    if (bits & kRemoteProblemName)
        return "a name that no path can hold";
    return "a name or line too long to be listed whole";
}

// names: each problem of the directory's listing, as an error line and a problem, the text
// as the listing shows it.
static void WriteProblems(Walk* w, const std::string& shownPath,
                          const std::vector<ListingProblem>& problems)
{
    for (const ListingProblem& p : problems) {
        std::string text = ShownName(p.text);
        std::string quoted = "\"" + text + "\"" + ((p.bits & kRemoteProblemCut) ? "..." : "");
        Report(w, g_textStyle.unreadLine + quoted, shownPath, ProblemReason(p.bits) + ": " + quoted);
    }
}

// Lists the directory at the absolute `path`, the listing's `key`; `name` is how its error
// lines name it and `shownPath` how its problems do.
static void ListDirectory(Walk* w, const WalkKey& key, const std::string& path,
                          const std::string& shownPath, const char* name, const std::string& prefix,
                          int depth)
{
    if (Stopped(w))
        return;
    DirListing d;
    TakeListing(w->listings, key, path, depth, &d);
    if (d.status == kFetchOk || d.status == kFetchEmpty)
        WriteProblems(w, shownPath, d.problems);
    switch (d.status) {
    case kFetchOk:
        break;
    case kFetchEmpty:
        return;
    case kFetchCannotEnter:
        if (!g_abortRequested.load(std::memory_order_relaxed))
            Report(w, ErrorLine(g_textStyle.badDirectory, name), shownPath,
                   "cannot enter the directory: " + d.reason);
        return;
    case kFetchFailed:
        if (!g_abortRequested.load(std::memory_order_relaxed))
            Report(w, ErrorLine(g_textStyle.listFailed, name,
                                ShownReason(d.failureKind, d.reply, d.reason)),
                   shownPath, "cannot read the listing: " + d.reason);
        return;
    case kFetchLost:
        Cut(w, g_textStyle.connectionLost, name, shownPath,
            ShownReason(d.failureKind, d.reply, d.reason), d.reason);
        return;
    case kFetchNoMemory:
        Cut(w, g_textStyle.outOfMemory, name, shownPath, std::string(), "out of memory");
        return;
    }
    // list mode writes the directory's path and "/" before each name, "//x" at the root as the
    // GUI always has, or "/x"
    std::string listPath = shownPath == "/" ? std::string(g_listingForm.rootOnce ? "" : "/")
                                            : shownPath;
    const DirSnapshot* s = d.snapshot;
    long remaining = w->opt.FileView ? (long)s->count : (long)s->dirCount;
    HostPostCount((int)remaining);
    w->outcome.counted = 1;
    if (depth == 0 && remaining > 0)
        w->directories++;  // tree(1) counts the root once something is listed below it
    bool last = false;
    WalkKey child = key;
    child.push_back(0);
    for (uint32_t i = 0; i < s->count; i++) {
        const SnapshotEntry* entry = &s->entries[i];
        if (w->opt.FileView || entry->type == kRemoteDirectory)
            remaining--;
        if (remaining < 1)
            last = true;
        WriteEntry(w, child, path, listPath, entry, SnapshotName(s, i), SnapshotShownName(s, i),
                   SnapshotTarget(s, i), prefix, last, depth);
        child.back()++;
    }
    ReleaseListing(&d);
}

// The root's absolute path: the typed text when it is one already (no "." or ".." pieces, no
// empty ones), else the server's name for it, asked after entering it.
static int RootPath(Walk* w, const std::string& rootText, std::string* path,
                    RemoteFailure* failure)
{
    bool canonical = !rootText.empty() && rootText[0] == '/';
    for (size_t at = 1; canonical && at < rootText.size();) {
        size_t end = rootText.find('/', at);
        if (end == std::string::npos)
            end = rootText.size();
        std::string piece = rootText.substr(at, end - at);
        if (piece.empty() ? end != rootText.size() : (piece == "." || piece == ".."))
            canonical = false;
        at = end + 1;
    }
    if (canonical) {
        *path = rootText;
        while (path->size() > 1 && path->back() == '/')
            path->pop_back();
        return 1;
    }
    if (!RemoteChangeDirectory(w->connection, rootText.c_str(), failure))
        return 0;
    return RemoteCurrentDirectory(w->connection, path, failure);
}

// tree(1)'s last lines: a blank one, then the directories and files listed.
static void WriteReport(Walk* w)
{
    char text[96];
    unsigned long d = w->directories, f = w->files;
    if (w->opt.FileView)
        snprintf(text, sizeof text, "%lu director%s, %lu file%s", d, d == 1 ? "y" : "ies", f,
                 f == 1 ? "" : "s");
    else
        snprintf(text, sizeof text, "%lu director%s", d, d == 1 ? "y" : "ies");
    Put(w, LineEnd() + text + LineEnd());
}

WalkOutcome WriteListing(RemoteConnection* connection, FILE* stream, const char* rootText,
                         const ListingOptions* options, const char* standingIn,
                         const WalkConnector* connector)
{
    Walk w;
    memcpy(&w.opt, options, sizeof w.opt);
    w.connection = connection;
    w.stream = stream;
    w.outcome.problems = 0;
    w.outcome.cut = 0;
    w.outcome.counted = 0;
    w.listings = NULL;
    w.directories = 0;
    w.files = 0;
    std::string start;
    RemoteFailure failure;
    if (standingIn)
        start = standingIn;
    else
        RemoteCurrentDirectory(connection, &start, &failure);
    std::string root = rootText ? rootText : "";
    if (root.empty())
        root = start;
    // names: the root as the listing shows it; the server's own text is what the walk enters
    std::string shownRoot = ShownName(root);
    if (w.opt.DirView && !g_listingForm.json)
        Put(&w, shownRoot + LineEnd());
    std::string path;
    if (!RootPath(&w, root, &path, &failure)) {
        if (RemoteFailureEndsConnection(&failure))
            Cut(&w, g_textStyle.connectionLost, shownRoot.c_str(), shownRoot,
                ShownReason(failure.kind, failure.reply, failure.words), failure.words);
        else
            Report(&w, ErrorLine(g_textStyle.badDirectory, shownRoot), shownRoot,
                   "cannot enter the directory: " + failure.words);
    } else if (!(w.listings = StartPrefetch(connection, connector, &w.opt, path))) {
        Cut(&w, g_textStyle.outOfMemory, shownRoot.c_str(), shownRoot, std::string(),
            "out of memory");
    } else {
        ListDirectory(&w, WalkKey(), path, ShownName(path), shownRoot.c_str(), std::string(), 0);
        StopPrefetch(w.listings);
    }
    if (g_listingForm.report && !w.opt.FileListMode && !g_listingForm.json &&
        !g_listingForm.nulEnds && !g_abortRequested.load(std::memory_order_relaxed))
        WriteReport(&w);
    if (!w.outcome.cut && !start.empty())  // after an abort too, as far as the connection lets
        RemoteChangeDirectory(connection, start.c_str(), &failure);
    return w.outcome;
}

int AbortWalk(void)
{
    return AbortWalkConnections();
}
