// Links that lead back up the tree, for servers whose MLSD follows links and calls a link to a
// directory "type=dir" (pyftpdlib): RFC 3659's "unique" fact of such an entry is that of the
// directory being listed or of one of its ancestors, up to "/" (above where a walk started too),
// so the entry is handed out as a plain file and a walk never loops through it.
//
// The guard follows the session's directory as a path (PWD answers, absolute CWDs, relative
// ones below the current directory) and keeps, for each directory on that path, its unique fact
// and those of its own subdirectories as its last listing gave them: entering a subdirectory
// then costs nothing. A directory whose fact is not known that way (where a walk starts, the
// directories above it) is asked with MLST, once per connection. Memory: the subdirectories of
// the directories on the current path, nothing for files, nothing for directories left behind.
#ifndef KELVOR_FTPC_LINK_GUARD_H
#define KELVOR_FTPC_LINK_GUARD_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct LinkGuardLevel {
    std::string name;    // the path component ("" for "/")
    std::string unique;  // its unique fact; "" while not known
    int looked;          // the fact was looked for (in the parent's listing, or with MLST)
    // From this directory's last listing: each subdirectory as "name\0unique\0", and their
    // offsets in name order; `complete` when nothing of that listing was left out.
    std::string children;
    std::vector<uint32_t> childAt;
    int complete;
};

struct LinkGuard {
    int known = 0;                       // `levels` name the session's directory
    std::vector<LinkGuardLevel> levels;  // "/" first, the current directory last
    std::map<std::string, std::string> learnt;  // MLST answers by path ("": it told none)
    size_t childBytes = 0;               // of every level's children together
    std::vector<std::string> ancestors;  // the listing in progress: the levels' facts, sorted
};

// The server named its current directory (PWD); a path not starting with '/' turns the guard
// off until a later PWD or absolute CWD.
void LinkGuardAt(LinkGuard* g, const std::string& absolute);
// A CWD to `directory` succeeded: absolute, or relative to where we were. A relative one that
// climbs ("..") or starts with '~' leaves the directory unknown: only the server knows then.
void LinkGuardMoved(LinkGuard* g, const char* directory);
// The session's directory as an absolute path, or "" when not known.
std::string LinkGuardWhere(const LinkGuard* g);
// The directory is not known any more (memory ran out while following it).
void LinkGuardForget(LinkGuard* g);

// The path of the first directory on the current path (from "/") whose fact was not looked for
// yet (answers kept from an earlier MLST are taken on the way); 0 when there is none.
int LinkGuardNextUnknown(LinkGuard* g, std::string* path);
// The MLST answer for `path` ("" when the server gave no unique fact or refused).
void LinkGuardLearnt(LinkGuard* g, const std::string& path, const std::string& unique);
// The current directory's own fact, as its listing gave it (MLSD's type=cdir line).
void LinkGuardSetHere(LinkGuard* g, const std::string& unique);

// Over a completed MLSD listing of the current directory, once the facts of every directory on
// the current path were looked for: Begin, Entry for each directory entry, End (`complete`:
// every subdirectory of the listing was given to Entry, none left out by a search text). What
// Entry kept stays even when End is not complete, or follows a failure.
void LinkGuardBeginListing(LinkGuard* g);
// Room for `count` subdirectories whose names and facts take `textBytes` in all, made once (a
// hint: Entry works without it).
void LinkGuardReserve(LinkGuard* g, size_t count, size_t textBytes);
// 1 when the entry's unique fact is that of the current directory or one of its ancestors (a
// link back up the tree); otherwise 0, and the entry is remembered as a subdirectory.
int LinkGuardEntry(LinkGuard* g, const char* name, size_t nameLength, const char* unique,
                   size_t uniqueLength);
void LinkGuardEndListing(LinkGuard* g, int complete);

// "/a/./b/../c//" -> "/a/c". Exposed for tests.
std::string LinkGuardNormalize(const std::string& absolute);

#endif
