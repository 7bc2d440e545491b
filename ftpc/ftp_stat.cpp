// STAT listings over the control connection: the proof against the connection's own listing,
// and batches of STAT commands read back in order and checked reply by reply, then a NOOP.
#include "ftpc/ftp_stat.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "ftpc/ftp_limits.h"
#include "ftpc/listing_reader.h"
#include "ftpc/tls.h"

int FtpStatPathUsable(const char* path, int spaces) {
    if (path[0] != '/') return 0;
    if (strcmp(path, "/") == 0) return 1;
    size_t length = strlen(path);
    if (length + 12 > kCommandMax || path[length - 1] == '/') return 0;
    for (const char* c = path; *c; c++) {
        unsigned char b = (unsigned char)*c;
        if (b < 0x20 || b == 0x7f || strchr("*?[]{}\\", b) || (b == ' ' && !spaces)) return 0;
        if (b != '/') continue;
        const char* name = c + 1;
        size_t n = strcspn(name, "/");
        if (n == 0 || name[0] == '-' || name[0] == '~') return 0;
        if ((n == 1 && name[0] == '.') || (n == 2 && name[0] == '.' && name[1] == '.')) return 0;
    }
    return 1;
}

// One STAT reply as read: its first and last line, its body lines (each with '\n', as far as
// kStatLinesMax + 1 lines) and what they showed.
struct StatReply {
    int code = 0;
    int multiLine = 0;
    std::string first, last;
    std::string body;
    size_t lines = 0;
    int replyLike = 0;  // a body line that reads as a reply line ("ddd " or "ddd-")
    int dot = 0, dotDot = 0;
};

static FtpResult Lost(FtpSession* s) { return FtpBreak(s, kFtpConnectionLost); }

static FtpResult ResultOf(FtpSession* s, NetResult r) {
    switch (r) {
    case kNetTimeout: return FtpBreak(s, kFtpTimeout);
    case kNetClosed: return FtpBreak(s, kFtpConnectionReset);
    case kNetWoken: return FtpBreak(s, kFtpAborted);
    default: return Lost(s);
    }
}

// The next line of the control connection, without its CR LF; `*bytes` counts what the reply
// took. Each wait for bytes is bounded by the reply time-out.
static FtpResult NextLine(FtpSession* s, std::string* line, size_t* bytes) {
    char buffer[kTlsRecordMax];
    size_t from = 0;
    for (;;) {
        size_t nl = s->received.find('\n', from);
        if (nl != std::string::npos) {
            line->assign(s->received, 0, nl);
            s->received.erase(0, nl + 1);
            *bytes += nl + 1;
            if (!line->empty() && line->back() == '\r') line->pop_back();
            if (*bytes > kStatReplyBytesMax) return Lost(s);
            FtpTrace(s, "<", line->data(), line->size());
            return kFtpOk;
        }
        from = s->received.size();
        if (from > kReplyLineMax) return Lost(s);
        size_t got;
        NetResult r = StreamReceive(s->control, s->tls, buffer, sizeof buffer,
                                    s->options.replyTimeoutMs, s->wake[0], &got);
        if (r != kNetOk) return ResultOf(s, r);
        if (got == 0) return Lost(s);
        s->received.append(buffer, got);
    }
}

static int Digits3(const std::string& line) {
    return line.size() >= 3 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' &&
           line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
}

