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

// What a body's lines showed: a plain reply's, or one section's of a "STAT -R" reply.
struct BodyFacts {
    size_t lines = 0;
    int replyLike = 0;  // a body line that reads as a reply line ("ddd " or "ddd-")
    int dot = 0, dotDot = 0;
};

// One STAT reply as read: its first and last line, its body lines (each with '\n'; as far as
// kStatLinesMax + 1 lines and without empty ones, or with `whole` every line as far as
// kStatRecursiveKeptMax bytes, `cut` set past them) and what they showed.
struct StatReply {
    int code = 0;
    int multiLine = 0;
    std::string first, last;
    std::string body;
    BodyFacts facts;
    int cut = 0;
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

static void Count(const std::string& line, BodyFacts* f) {
    if (ReadsAsReplyLine(line)) f->replyLike = 1;
    if (line.empty()) return;
    if (line[0] == 'd' && EndsWith(line, " .")) f->dot = 1;
    if (line[0] == 'd' && EndsWith(line, " ..")) f->dotDot = 1;
    f->lines++;
}

static FtpResult ReadStatReply(FtpSession* s, StatReply* out, int whole) {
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
        Count(line, &out->facts);
        if (whole) {
            if (out->cut || out->body.size() + line.size() + 1 > kStatRecursiveKeptMax) {
                out->cut = 1;
                continue;
            }
        } else if (line.empty() || out->facts.lines > kStatLinesMax + 1) {
            continue;
        }
        out->body += line;
        out->body += '\n';
    }
}

// A "STAT -R" reply's body in sections: the directory's own lines first, then for each
// subdirectory two empty lines, "path:", an empty line and its lines (pure-ftpd's form; `heading`
// the path, without its ':'). [begin, end) in the body; no section holds an empty line.
struct Section {
    std::string heading;
    size_t begin = 0, end = 0;
    BodyFacts facts;
};

// 0 when the body is not in that form.
static int SplitSections(const std::string& body, std::vector<Section>* out) {
    out->assign(1, Section());
    size_t at = 0;
    while (at < body.size()) {
        size_t nl = body.find('\n', at);  // every kept line ends with one
        std::string line = body.substr(at, nl - at);
        if (!line.empty()) {
            Count(line, &out->back().facts);
            at = nl + 1;
            out->back().end = at;
            continue;
        }
        // "", "", "path:", "" and the section's first line
        size_t n2 = nl + 1, n3, n4;
        if (body.compare(n2, 1, "\n") != 0) return 0;
        n3 = n2 + 1;
        if ((n4 = body.find('\n', n3)) == std::string::npos || n4 < n3 + 2 ||
            body[n4 - 1] != ':' || body.compare(n4 + 1, 1, "\n") != 0)
            return 0;
        Section next;
        next.heading = body.substr(n3, n4 - 1 - n3);
        next.begin = next.end = n4 + 2;
        out->push_back(next);
        at = n4 + 2;
    }
    return 1;
}

