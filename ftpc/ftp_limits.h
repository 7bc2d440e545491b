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
// Bytes already waiting on the control connection when we are about to send a command (text a
// server sent after its last reply): read and thrown away, up to this many; more, or the
// connection closing there, and the connection is lost.
constexpr size_t kStrayBytesMax = 262144;

// Tokens a listing line is split into at most; a line with more keeps its first ones.
constexpr int kListTokensMax = 48;
// One listing line; of a longer one only this much is kept, and reported as a problem. Names
// and facts are never longer than this.
constexpr size_t kListLineMax = 10000;
// Entries kept from one listing, and everything read for it: beyond these the listing fails
// rather than being cut short silently.
constexpr size_t kListEntriesMax = 10000000;
constexpr uint64_t kListLinesMax = 40000000;
constexpr uint64_t kListBytesMax = 8ULL << 30;

// The link guard (link_guard.h): the names and unique facts of the subdirectories of the
// directories on the current path, all of them together; beyond it a subdirectory's fact is
// asked with MLST when it is entered.
constexpr size_t kLinkGuardBytesMax = 64u << 20;
// MLST answers (a directory's path and unique fact) kept per connection, so that no path is
// asked twice; beyond it they are forgotten and asked again.
constexpr size_t kLinkGuardLearntMax = 4096;

// Time-outs in milliseconds: FtpOptions' defaults, and the longest a session accepts. The
// connect time-out bounds each connect (control and data), the reply time-out each reply, each
// wait for the server's data connection (active mode) and each wait for listing data.
constexpr int kConnectTimeoutMsDefault = 15000;
constexpr int kReplyTimeoutMsDefault = 30000;
constexpr int kTimeoutMsMax = 3600000;
// A listing's data connection is also bounded as a whole: no wait for its bytes is longer than
// the reply time-out, and once one reply time-out has passed since it opened, its bytes must
// average at least kDataMinBytesPerSecond since it opened, or the listing fails as timed out.
// A server trickling a byte a second thus fails one reply time-out in (30 s by default); one
// that keeps to the rate is bounded by kListBytesMax / kDataMinBytesPerSecond. Anything faster
// than about two 60-byte listing lines a second passes.
constexpr uint64_t kDataMinBytesPerSecond = 128;

#endif
