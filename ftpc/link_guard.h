// Links that lead back up the tree, for servers whose MLSD follows links and calls a link to a
// directory "type=dir" (pyftpdlib): RFC 3659's "unique" fact of such an entry is that of the
// directory being listed or one of its ancestors, so the entry is handed out as a plain file and
// a walk never loops through it.
#ifndef KELVOR_FTPC_LINK_GUARD_H
#define KELVOR_FTPC_LINK_GUARD_H

#include <stddef.h>

#include <map>
#include <set>
#include <string>

struct LinkGuard {
    std::string where;  // the session's directory as an absolute path; empty when unknown
    std::map<std::string, std::string> uniqueOf;  // absolute directory path -> unique fact
};

// The server named its current directory (PWD).
void LinkGuardAt(LinkGuard* g, const std::string& absolute);
// A CWD to `directory` succeeded: absolute, or relative to where we were.
void LinkGuardMoved(LinkGuard* g, const char* directory);
// Records the unique fact of the current directory itself (from MLST).
void LinkGuardSetHere(LinkGuard* g, const std::string& unique);
// 1 when the current directory's own unique fact is known.
int LinkGuardKnowsHere(const LinkGuard* g);

// The unique facts of the current directory and of every known ancestor, asked once per listing.
std::set<std::string> LinkGuardAncestors(const LinkGuard* g);
// For a directory entry of an MLSD listing of the current directory: 1 when its unique fact is
// one of `ancestors` (a link back up the tree); otherwise remembers it and returns 0.
int LinkGuardLoops(LinkGuard* g, const std::set<std::string>& ancestors, const char* name,
                   size_t nameLength, const char* unique, size_t uniqueLength);

// "/a/./b/../c//" -> "/a/c". Exposed for tests.
std::string LinkGuardNormalize(const std::string& absolute);

#endif
