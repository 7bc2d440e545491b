// The tree walker and the listing line format.
#include "listing/walker.h"

#include <string.h>

#include <string>
#include <vector>

#include "listing/snapshot.h"
#include "listing/text_style.h"
#include "listing/walk_host.h"

namespace {

struct Walk {
    ListingOptions opt;
    HINTERNET connection;
    FILE* stream;
};

// The directory the walker stands in, asked of the server at most once per directory.
struct Here {
    std::string path;
    bool known;
};

}  // namespace

std::atomic<int> g_abortRequested(0);

// The server's current directory, or the empty text when it will not say.
static std::string CurrentDirectory(HINTERNET connection)
{
    std::string text;
    GetServerDirectory(connection, &text);
    return text;
}

static const std::string& HerePath(Walk* w, Here* here)
{
    if (!here->known) {
        here->path = CurrentDirectory(w->connection);
        here->known = true;
    }
    return here->path;
}

static void Put(Walk* w, const std::string& text)
{
    fwrite(text.data(), 1, text.size(), w->stream);
}

static void PutErrorLine(Walk* w, const char* message, const char* name)
{
    Put(w, std::string(message) + "\"" + name + "\"" + g_textStyle.lineEnd);
}

static std::string DecimalSize(const WIN32_FIND_DATAA* e)
{
    unsigned long long size = ((unsigned long long)e->nFileSizeHigh << 32) | e->nFileSizeLow;
    char digits[24];
    snprintf(digits, sizeof digits, "%llu", size);
    return digits;
}

static void WriteEntryLine(Walk* w, Here* here, const std::string& line, const WIN32_FIND_DATAA* e,
                           int withDate, int withSize)
{
    std::string text;
    if (w->opt.FileListMode)
        text = HerePath(w, here) + "/" + e->cFileName;
    else
        text = line + e->cFileName;
    if (withDate) {
        SYSTEMTIME st;
        memset(&st, 0, sizeof st);
        FileTimeToSystemTime(&e->ftLastWriteTime, &st);
        char date[64];
        snprintf(date, sizeof date, "\t%04d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                 st.wHour, st.wMinute, st.wSecond);
        text += date;
    }
    if (withSize)
        text += "\t" + DecimalSize(e);
    text += g_textStyle.lineEnd;
    Put(w, text);
}

static void ListDirectory(Walk* w, const char* directory, const char* search,
                          const std::string& prefix, const std::string* parentPath, int depth);

static void WriteEntry(Walk* w, Here* here, const WIN32_FIND_DATAA* e, const std::string& prefix,
                       bool last, int depth)
{
    if (g_abortRequested.load(std::memory_order_relaxed))
        return;
    std::string line = prefix + (last ? g_textStyle.lastBranch : g_textStyle.branch);
    if (!(e->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (w->opt.FileView)
            WriteEntryLine(w, here, line, e, w->opt.FileInfo, w->opt.FileSize);
        return;
    }
    std::string childPrefix = prefix + (last ? g_textStyle.blank : g_textStyle.pipe);
    if (strcmp(e->cFileName, ".") == 0 || strcmp(e->cFileName, "..") == 0) {
        HostPostCount(-1);
        return;
    }
    if (w->opt.DirView)
        WriteEntryLine(w, here, line, e, w->opt.DirInfo, 0);
    else
        HostPostCount(-1);
    if (depth + 1 > WALK_MAX_DEPTH) {
        PutErrorLine(w, g_textStyle.tooDeep, e->cFileName);
        return;
    }
    ListDirectory(w, e->cFileName, "*.*", childPrefix, &HerePath(w, here), depth + 1);
}

// Lists one directory. `parentPath` is where the walker stands now (asked of the server when
// NULL); it is where the walk returns afterwards.
static void ListDirectory(Walk* w, const char* directory, const char* search,
                          const std::string& prefix, const std::string* parentPath, int depth)
{
    std::string saved = parentPath ? *parentPath : CurrentDirectory(w->connection);
    if (!FtpSetCurrentDirectoryA(w->connection, directory)) {
        PutErrorLine(w, g_textStyle.badDirectory, directory);
        return;
    }
    WIN32_FIND_DATAA entry;
    memset(&entry, 0, sizeof entry);
    uint32_t total = 0, dirCount = 0;
    HANDLE snap = w->opt.UsePattern
        ? OpenFilteredSnapshot(w->connection, search, &entry, w->opt.Sort, &total, &dirCount,
                               w->opt.PatternString)
        : OpenSnapshot(w->connection, search, &entry, w->opt.Sort, &total, &dirCount);
    if (snap) {
        Here here = {std::string(), false};
        long remaining = w->opt.FileView ? (long)total : (long)dirCount;
        HostPostCount((int)remaining);
        bool last = false;
        do {
            if (w->opt.FileView || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                remaining--;
            if (remaining < 1)
                last = true;
            WriteEntry(w, &here, &entry, prefix, last, depth);
        } while (SnapshotFindNext(w->connection, snap, &entry));
        SnapshotFindClose(w->connection, snap);
    }
    FtpSetCurrentDirectoryA(w->connection, saved.c_str());
}

void WriteListing(HINTERNET connection, FILE* stream, const char* rootText,
                  const ListingOptions* options, const char* standingIn)
{
    Walk w;
    memcpy(&w.opt, options, sizeof w.opt);
    w.connection = connection;
    w.stream = stream;
    std::string root = rootText ? rootText : "";
    if (root.empty())
        root = CurrentDirectory(connection);
    if (w.opt.DirView)
        Put(&w, root + g_textStyle.lineEnd);
    std::string start = standingIn ? standingIn : "";
    ListDirectory(&w, root.c_str(), "*.*", std::string(), standingIn ? &start : NULL, 0);
}
