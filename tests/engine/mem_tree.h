// The real servers' trees (tests/servers/tree*.py) in the in-memory server, for the engine
// suites that run without servers. Each directory lists its entries in an order no name sort
// gives, so a listing that is not sorted shows.
#ifndef KELVOR_TESTS_ENGINE_MEM_TREE_H
#define KELVOR_TESTS_ENGINE_MEM_TREE_H

#include <string>

#include "tests/memftp/memftp.h"

// The times of tree.py: files, /pub/docs, and every other directory.
FILETIME FileTime(void);
FILETIME DocsTime(void);
FILETIME DirTime(void);

// /pub, /patterns, /empty, /kinds (sizes past 32 bits), /engine/mixed (with locked/ refused),
// /engine/deep40, /engine/deep210 and /engine/jp/表 (the platform's bytes of 表).
void ServeSmallTrees(void);

// /big: 10300 empty files f00000 to f10299, added last to first.
void ServeBigTree(void);

// "mem\user\directory\password" for RunListingJob.
std::string MemConnection(const std::string& directory);

// MemFtpCallLines() with the numbers of their calls ("12 RemoteChangeDirectory /pub"), one
// a line, to show in a failure message.
std::string CallRecordText(void);

#endif
