// A listing exchange on the control connection (the listing command, its replies, LIST where
// MLSD is refused, the link guard's MLST after it) over ftp_data.h's data connection and
// listing_reader.h's lines.
#include "ftpc/ftp_listing.h"

#include <string.h>

#include <new>
#include <string>

#include "ftpc/ftp_data.h"
#include "ftpc/listing_reader.h"

// For servers whose MLSD follows links: directory entries that lead back to this directory or
// one above it are handed out as files (link_guard.h).
static FtpResult GuardListing(FtpSession* s, ListingReader* r) {
    LinkGuard* g = &s->links;
    if (!g->known) return kFtpOk;
    if (!r->cdirUnique.empty()) LinkGuardSetHere(g, r->cdirUnique);
    FtpListing* out = r->out;
    int anyDirectory = 0;
    for (size_t i = 0; i < out->records.size() && !anyDirectory; i++)
        anyDirectory = (out->records[i].flags & kFtpRecordDirectory) &&
                       FtpListingEntry(out, i).uniqueLength > 0;
    std::string path;
    while (anyDirectory && LinkGuardNextUnknown(g, &path)) {
        FtpReply reply;
        std::string unique;
        FtpResult result = FtpCommand(s, "MLST", path.c_str(), &reply);
        if (result != kFtpOk && result != kFtpInvalidParameter) return result;
        if (result != kFtpOk || !ParseMlstUnique(reply, &unique)) unique.clear();
        LinkGuardLearnt(g, path, unique);
    }
    LinkGuardBeginListing(g);
    size_t count = 0, textBytes = 0;
    for (size_t i = 0; i < out->records.size(); i++) {
        if (!(out->records[i].flags & kFtpRecordDirectory)) continue;
        FtpEntry e = FtpListingEntry(out, i);
        count++;
        textBytes += e.nameLength + e.uniqueLength;
    }
    LinkGuardReserve(g, count, textBytes);
    for (size_t i = 0; i < out->records.size(); i++) {
        if (!(out->records[i].flags & kFtpRecordDirectory)) continue;
        FtpEntry e = FtpListingEntry(out, i);
        if (LinkGuardEntry(g, e.name, e.nameLength, e.unique, e.uniqueLength)) {
            // a link back up the tree, never walked into
            out->records[i].flags &= (uint8_t)~kFtpRecordDirectory;
            FtpTrace(s, ": a link back up the tree, handed out as a file:", e.name, e.nameLength);
        }
    }
    LinkGuardEndListing(g, r->allDirectoriesKept);
    return kFtpOk;
}

static int Guarded(const FtpSession* s) {
    return s->features.mlsd && s->features.factOffered[3] && s->features.factEnabled[3];
}

const char* FtpListingVerb(const FtpSession* s) { return s->features.mlsd ? "MLSD" : "LIST"; }

const char* FtpListingArgument(const FtpSession* s) {
    return !s->features.mlsd && s->options.listHidden ? "-a" : NULL;
}

static void TraceNote(FtpSession* s, const char* text) { FtpTrace(s, ":", text, strlen(text)); }

static int TakeBytes(void* reader, const char* data, size_t length) {
    return ListingReaderTake((ListingReader*)reader, data, length);
}