static int ReadsAsReplyLine(const std::string& line) {
    return Digits3(line) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

static int EndsWith(const std::string& line, const char* tail) {
    size_t n = strlen(tail);
    return line.size() > n && line.compare(line.size() - n, n, tail) == 0;
}

static FtpResult ReadStatReply(FtpSession* s, StatReply* out) {
    size_t bytes = 0;
    FtpResult r = NextLine(s, &out->first, &bytes);
    if (r != kFtpOk) return r;
    if (!ReadsAsReplyLine(out->first)) return Lost(s);
    out->code = atoi(out->first.substr(0, 3).c_str());
    out->multiLine = out->first.size() > 3 && out->first[3] == '-';
    s->lastReply.code = out->code;
    s->lastReply.lines.assign(1, out->first);
    if (!out->multiLine) return kFtpOk;
    std::string line;
    for (;;) {
        if ((r = NextLine(s, &line, &bytes)) != kFtpOk) return r;
        if (line.compare(0, 3, out->first, 0, 3) == 0 && (line.size() == 3 || line[3] == ' ')) {
            out->last = line;
            s->lastReply.lines.push_back(line);
            return kFtpOk;
        }
        if (ReadsAsReplyLine(line)) out->replyLike = 1;
        if (line.empty()) continue;
        if (line[0] == 'd' && EndsWith(line, " .")) out->dot = 1;
        if (line[0] == 'd' && EndsWith(line, " ..")) out->dotDot = 1;
        if (++out->lines > kStatLinesMax + 1) continue;
        out->body += line;
        out->body += '\n';
    }
}

// The STAT reply's body lines as a listing; 0 when a cap was passed.
static int ReadBody(const StatReply& reply, const char* search, FtpListing* out) {
    ListingReader r;
    ListingReaderStart(&r, out, 0, search, 0);
    ListingReaderTake(&r, reply.body.data(), reply.body.size());
    ListingReaderEnd(&r);
    return r.error == kFtpOk;
}

// The records of `listing` in name order (exact 0: STAT keeps an order of its own on MLSD
// servers) or as they came.
static std::vector<size_t> Order(const FtpListing* listing, int exact) {
    std::vector<size_t> order(listing->records.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    if (!exact)
        std::stable_sort(order.begin(), order.end(), [listing](size_t a, size_t b) {
            FtpEntry x = FtpListingEntry(listing, a), y = FtpListingEntry(listing, b);
            int c = memcmp(x.name, y.name, x.nameLength < y.nameLength ? x.nameLength : y.nameLength);
            return c < 0 || (c == 0 && x.nameLength < y.nameLength);
        });
    return order;
}

static int Agree(const FtpListing* a, const FtpListing* b, int exact) {
    if (a->records.size() != b->records.size()) return 0;
    std::vector<size_t> inA = Order(a, exact), inB = Order(b, exact);
    for (size_t i = 0; i < inA.size(); i++) {
        FtpEntry x = FtpListingEntry(a, inA[i]), y = FtpListingEntry(b, inB[i]);
        if (x.problem || y.problem) return 0;
        if (x.nameLength != y.nameLength || memcmp(x.name, y.name, x.nameLength) != 0) return 0;
        if (x.isDirectory != y.isDirectory || x.isLink != y.isLink) return 0;
        int sized = exact || (!x.isDirectory && !x.isLink);
        if (sized && (x.sizeKnown != y.sizeKnown || x.size != y.size || x.sizeApprox != y.sizeApprox))
            return 0;
        if (exact && (x.time != y.time || x.timePrecision != y.timePrecision ||
                      x.timeUtc != y.timeUtc || x.targetLength != y.targetLength ||
                      memcmp(x.target, y.target, x.targetLength) != 0))
            return 0;
    }
    return 1;
}

// Leaves out the records whose names start with '.'; 1 when any was left out.
static int DropDotNames(FtpListing* listing) {
    size_t kept = 0;
    for (size_t i = 0; i < listing->records.size(); i++) {
        FtpEntry e = FtpListingEntry(listing, i);
        if (!e.problem && e.name[0] == '.') continue;
        listing->records[kept++] = listing->records[i];
    }
    int dropped = kept < listing->records.size();
    listing->records.resize(kept);
    return dropped;
}

static int HoldsDotName(const FtpListing* listing) {
    for (size_t i = 0; i < listing->records.size(); i++)
        if (FtpListingEntry(listing, i).name[0] == '.') return 1;
    return 0;
}

static std::string StatCommand(const FtpStatForm* form, const char* path) {
    std::string text = form->optionA ? "STAT -a " : "STAT ";
    for (const char* c = path; *c; c++) {
        if (*c == ' ' && form->spacesEscaped) text += '\\';
        text += *c;
    }
    text += "\r\n";
    return text;
}

static void Note(FtpSession* s, const char* words, const char* path) {
    std::string text = words;
    if (path) {
        text += ": ";
        text += path;
    }
    FtpTrace(s, ":", text.data(), text.size());
}

// *quiet 1 when nothing waits on the control connection past the replies read: no byte kept,
// none arriving now. A closed connection is lost.
static FtpResult NothingWaiting(FtpSession* s, int* quiet) {
    *quiet = 0;
    if (!s->received.empty()) return kFtpOk;
    char buffer[kTlsRecordMax];
    size_t got;
    NetResult n = StreamReceive(s->control, s->tls, buffer, sizeof buffer, 0, s->wake[0], &got);
    if (n == kNetOk) {
        if (got) s->received.append(buffer, got);
        return got ? kFtpOk : Lost(s);
    }
    if (n != kNetTimeout) return ResultOf(s, n);
    *quiet = 1;
    return kFtpOk;
}

// Sends NOOP by itself (no stray bytes read and thrown away: there must be none; `sent`: it went
// out with the command before) and reads its reply. *alone 1 when nothing waited before it, its
// reply is `expected` (or, with `expected` NULL, a 200: *line keeps it), and nothing came after.
static FtpResult Sentinel(FtpSession* s, int sent, const std::string* expected,
                          std::string* line, int* alone) {
    *alone = 0;
    if (!sent) {
        int quiet;
        FtpResult r = NothingWaiting(s, &quiet);
        if (r != kFtpOk || !quiet) return r;
        FtpTrace(s, ">", "NOOP", 4);
        s->commands++;
        NetResult n = StreamSendAll(s->control, s->tls, "NOOP\r\n", 6, s->options.replyTimeoutMs,
                          s->wake[0]);
        if (n != kNetOk) return ResultOf(s, n);
    }
    size_t bytes = 0;
    FtpResult r = NextLine(s, line, &bytes);
    if (r != kFtpOk) return r;
    if (!expected && line->compare(0, 4, "200-") == 0) {
        // a NOOP answered in several lines: read whole, and no sentinel (*line empty)
        std::string end;
        do {
            if ((r = NextLine(s, &end, &bytes)) != kFtpOk) return r;
        } while (!(end.compare(0, 3, "200") == 0 && (end.size() == 3 || end[3] == ' ')));
        line->clear();
    } else if (expected ? *line != *expected : line->compare(0, 4, "200 ") != 0) {
        return kFtpOk;
    }
    int quiet;
    if ((r = NothingWaiting(s, &quiet)) != kFtpOk) return r;
    *alone = quiet;
    return kFtpOk;
}

// Learns the first line's form from the proof's reply: the path inside it once, or not at all.
static int LearnFirstLine(const std::string& first, const char* path, FtpStatForm* form) {
    size_t at = first.find(path);
    if (at == std::string::npos) {
        form->pathInFirst = 0;
        form->firstHead = first;
        form->firstTail.clear();
        return 1;
    }
    if (first.find(path, at + 1) != std::string::npos) return 0;
    form->pathInFirst = 1;
    form->firstHead = first.substr(0, at);
    form->firstTail = first.substr(at + strlen(path));
    return 1;
}

// One proof's exchange: STAT of `path` in `form`'s way and a NOOP in one write, the STAT reply
// read, then the NOOP's (`expected`, or any 200 with `expected` NULL: *noop keeps it) next and
// alone; anything else breaks the session.
static FtpResult AskOnce(FtpSession* s, const FtpStatForm* form, const char* path,
                         const std::string* expected, StatReply* reply, std::string* noop) {
    FtpResult r = FtpSendLines(s, StatCommand(form, path) + "NOOP\r\n");
    if (r != kFtpOk) return r;
    if ((r = ReadStatReply(s, reply)) != kFtpOk) return r;
    int alone;
    if ((r = Sentinel(s, 1, expected, noop, &alone)) != kFtpOk) return r;
    if (alone) return kFtpOk;
    Note(s, "STAT: replies out of step after the proof", path);
    return Lost(s);
}

static FtpResult Prove(FtpSession* s, const char* path, const FtpListing* listed,
                       FtpStatForm* form) {
    FtpStatForm trial;
    trial.optionARefused = form->optionARefused;
    trial.optionA = (s->features.mlsd || s->options.listHidden) && !form->optionARefused;
    // On an MLSD connection a plain STAT could hide what MLSD shows: without a name starting
    // with '.' here there is nothing to tell by, unless "STAT -a" shows "." and "..".
    if (s->features.mlsd && !HoldsDotName(listed) && !trial.optionA) return kFtpOk;
    form->attempts++;
    trial.attempts = form->attempts;
    trial.noLinks = s->features.mlsd;
    StatReply reply;
    std::string noop;
    FtpResult r = AskOnce(s, &trial, path, NULL, &reply, &noop);
    if (r != kFtpOk) return r;
    if (trial.optionA && reply.code >= 500 && !reply.multiLine) {
        form->optionARefused = 1;  // pyftpdlib: "STAT -a" is a path; plain STAT next time
        Note(s, "STAT -a refused", path);
        return kFtpOk;
    }
    if (noop.empty() || (reply.code >= 400 && reply.code < 500)) {
        Note(s, noop.empty() ? "STAT not proven: NOOP answers in several lines"
                             : "STAT refused for now", path);
        form->differs = noop.empty();
        return kFtpOk;
    }
    if (reply.code == 213 && reply.multiLine && reply.lines == 0 && listed->records.empty()) {
        Note(s, "STAT not proven: an empty directory", path);
        return kFtpOk;
    }
    if (reply.code != 213 || !reply.multiLine || reply.lines == 0) {
        // refused, the server's status instead, or empty for a directory that holds names
        Note(s, "STAT gives no listing: the usual way from now on", path);
        form->differs = 1;
        return kFtpOk;
    }
    if (reply.replyLike || reply.lines > kStatLinesMax) {
        Note(s, "STAT not proven: a line that reads as a reply, or too many lines", path);
        return kFtpOk;
    }
    FtpListing stat;
    if (!ReadBody(reply, NULL, &stat)) return kFtpOk;
    // A STAT showing "." and ".." lists hidden names as ls -a does. Where no other name starting
    // with '.' was here to compare, whether the listing shows such names stays unknown: every
    // directory holding one is then listed the usual way.
    int showsHidden = reply.dot && reply.dotDot;
    trial.dotNamesUnknown = !HoldsDotName(listed) && !HoldsDotName(&stat);
    if (trial.dotNamesUnknown && !showsHidden) {
        Note(s, "STAT not proven: no name starting with '.' here to tell hidden names by", path);
        return kFtpOk;
    }
    if (!LearnFirstLine(reply.first, path, &trial)) return kFtpOk;
    trial.endLine = reply.last;
    trial.dots = reply.dot && reply.dotDot;
    trial.noopLine = noop;
    if (!Agree(listed, &stat, 0)) {
        if (!DropDotNames(&stat) || !Agree(listed, &stat, 0)) {
            Note(s, "STAT differs from the listing: the usual way from now on", path);
            form->differs = 1;
            return kFtpOk;
        }
        trial.hideDotNames = 1;
    }
    trial.proven = 1;
    trial.exact = !s->features.mlsd && Agree(listed, &stat, 1);
    *form = trial;
    Note(s, trial.exact ? "STAT proven, every fact alike" : "STAT proven: names, types and sizes",
         path);
    return kFtpOk;
}

FtpResult FtpStatProve(FtpSession* s, const char* path, const FtpListing* listed,
                       FtpStatForm* form) {
    try {
        int refused = form->optionARefused;
        FtpResult r = Prove(s, path, listed, form);
        // "STAT -a" refused here: plain STAT at once
        if (r == kFtpOk && !refused && form->optionARefused) r = Prove(s, path, listed, form);
        return r;
    } catch (const std::bad_alloc&) {
        s->broken = 1;  // a reply may be half read
        return kFtpNoMemory;
    }
}

// The first line a reply to STAT of `path` must have.
static std::string FirstLine(const FtpStatForm* form, const char* path) {
    return form->pathInFirst ? form->firstHead + path + form->firstTail : form->firstHead;
}

// 1 when the only entry is named as the directory itself: a file's line, or an unreadable
// directory's own line (vsftpd).
static int OnlyItself(const FtpListing* listing, const char* path) {
    if (listing->records.size() != 1) return 0;
    const char* name = strrchr(path, '/') + 1;
    FtpEntry e = FtpListingEntry(listing, 0);
    return e.nameLength == strlen(name) && memcmp(e.name, name, e.nameLength) == 0;
}

// One reply checked as the answer for `path`: 1 listed, 0 asked again (`*why`); *outOfForm 1 when
// the reply does not have the form at all (the batch is then asked again).
static int TakeReply(const FtpStatForm* form, const char* path, const StatReply& reply,
                     const char* search, FtpListing* out, int* outOfForm, const char** why) {
    if (reply.code >= 400 && !reply.multiLine) {
        *why = "refused";
        return 0;
    }
    if (reply.code != 213 || !reply.multiLine || reply.first != FirstLine(form, path) ||
        reply.last != form->endLine || reply.replyLike) {
        *outOfForm = 1;
        *why = "a reply out of form";
        return 0;
    }
    if (reply.lines > kStatLinesMax) {
        *why = "too long to trust";
        return 0;
    }
    if (form->dots ? !(reply.dot && reply.dotDot) : reply.lines == 0) {
        *why = "empty, or no directory's listing";
        return 0;
    }
    FtpListing all;
    if (!ReadBody(reply, NULL, &all)) {
        *why = "too long to trust";
        return 0;
    }
    for (size_t i = 0; i < all.records.size(); i++) {
        FtpEntry e = FtpListingEntry(&all, i);
        if (e.problem) {
            *why = "a line that gives no entry";
            return 0;
        }
        if (form->noLinks && e.isLink) {
            *why = "a link, which the listing shows otherwise";
            return 0;
        }
    }
    if (form->dotNamesUnknown && HoldsDotName(&all)) {
        *why = "a name starting with '.', which the listing may show otherwise";
        return 0;
    }
    if (form->hideDotNames) DropDotNames(&all);
    if (OnlyItself(&all, path)) {
        *why = "only the directory's own name";
        return 0;
    }
    if (!ReadBody(reply, search, out)) return 0;
    if (form->hideDotNames) DropDotNames(out);
    return 1;
}

// One try of FtpStatProveSpaces in `trial`'s form: 1 when it listed as `listed`, 0 when it did
// not, -1 when refused for now (4xx). A reply stream out of step breaks the session.
static FtpResult TrySpaces(FtpSession* s, const char* path, const FtpListing* listed,
                           const FtpStatForm* trial, int* agreed) {
    StatReply reply;
    std::string noop;
    FtpResult r = AskOnce(s, trial, path, &trial->noopLine, &reply, &noop);
    if (r != kFtpOk) return r;
    FtpListing stat;
    int outOfForm = 0;
    const char* why = "";
    if (reply.code >= 400 && reply.code < 500 && !reply.multiLine)
        *agreed = -1;
    else
        *agreed = TakeReply(trial, path, reply, NULL, &stat, &outOfForm, &why) &&
                  Agree(listed, &stat, trial->exact);
    return kFtpOk;
}

FtpResult FtpStatProveSpaces(FtpSession* s, const char* path, const FtpListing* listed,
                             FtpStatForm* form) {
    try {
        form->attempts++;
        FtpStatForm trial = *form;
        int agreed;
        FtpResult r = TrySpaces(s, path, listed, &trial, &agreed);
        if (r == kFtpOk && agreed == 0 && !trial.pathInFirst) {
            trial.spacesEscaped = 1;
            r = TrySpaces(s, path, listed, &trial, &agreed);
        }
        if (r != kFtpOk) return r;
        if (agreed < 0) {
            Note(s, "STAT refused for now", path);
        } else if (agreed) {
            form->spaces = 1;
            form->spacesEscaped = trial.spacesEscaped;
            Note(s, trial.spacesEscaped ? "STAT proven on a path holding a space, written \"\\ \""
                                        : "STAT proven on a path holding a space", path);
        } else {
            form->spacesSplit = 1;
            Note(s, "STAT lists a path holding a space otherwise: such paths the usual way", path);
        }
        return kFtpOk;
    } catch (const std::bad_alloc&) {
        s->broken = 1;  // a reply may be half read
        return kFtpNoMemory;
    }
}

// One batch: paths[0..count) in one write.
static FtpResult Batch(FtpSession* s, const FtpStatForm* form, const char* const* paths,
                       size_t count, const char* search, FtpListing* outs, int* listed,
                       const char** why) {
    std::string text;
    for (size_t i = 0; i < count; i++) text += StatCommand(form, paths[i]);
    FtpResult r = FtpSendLines(s, text);
    if (r != kFtpOk) return r;
    int outOfForm = 0;
    for (size_t i = 0; i < count; i++) {
        StatReply reply;
        if ((r = ReadStatReply(s, &reply)) != kFtpOk) return r;
        listed[i] = TakeReply(form, paths[i], reply, search, &outs[i], &outOfForm, &why[i]);
    }
    std::string noop;
    int alone;
    // The NOOP goes only now, and only when nothing waits past the replies read: what a name
    // holding CR LF forges (the end of a reply, a NOOP's reply) comes with the rest of the
    // server's reply, ahead of the NOOP's own. (Sent with the batch, a forged NOOP reply could
    // be read before that rest arrives.)
    if ((r = Sentinel(s, 0, &form->noopLine, &noop, &alone)) != kFtpOk) return r;
    if (!alone) {
        Note(s, "STAT: replies out of step, the connection given up", NULL);
        for (size_t i = 0; i < count; i++) listed[i] = 0, why[i] = "replies out of step";
        return Lost(s);
    }
    if (outOfForm)
        for (size_t i = 0; i < count; i++) listed[i] = 0, why[i] = "a reply of the batch out of form";
    return kFtpOk;
}

FtpResult FtpStatListPaths(FtpSession* s, const FtpStatForm* form, const char* const* paths,
                           size_t count, const char* search, FtpListing* outs, int* listed,
                           const char** why) {
    for (size_t i = 0; i < count; i++) {
        listed[i] = 0;
        why[i] = "not asked";
    }
    if (!form->proven) return kFtpOk;
    FtpResult r = kFtpOk;
    try {
        for (size_t start = 0; start < count && r == kFtpOk;) {
            size_t n = 0, bytes = 0;
            while (start + n < count && n < kStatBatchPaths &&
                   (n == 0 || bytes + strlen(paths[start + n]) + 10 <= kStatBatchBytes))
                bytes += strlen(paths[start + n++]) + 10;
            r = Batch(s, form, paths + start, n, search, outs + start, listed + start, why + start);
            for (size_t i = start; r != kFtpOk && i < start + n; i++)
                listed[i] = 0, why[i] = "the connection failed";
            start += n;
        }
    } catch (const std::bad_alloc&) {
        s->broken = 1;  // a reply may be half read
        r = kFtpNoMemory;
    }
    for (size_t i = 0; i < count; i++) {
        if (!listed[i]) {
            outs[i].text.clear();
            outs[i].records.clear();
        }
    }
    return r;
}
