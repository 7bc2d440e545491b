// Directory listings over the control connection: "STAT path" answers with the directory's LIST
// lines on many servers (vsftpd, pure-ftpd, pyftpdlib), so many directories can be asked in one
// write and read in order. Only a form proven on one directory is trusted, and every reply and
// the batch as a whole are checked against it.
#ifndef KELVOR_FTPC_FTP_STAT_H
#define KELVOR_FTPC_FTP_STAT_H

#include <stddef.h>

#include <string>
#include <vector>

#include "ftpc/ftp_listing.h"
#include "ftpc/ftp_result.h"
#include "ftpc/ftp_session.h"

// What the connection's STAT replies look like, learnt from its proof (FtpStatProve).
struct FtpStatForm {
    int proven = 0;       // a STAT listing held what the connection's own listing held
    int exact = 0;        // ... with every fact alike (times, precision, zone, link targets)
    int optionA = 0;      // asked as "STAT -a path" (MLSD connections: MLSD lists dot names)
    int optionARefused = 0;  // "STAT -a" refused: plain STAT (pyftpdlib)
    int differs = 0;      // a STAT listing differed from the listing: never proven here
    int pathInFirst = 0;  // the first line is firstHead + path + firstTail; else firstHead alone
    std::string firstHead, firstTail;
    std::string endLine;  // the last line, exactly
    int dots = 0;         // the listing of a readable directory shows "." and "..": every one must
    int hideDotNames = 0; // names starting with '.' are shown by STAT, hidden by the listing
    int dotNamesUnknown = 0;  // proven where no such name was: a STAT listing holding one is
                              // asked again (STAT showed "." and "..", so it would show them)
    int noLinks = 0;      // the listing (MLSD) shows links as what they lead to: a STAT listing
                          // holding a link is asked again
    std::string noopLine;  // NOOP's reply, exactly
    int spaces = 0;        // a path holding a space listed by STAT as by the listing: such paths
                           // go too (vsftpd takes STAT's argument whole)
    int spacesEscaped = 0; // ... each space written "\ " (pure-ftpd splits the argument at
                           // spaces and reads a backslash as an escape)
    int spacesSplit = 0;   // ... listed otherwise, plain and escaped
    int recursive = 0;     // "STAT -R" gave each subdirectory's listing after the directory's own,
                           // under a heading of its path (pure-ftpd): asked so from then on
    int recursiveNot = 0;  // ... refused, ignored (vsftpd) or in another form: never asked so
    int attempts = 0;      // proofs tried on this connection
};

// Proofs tried per connection before the connection stays on the usual way.
constexpr int kStatProofsMax = 8;
// Paths per write, and bytes of STAT commands per write.
constexpr size_t kStatBatchPaths = 128;
constexpr size_t kStatBatchBytes = 16384;
// A STAT listing of more lines than this is asked again: servers cut long ones without a word
// (pure-ftpd at its -L limit, 10000 by default, and lower where so configured).
constexpr size_t kStatLinesMax = 1000;
// One STAT reply as a whole; past it the connection is out of step.
constexpr size_t kStatReplyBytesMax = 8u << 20;
// Of a "STAT -R" reply, the bytes kept; past them its sections are read and dropped.
constexpr size_t kStatRecursiveKeptMax = 4u << 20;
// Of the subdirectories' listings one call hands out (`subtrees`), the bytes at most; past them
// sections are dropped, to be asked for when the walk gets to them.
constexpr size_t kStatSubtreesBytesMax = 16u << 20;

// A subdirectory's listing that came in a "STAT -R" reply: `path` as the walk names it (the
// parent's path, '/', the name). Only a section held whole by a trusted parent's listing, which
// names it as a directory, comes out so.
struct FtpStatSubtree {
    std::string path;
    FtpListing listing;
};

// 1 when `path` may go to the server as STAT's argument: absolute and plain, no component a
// server could read as an option or a pattern (a leading '-' or '~', '*', '?', '[', ']', '{',
// '}'), no space unless `spaces` (pure-ftpd splits the argument there), no control byte, no
// '\', no empty, "." or ".." component, no trailing '/' (but "/" itself).
int FtpStatPathUsable(const char* path, int spaces);

// After `listed` (the connection's own listing of the current directory `path`, read with no
// search): STAT of the same directory and a NOOP in one write, the NOOP's reply next and alone.
// form->proven (and form->exact, never on MLSD connections) set when the STAT listing holds the
// same entries, names, types and file sizes, in any order (exact: every fact too, and in the
// listing's order; STAT lists in an order of its own on MLSD servers), on a
// directory where a difference in hidden names could show (one holding a name that starts with
// '.', or where STAT shows "." and "..", form->dotNamesUnknown then set; on an MLSD connection
// whose STAT takes no -a nothing is asked without such a name); form->differs when it held other
// entries. Each outcome traced. kFtpOk whether proven or not; any other result as FtpCommand's
// (a reply stream out of step breaks the session).
// Where "STAT -R" is not known to fail, the proof asks it so: the directory's own section is
// what is compared, and once proven, each subdirectory's section that can be trusted goes to
// `subtrees` (form->recursive set; form->recursiveNot where none came for a directory that
// holds one).
FtpResult FtpStatProve(FtpSession* s, const char* path, const FtpListing* listed,
                       FtpStatForm* form, std::vector<FtpStatSubtree>* subtrees);

// On a connection whose STAT is proven, after `listed` (as for FtpStatProve) of the current
// directory `path`, which holds a space (and is otherwise FtpStatPathUsable): STAT of it and a
// NOOP, the reply taken as a batch's would be; where that lists anything else, once more with
// each space written "\ " (not where the reply's first line names the path). form->spaces set
// (and form->spacesEscaped) when one lists the same entries as `listed`, form->spacesSplit when
// neither does (4xx: nothing set, for a later try). Results as FtpStatProve's.
FtpResult FtpStatProveSpaces(FtpSession* s, const char* path, const FtpListing* listed,
                             FtpStatForm* form);

// Lists `paths[0..count)` (each FtpStatPathUsable with form->spaces) by STAT under the proven
// `form`: within the batch bounds above, the commands of a batch in one write, the replies read
// in order, then a NOOP whose reply must be the very next one and alone. listed[i] 1 with outs[i] holding the
// entries matching `search` (ftp_listing.h's rules), or 0: to be asked the usual way, and
// outs[i] empty. A path is asked again when its reply refuses, is empty, holds a line that gives
// no entry, lacks "." and ".." where the form has them, holds a link where the form has none,
// holds only the directory's own name, or is too long; the whole batch when any reply or the
// sentinel is out of form (a sentinel out of place breaks the session: kFtpConnectionLost).
// `why[i]` says in a few words why a path was asked again. kFtpOk while the session is usable.
// With `recursive` and form->recursive, each path goes as "STAT -R": its subdirectories'
// trusted sections (as for FtpStatProve, entries matching `search`) go to `subtrees`. A section
// is trusted when its parent's is and names it as a directory (not a link), it passes the checks
// a reply does, and it cannot have been cut: not empty (servers write the heading of a directory
// past their depth limit with nothing under it), and not the last one holding anything where
// the reply holds more than kStatLinesMax lines (a server cut at its entry limit ends there). A
// heading out of place (not a directory named by the section it is under, or out of order)
// puts the whole batch out of form.
FtpResult FtpStatListPaths(FtpSession* s, const FtpStatForm* form, const char* const* paths,
                           size_t count, const char* search, FtpListing* outs, int* listed,
                           const char** why, int recursive, std::vector<FtpStatSubtree>* subtrees);

#endif