static FtpResult List(FtpSession* s, const char* search, size_t nameMax, FtpListing* out,
                      FtpTransfer* t) {
    FtpReply reply;
    FtpResult result;
    int guarded = Guarded(s);
    if (guarded && !s->links.known && !s->pwdNotUnix) {
        // Where we are, for the guard: one PWD after a CWD it could not follow.
        std::string path;
        result = FtpPrintWorkingDirectory(s, &path);
        if (result != kFtpOk && result != kFtpRefused) return result;
        if (result == kFtpOk && s->cwdKnown && !s->links.known) LinkGuardAt(&s->links, path);
    }
    int mlsd = s->features.mlsd;
    t->verb = FtpListingVerb(s);
    if (!s->typeSent) {
        if ((result = FtpCommand(s, "TYPE", "A", &reply)) != kFtpOk) return result;
        s->typeSent = 1;  // ASCII is the default anyway; a refusal changes nothing
    }
    if ((result = FtpDataOpen(s, t)) != kFtpOk) return result;
    // A bare command (but for LIST's -a): a pattern or path as argument would be globbed by the
    // server.
    if ((result = FtpSend(s, t->verb, FtpListingArgument(s))) != kFtpOk) return result;
    t->sent = 1;
    if (s->tls && t->dataFd >= 0) FtpDataBeginTls(s, t);
    if ((result = FtpDataTakeReply(s, t)) != kFtpOk) return result;
    if (t->finished && t->final >= 300) return kFtpRefused;  // 425, 450, 550...
    if (!t->finished && t->dataFd < 0 && (result = FtpDataAccept(s, t)) != kFtpOk) return result;
    if (t->finished && t->final >= 400) return kFtpRefused;  // 425 while we waited
    if (s->tls && t->dataFd >= 0 && (result = FtpDataSecure(s, t)) != kFtpOk) return result;

    ListingReader r;
    ListingReaderStart(&r, out, mlsd, search, nameMax);
    int how = kDataEnded;
    // A final reply without any preliminary (an empty listing) may still come with data.
    FtpResult dataResult = t->dataFd < 0 ? kFtpOk : FtpDataRead(s, t, TakeBytes, &r, &how);
    FtpDataClose(t);  // closing our end tells a server still sending that we stopped
    if (dataResult != kFtpOk) return dataResult;
    if ((result = FtpDataAwaitFinal(s, t)) != kFtpOk) return result;
    if (r.error != kFtpOk) return r.error;  // past a cap: whatever the server says to that
    // 426, 451 and the like mean the listing was cut short: the server's words say why.
    if (t->final >= 400) return kFtpRefused;
    if (how == kDataClosedUnsaid && ListingReaderAtLineEnd(&r)) {
        // Many servers close a TLS data connection without its close_notify. Its bytes ended
        // with a whole line, and the server's reply on the protected control connection says
        // the listing is complete: taken as whole.
        TraceNote(s, "the data connection closed without TLS close_notify at a line end, and "
                     "the listing is complete: accepted");
    } else if (how != kDataEnded) {
        // The server says the listing is complete, and its data connection broke off: no
        // telling what is missing, nor what the server will do next.
        TraceNote(s, how == kDataClosedUnsaid
                         ? "the data connection closed without TLS close_notify mid-line under "
                           "a complete listing"
                         : "the data connection was reset under a complete listing");
        return FtpBreak(s, kFtpConnectionReset);
    }
    ListingReaderEnd(&r);
    if (r.error != kFtpOk) return r.error;
    return mlsd && guarded ? GuardListing(s, &r) : kFtpOk;
}

// A server may offer MLST in FEAT and still refuse MLSD (proftpd under <Limit MLSD> DenyAll).
// Until MLSD has listed a directory on this connection, a 5xx to it is answered with LIST.
static int MayFallBackToList(const FtpSession* s, const FtpTransfer* t) {
    return s->features.mlsd && !s->mlsdListed && t->finished && t->final / 100 == 5 && !s->broken;
}

// The same directory by LIST: where that lists it, LIST from now on; where it is refused too,
// the directory is what cannot be read, and MLSD stays.
static FtpResult ListInstead(FtpSession* s, const char* search, size_t nameMax, FtpListing* out,
                             FtpTransfer* t) {
    TraceNote(s, "MLSD refused before it ever listed: the directory asked by LIST");
    *t = FtpTransfer();
    s->features.mlsd = 0;
    FtpResult result = List(s, search, nameMax, out, t);
    if (result == kFtpRefused) {
        s->features.mlsd = 1;
        TraceNote(s, "LIST refused too: MLSD stays");
    } else if (result == kFtpOk) {
        TraceNote(s, "LIST from now on");
    }
    return result;
}

FtpResult FtpListDirectory(FtpSession* s, const char* search, size_t nameMax, FtpListing* out) {
    out->text.clear();
    out->records.clear();
    FtpTransfer t;
    FtpResult result;
    try {
        result = List(s, search, nameMax, out, &t);
        if (result == kFtpRefused && MayFallBackToList(s, &t)) {
            FtpDataClose(&t);
            result = ListInstead(s, search, nameMax, out, &t);
        }
        if (result == kFtpOk && s->features.mlsd) s->mlsdListed = 1;
    } catch (const std::bad_alloc&) {
        // Give back what the listing took, then get back in step with the server: the reply
        // to the data command may still be coming.
        std::string().swap(out->text);
        std::vector<FtpListingRecord>().swap(out->records);
        FtpDataClose(&t);
        LinkGuardEndListing(&s->links, 0);
        try {
            if (t.sent && FtpDataAwaitFinal(s, &t) != kFtpOk) s->broken = 1;
        } catch (const std::bad_alloc&) {
            s->broken = 1;
        }
        result = kFtpNoMemory;
    }
    FtpDataClose(&t);
    if (result != kFtpOk) {
        out->text.clear();
        out->records.clear();
    }
    return result;
}