// Body lines as a listing; 0 when a cap was passed.
static int ReadBody(const char* body, size_t size, const char* search, FtpListing* out) {
    ListingReader r;
    ListingReaderStart(&r, out, 0, search, 0);
    ListingReaderTake(&r, body, size);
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

static std::string StatCommand(const FtpStatForm* form, const char* path, int recursive) {
    std::string text = "STAT ";
    if (form->optionA || recursive) text += recursive ? (form->optionA ? "-aR " : "-R ") : "-a ";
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

// One proof's exchange: STAT of `path` in `form`'s way (with -R: `recursive`) and a NOOP in one write, the STAT reply
// read, then the NOOP's (`expected`, or any 200 with `expected` NULL: *noop keeps it) next and
// alone; anything else breaks the session.
static FtpResult AskOnce(FtpSession* s, const FtpStatForm* form, const char* path,
                         int recursive, const std::string* expected, StatReply* reply,
                         std::string* noop) {
    FtpResult r = FtpSendLines(s, StatCommand(form, path, recursive) + "NOOP\r\n");
    if (r != kFtpOk) return r;
    if ((r = ReadStatReply(s, reply, recursive)) != kFtpOk) return r;
    int alone;
    if ((r = Sentinel(s, 1, expected, noop, &alone)) != kFtpOk) return r;
    if (alone) return kFtpOk;
    Note(s, "STAT: replies out of step after the proof", path);
    return Lost(s);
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

// One body (a reply's, or a section's of a "STAT -R" reply) checked as the listing of `path`: 1
// listed to `out` (the entries matching `search`), 0 asked again (`*why`).
static int TakeBody(const FtpStatForm* form, const char* path, const char* body, size_t size,
                    const BodyFacts& facts, const char* search, FtpListing* out, const char** why) {
    if (facts.lines > kStatLinesMax) {
        *why = "too long to trust";
        return 0;
    }
    if (form->dots ? !(facts.dot && facts.dotDot) : facts.lines == 0) {
        *why = "empty, or no directory's listing";
        return 0;
    }
    FtpListing all;
    if (!ReadBody(body, size, NULL, &all)) {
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
    if (!ReadBody(body, size, search, out)) return 0;
    if (form->hideDotNames) DropDotNames(out);
    return 1;
}

// One reply checked as the answer for `path`: 1 listed, 0 asked again (`*why`); *outOfForm 1 when
// the reply does not have the form at all (the batch is then asked again). With `sections`
// (a "STAT -R" reply), its first section is the listing.
static int TakeReply(const FtpStatForm* form, const char* path, const StatReply& reply,
                     const std::vector<Section>* sections, const char* search, FtpListing* out,
                     int* outOfForm, const char** why) {
    if (reply.code >= 400 && !reply.multiLine) {
        *why = "refused";
        return 0;
    }
    if (reply.code != 213 || !reply.multiLine || reply.first != FirstLine(form, path) ||
        reply.last != form->endLine || reply.facts.replyLike) {
        *outOfForm = 1;
        *why = "a reply out of form";
        return 0;
    }
    if (!sections) return TakeBody(form, path, reply.body.data(), reply.body.size(), reply.facts,
                                   search, out, why);
    const Section& top = (*sections)[0];
    return TakeBody(form, path, reply.body.data(), top.end, top.facts, search, out, why);
}

// The subdirectories' sections of a "STAT -R" reply for `path` (`body` its whole body, in
// `sections`; `topListed` 1 when its own section was taken) that can be trusted, to `subtrees`
// (the rules at FtpStatListPaths). 0 when a heading is out of place.
static int TakeSubtrees(const FtpStatForm* form, const char* path, const std::string& body,
                        const std::vector<Section>& sections, int mayBeCut, int topListed,
                        const char* search, std::vector<FtpStatSubtree>* subtrees) {
    struct Open {
        std::string heading, path;
        FtpListing raw;  // every entry, to find each subdirectory's by its name in order
        size_t next = 0;
        int trusted = 0;
    };
    size_t lastFull = 0;
    for (size_t k = 0; k < sections.size(); k++)
        if (sections[k].facts.lines) lastFull = k;
    size_t kept = 0;  // bytes of `subtrees`, against kStatSubtreesBytesMax
    for (const FtpStatSubtree& t : *subtrees)
        kept += t.listing.text.size() + t.listing.records.size() * sizeof(FtpListingRecord);
    std::vector<Open> open(1);
    open[0].heading = open[0].path = path;
    open[0].trusted = topListed;
    ReadBody(body.data(), sections[0].end, NULL, &open[0].raw);
    for (size_t k = 1; k < sections.size(); k++) {
        const Section& section = sections[k];
        size_t slash = section.heading.rfind('/');
        if (slash == std::string::npos || slash + 1 == section.heading.size()) return 0;
        std::string name = section.heading.substr(slash + 1);
        while (!open.empty() && open.back().heading.compare(0, std::string::npos,
                                                            section.heading, 0, slash) != 0)
            open.pop_back();
        if (open.empty()) return 0;
        Open* up = &open.back();
        size_t i = up->next;
        FtpEntry e;
        for (; i < up->raw.records.size(); i++) {
            e = FtpListingEntry(&up->raw, i);
            if (e.nameLength == name.size() && memcmp(e.name, name.data(), e.nameLength) == 0)
                break;
        }
        if (i == up->raw.records.size()) return 0;
        up->next = i + 1;
        Open sub;
        sub.heading = section.heading;
        sub.path = up->path == "/" ? "/" + name : up->path + "/" + name;
        const char* text = body.data() + section.begin;
        size_t size = section.end - section.begin;
        ReadBody(text, size, NULL, &sub.raw);
        FtpStatSubtree listed;
        const char* why;
        // Only a section for a path STAT could carry, and not a name starting with '.': the
        // server never checked the name as it checks one a command names (pure-ftpd refuses
        // CWD into a name holding a backslash with 553, and dot names where so configured).
        sub.trusted = up->trusted && e.isDirectory && !e.isLink && !e.problem && name[0] != '.' &&
                      FtpStatPathUsable(sub.path.c_str(), 1) && !(mayBeCut && k == lastFull) &&
                      TakeBody(form, sub.path.c_str(), text, size, section.facts, search,
                               &listed.listing, &why);
        size_t bytes = listed.listing.text.size() +
                       listed.listing.records.size() * sizeof(FtpListingRecord);
        if (sub.trusted && kept + bytes > kStatSubtreesBytesMax)
            sub.trusted = 0;  // nor anything below it: the walk asks for them in its time
        if (sub.trusted) {
            kept += bytes;
            listed.path = sub.path;
            subtrees->push_back(std::move(listed));
        }
        open.push_back(std::move(sub));
    }
    return 1;
}

// 1 when the STAT replies are in pure-ftpd's words ("213-STAT" ... "213 End."). Only there are
// "STAT -R" sections trusted: the rules for a reply cut short (TakeSubtrees) are how pure-ftpd
// cuts one, silently at its entry and depth limits. No name can forge a heading: a heading
// holds the path asked and a '/', which no name holds (and pure-ftpd leaves names holding
// control characters out of every listing).
static int PureFtpdForm(const FtpStatForm* form) {
    return !form->pathInFirst && form->firstHead == "213-STAT" && form->endLine == "213 End.";
}

// 1 when `listing` holds a directory other than "." and "..": one a "STAT -R" recurses into.
static int HoldsSubdirectory(const FtpListing* listing) {
    for (size_t i = 0; i < listing->records.size(); i++) {
        FtpEntry e = FtpListingEntry(listing, i);
        int dots = e.name[0] == '.' && (e.nameLength == 1 || (e.nameLength == 2 && e.name[1] == '.'));
        if (e.isDirectory && !e.isLink && !e.problem && !dots) return 1;
    }
    return 0;
}

static FtpResult Prove(FtpSession* s, const char* path, const FtpListing* listed,
                       FtpStatForm* form, std::vector<FtpStatSubtree>* subtrees) {
    FtpStatForm trial;
    trial.optionARefused = form->optionARefused;
    trial.recursiveNot = form->recursiveNot;
    trial.optionA = (s->features.mlsd || s->options.listHidden) && !form->optionARefused;
    // On an MLSD connection a plain STAT could hide what MLSD shows: without a name starting
    // with '.' here there is nothing to tell by, unless "STAT -a" shows "." and "..".
    if (s->features.mlsd && !HoldsDotName(listed) && !trial.optionA) return kFtpOk;
    form->attempts++;
    trial.attempts = form->attempts;
    trial.noLinks = s->features.mlsd;
    int recursive = !form->recursiveNot;
    StatReply reply;
    std::string noop;
    FtpResult r = AskOnce(s, &trial, path, recursive, NULL, &reply, &noop);
    if (r != kFtpOk) return r;
    if ((trial.optionA || recursive) && reply.code >= 500 && !reply.multiLine) {
        // pyftpdlib: "STAT -a" is a path; plain STAT next time
        form->optionARefused |= trial.optionA;
        form->recursiveNot = 1;
        Note(s, trial.optionA ? "STAT -a refused" : "STAT -R refused", path);
        return kFtpOk;
    }
    if (noop.empty() || (reply.code >= 400 && reply.code < 500)) {
        Note(s, noop.empty() ? "STAT not proven: NOOP answers in several lines"
                             : "STAT refused for now", path);
        form->differs = noop.empty();
        return kFtpOk;
    }
    // With -R, the directory's own section is what is proven.
    std::vector<Section> sections(1);
    sections[0].end = reply.body.size();
    sections[0].facts = reply.facts;
    if (recursive && !SplitSections(reply.body, &sections)) {
        Note(s, "STAT -R lists in a form of its own", path);
        form->recursiveNot = 1;
        return kFtpOk;
    }
    const BodyFacts& facts = sections[0].facts;
    if (reply.code == 213 && reply.multiLine && facts.lines == 0 && listed->records.empty()) {
        Note(s, "STAT not proven: an empty directory", path);
        return kFtpOk;
    }
    if (reply.code != 213 || !reply.multiLine || facts.lines == 0) {
        // refused, the server's status instead, or empty for a directory that holds names
        Note(s, "STAT gives no listing: the usual way from now on", path);
        form->differs = 1;
        return kFtpOk;
    }
    if (reply.facts.replyLike || facts.lines > kStatLinesMax) {
        Note(s, "STAT not proven: a line that reads as a reply, or too many lines", path);
        return kFtpOk;
    }
    FtpListing stat;
    if (!ReadBody(reply.body.data(), sections[0].end, NULL, &stat)) return kFtpOk;
    // A STAT showing "." and ".." lists hidden names as ls -a does. Where no other name starting
    // with '.' was here to compare, whether the listing shows such names stays unknown: every
    // directory holding one is then listed the usual way.
    int showsHidden = facts.dot && facts.dotDot;
    trial.dotNamesUnknown = !HoldsDotName(listed) && !HoldsDotName(&stat);
    if (trial.dotNamesUnknown && !showsHidden) {
        Note(s, "STAT not proven: no name starting with '.' here to tell hidden names by", path);
        return kFtpOk;
    }
    if (!LearnFirstLine(reply.first, path, &trial)) return kFtpOk;
    trial.endLine = reply.last;
    trial.dots = showsHidden;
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
    if (recursive && sections.size() > 1 && !PureFtpdForm(&trial)) {
        trial.recursiveNot = 1;
    } else if (recursive && sections.size() > 1) {
        int mayBeCut = reply.cut || reply.facts.lines > kStatLinesMax;
        trial.recursive = TakeSubtrees(&trial, path, reply.body, sections, mayBeCut, 1, NULL,
                                       subtrees);
        if (!trial.recursive) {
            subtrees->clear();
            Note(s, "STAT -R: a heading out of place", path);
            form->recursiveNot = 1;
            return kFtpOk;
        }
    } else if (recursive && HoldsSubdirectory(listed)) {
        trial.recursiveNot = 1;  // -R taken as nothing (vsftpd without ls_recurse_enable)
    }
    *form = trial;
    Note(s, trial.exact ? "STAT proven, every fact alike" : "STAT proven: names, types and sizes",
         path);
    if (trial.recursive) Note(s, "STAT -R proven: subdirectories' listings under headings", path);
    return kFtpOk;
}

FtpResult FtpStatProve(FtpSession* s, const char* path, const FtpListing* listed,
                       FtpStatForm* form, std::vector<FtpStatSubtree>* subtrees) {
    try {
        int refused = form->optionARefused, recursiveNot = form->recursiveNot;
        FtpResult r = Prove(s, path, listed, form, subtrees);
        // "STAT -a" or "-R" refused here: without it at once
        if (r == kFtpOk && !form->proven &&
            ((!refused && form->optionARefused) || (!recursiveNot && form->recursiveNot)))
            r = Prove(s, path, listed, form, subtrees);
        return r;
    } catch (const std::bad_alloc&) {
        s->broken = 1;  // a reply may be half read
        subtrees->clear();
        return kFtpNoMemory;
    }
}

// One try of FtpStatProveSpaces in `trial`'s form: 1 when it listed as `listed`, 0 when it did
// not, -1 when refused for now (4xx). A reply stream out of step breaks the session.
static FtpResult TrySpaces(FtpSession* s, const char* path, const FtpListing* listed,
                           const FtpStatForm* trial, int* agreed) {
    StatReply reply;
    std::string noop;
    FtpResult r = AskOnce(s, trial, path, 0, &trial->noopLine, &reply, &noop);
    if (r != kFtpOk) return r;
    FtpListing stat;
    int outOfForm = 0;
    const char* why = "";
    if (reply.code >= 400 && reply.code < 500 && !reply.multiLine)
        *agreed = -1;
    else
        *agreed = TakeReply(trial, path, reply, NULL, NULL, &stat, &outOfForm, &why) &&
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
                       const char** why, int recursive, std::vector<FtpStatSubtree>* subtrees) {
    std::string text;
    for (size_t i = 0; i < count; i++) text += StatCommand(form, paths[i], recursive);
    FtpResult r = FtpSendLines(s, text);
    if (r != kFtpOk) return r;
    int outOfForm = 0;
    size_t subtreesBefore = subtrees->size();
    for (size_t i = 0; i < count; i++) {
        StatReply reply;
        if ((r = ReadStatReply(s, &reply, recursive)) != kFtpOk) return r;
        std::vector<Section> sections;
        if (recursive && !SplitSections(reply.body, &sections)) {
            outOfForm = 1;
            continue;
        }
        listed[i] = TakeReply(form, paths[i], reply, recursive ? &sections : NULL, search,
                              &outs[i], &outOfForm, &why[i]);
        int mayBeCut = reply.cut || reply.facts.lines > kStatLinesMax;
        if (recursive && !outOfForm &&
            !TakeSubtrees(form, paths[i], reply.body, sections, mayBeCut, listed[i], search,
                          subtrees))
            outOfForm = 1;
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
        subtrees->resize(subtreesBefore);
        return Lost(s);
    }
    if (outOfForm) {
        for (size_t i = 0; i < count; i++) listed[i] = 0, why[i] = "a reply of the batch out of form";
        subtrees->resize(subtreesBefore);
    }
    return kFtpOk;
}

FtpResult FtpStatListPaths(FtpSession* s, const FtpStatForm* form, const char* const* paths,
                           size_t count, const char* search, FtpListing* outs, int* listed,
                           const char** why, int recursive, std::vector<FtpStatSubtree>* subtrees) {
    for (size_t i = 0; i < count; i++) {
        listed[i] = 0;
        why[i] = "not asked";
    }
    if (!form->proven) return kFtpOk;
    recursive = recursive && form->recursive;
    FtpResult r = kFtpOk;
    try {
        for (size_t start = 0; start < count && r == kFtpOk;) {
            size_t n = 0, bytes = 0;
            while (start + n < count && n < kStatBatchPaths &&
                   (n == 0 || bytes + strlen(paths[start + n]) + 10 <= kStatBatchBytes))
                bytes += strlen(paths[start + n++]) + 10;
            r = Batch(s, form, paths + start, n, search, outs + start, listed + start, why + start,
                      recursive, subtrees);
            for (size_t i = start; r != kFtpOk && i < start + n; i++)
                listed[i] = 0, why[i] = "the connection failed";
            start += n;
        }
    } catch (const std::bad_alloc&) {
        s->broken = 1;  // a reply may be half read
        r = kFtpNoMemory;
        subtrees->clear();
    }
    for (size_t i = 0; i < count; i++) {
        if (!listed[i]) {
            outs[i].text.clear();
            outs[i].records.clear();
        }
    }
    return r;
}
