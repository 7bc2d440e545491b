// The in-memory copies of the servers' test trees.
#include "tests/engine/mem_tree.h"

#include <stdio.h>

#include <vector>

// Fills the in-memory FTP server with fixed trees, whose entries mostly share three fixed times.
// ServeSmallTrees adds the small trees, using Nest for its deep chains, and ServeBigTree adds one
// crowded directory. Both act only on the server's own state, so they have to run before a job
// that connects with MemConnection's text. Afterwards CallRecordText turns the server's record of
// calls into numbered lines.
FILETIME FileTime(void) { return MemFtpTime(2021, 4, 5, 6, 7, 8); }
FILETIME DocsTime(void) { return MemFtpTime(2022, 1, 2, 3, 4, 5); }
FILETIME DirTime(void) { return MemFtpTime(2020, 2, 3, 4, 5, 6); }

// Puts the given number of directories named d inside one another below top, with leaf.txt in the
// lowest: 2 levels give top/d/d/leaf.txt.
static void Nest(const std::string& top, int levels)
{
    std::string path = top;
    MemFtpAddDirectory(path, DirTime());
    for (int i = 0; i < levels; i++) {
        path += "/d";
        MemFtpAddDirectory(path, DirTime());
    }
    MemFtpAddFile(path + "/leaf.txt", 1, FileTime());
}

void ServeSmallTrees(void)
{
    MemFtpAddDirectory("/pub", DirTime());
    MemFtpAddFile("/pub/readme.txt", 12, FileTime());
    MemFtpAddDirectory("/pub/docs", DocsTime());
    MemFtpAddFile("/pub/docs/b.txt", 1000, FileTime());
    MemFtpAddFile("/pub/docs/a.txt", 3, FileTime());

    MemFtpAddDirectory("/patterns", DirTime());
    for (const char* name : {"z.gif", "y.jpg", "x.html", "w.txt", "UPPER.HTML", "noext"})
        MemFtpAddFile(std::string("/patterns/") + name, 1, FileTime());
    MemFtpAddDirectory("/patterns/sub", DirTime());
    MemFtpAddFile("/patterns/sub/k.html", 1, FileTime());

    MemFtpAddDirectory("/empty", DirTime());

    MemFtpAddDirectory("/kinds", DirTime());
    MemFtpAddFile("/kinds/two-gib-plus.bin", 2147483649ull, FileTime());
    MemFtpAddFile("/kinds/five.bin", 5368709120ull, FileTime());
    MemFtpAddFile("/kinds/old.txt", 5, MemFtpTime(2001, 2, 3, 4, 5, 6));

    MemFtpAddDirectory("/engine", DirTime());
    MemFtpAddDirectory("/engine/mixed", DirTime());
    MemFtpAddFile("/engine/mixed/z.txt", 2, FileTime());
    MemFtpAddFile("/engine/mixed/open/f.txt", 1, FileTime());
    MemFtpAddFile("/engine/mixed/locked/hidden.txt", 1, FileTime());
    // The file inside gives the refusal something to hide: a walk that got in anyway would list
    // hidden.txt.
    MemFtpRefuseDirectory("/engine/mixed/locked");
    Nest("/engine/deep40", 40);
    Nest("/engine/deep210", 210);
    MemFtpAddFile("/engine/jp/表/inside.txt", 1, FileTime());
}

void ServeBigTree(void)
{
    MemFtpAddDirectory("/big", DirTime());
    for (int i = 10299; i >= 0; i--) {
        char name[32];
        // Zero padding to five digits makes name order the same as number order, so f00002 sorts
        // before f00010.
        snprintf(name, sizeof name, "/big/f%05d", i);
        MemFtpAddFile(name, 0, FileTime());
    }
}

std::string MemConnection(const std::string& directory)
{
    return "mem\\kelvor\\" + directory + "\\kelvor-pw";
}

std::string CallRecordText(void)
{
    std::vector<std::string> lines = MemFtpCallLines();
    std::string text;
    for (size_t i = 0; i < lines.size(); i++)
        text += std::to_string(i + 1) + " " + lines[i] + "\n";
    return text;
}
