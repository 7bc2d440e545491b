// Every cap and time-out of the FTP client in one place, so that a hostile or broken server
// meets the same bounds everywhere.
#ifndef KELVOR_FTPC_FTP_LIMITS_H
#define KELVOR_FTPC_FTP_LIMITS_H

#include <stddef.h>
#include <stdint.h>

// One reply line: a PWD reply for a 4096-byte path with every byte a doubled quote still fits.
constexpr size_t kReplyLineMax = 16384;
// One whole reply, all lines of a multi-line one together (long banners and FEAT lists fit).
constexpr size_t kReplyBytesMax = 262144;
// 1xx replies accepted before the final reply of one command.
constexpr int kPreliminaryRepliesMax = 16;
// A command line we send, verb and CRLF included.
constexpr size_t kCommandMax = 8192;

// One listing line; of a longer one only this much is kept, and reported as a problem. Names
// and facts are never longer than this.
constexpr size_t kListLineMax = 10000;
// Entries kept from one listing, and everything read for it: beyond these the listing fails
// rather than being cut short silently.
constexpr size_t kListEntriesMax = 10000000;
constexpr uint64_t kListLinesMax = 40000000;
constexpr uint64_t kListBytesMax = 8ULL << 30;

// Directories whose unique fact the link guard remembers per connection.
constexpr size_t kLinkGuardPathsMax = 1000000;

// Time-outs in milliseconds: FtpOptions' defaults, and the longest a session accepts.
constexpr int kConnectTimeoutMsDefault = 15000;
constexpr int kReplyTimeoutMsDefault = 30000;
constexpr int kTimeoutMsMax = 3600000;
// QUIT on close waits no longer than this for the goodbye.
constexpr int kQuitTimeoutMsMax = 3000;

#endif
