// Listing lines into records: the line cut, the VMS name and facts joined, each line parsed and
// kept as an entry or a problem, in the compact storage of FtpListing.
#include "ftpc/listing_reader.h"

#include <string.h>
#include <time.h>

#include "ftpc/ftp_limits.h"
#include "ftpc/list_parse.h"
#include "ftpc/name_match.h"

static_assert(kListLineMax <= 0xFFFF, "a name's length fits FtpListingRecord::nameLength");
static_assert(sizeof(FtpListingRecord) == 24, "a listing record stays as small as it was");

static int PrecisionOf(int listPrecision) {
    switch (listPrecision) {
    case kListTimeDay: return kFtpTimeDay;
    case kListTimeMinute: return kFtpTimeMinute;
    case kListTimeSecond: return kFtpTimeSecond;
    default: return kFtpTimeNone;
    }
}

// The record's flags for the parsed entry `e`.
static uint8_t FlagsOf(const ListEntry* e) {
    int precision = e->time ? PrecisionOf(e->timePrecision) : kFtpTimeNone;
    unsigned flags = (e->isDirectory && !e->isLink ? kFtpRecordDirectory : 0) |
                     (e->isLink ? kFtpRecordLink : 0) |
                     (e->sizeKnown ? kFtpRecordSizeKnown : 0) |
                     (e->sizeKnown && e->sizeApprox ? kFtpRecordSizeApprox : 0) |
                     (e->time && e->timeUtc ? kFtpRecordUtc : 0) |
                     ((unsigned)precision << kFtpRecordPrecisionShift);
    return (uint8_t)flags;
}

// Appends one record: an entry, or (problem != 0) a line that gave no whole entry.
static void Keep(ListingReader* r, const char* name, size_t nameLength, const ListEntry* e,
                 unsigned problem) {
    FtpListing* out = r->out;
    size_t uniqueLength = e ? e->uniqueLength : 0;
    int link = e && e->isLink;
    // A target is kept up to a NUL in it, so that its own NUL ends it.
    size_t targetLength = link && e->target ? e->targetLength : 0;
    const char* nul = targetLength ? (const char*)memchr(e->target, 0, targetLength) : NULL;
    if (nul) targetLength = (size_t)(nul - e->target);
    size_t textBytes = nameLength + 1 + (link ? targetLength + 1 : 0) + uniqueLength + 1;
    if (out->records.size() >= kListEntriesMax || out->text.size() + textBytes > 0xFFFFFFFFu) {
        r->error = kFtpNoMemory;
        return;
    }
    FtpListingRecord rec;
    rec.size = e ? e->size : 0;
    rec.time = e ? e->time : 0;
    rec.textOffset = (uint32_t)out->text.size();
    rec.nameLength = (uint16_t)nameLength;
    rec.flags = e ? FlagsOf(e) : 0;
    rec.problem = (uint8_t)problem;
    out->text.append(name, nameLength);
    out->text += '\0';
    if (link) {
        out->text.append(e->target ? e->target : "", targetLength);
        out->text += '\0';
    }
    if (uniqueLength) out->text.append(e->unique, uniqueLength);
    out->text += '\0';
    out->records.push_back(rec);
}

static void KeepProblem(ListingReader* r, unsigned problem) {
    Keep(r, r->line.data(), r->line.size(), NULL, problem);
}

// VMS puts a long name alone on its line and its facts on the next: the two are read as one.
// 1 when the line was taken so.
static int TakeVmsHalf(ListingReader* r) {
    std::string& line = r->line;
    if (!r->vmsName.empty()) {
        std::string name;
        name.swap(r->vmsName);
        std::string joined = name + " " + line;
        ListEntry e;
        if (joined.size() <= kListLineMax && ParseVmsLine(joined.data(), joined.size(), &e)) {
            line.swap(joined);
            return 0;  // read on as one line
        }
        // the name alone is reported, and its next line read by itself
        std::string current;
        current.swap(line);
        line.swap(name);
        KeepProblem(r, kFtpProblemLine);
        line.swap(current);
    }
    if (!r->mlsd && VmsNameAlone(line.data(), line.size())) {
        r->vmsName.swap(line);
        return 1;
    }
    return 0;
}

static void TakeLine(ListingReader* r);
static void TakeEntry(ListingReader* r, const ListEntry& e);

// Reads the lines held back, in their order.
static void ReleaseHeld(ListingReader* r) {
    std::string held;
    held.swap(r->held);
    std::string current;
    current.swap(r->line);
    r->releasing = 1;
    size_t at = 0;
    while (at < held.size() && !r->error) {
        size_t nl = held.find('\n', at);
        r->line.assign(held, at, nl - at);
        TakeLine(r);
        at = nl + 1;
    }
    r->releasing = 0;
    r->line.swap(current);
}

// A LIST line as an entry: a Unix line by the listing's name column, any other by its form.
// 0 for a line held back (r->held), and for a line of no form (*ok 0).
static int ParseLine(ListingReader* r, ListEntry* e, int* ok) {
    const std::string& line = r->line;
    if (r->mlsd) {
        *ok = ParseMlsdLine(line.data(), line.size(), e);
        return 1;
    }
    int guessed = 0;
    *ok = ParseUnixListingLine(line.data(), line.size(), r->now, &r->columns, &guessed, e);
    if (*ok && guessed && !r->releasing && !r->columns.nameColumn) {
        // Only the listing's column can tell: held back until a line shows it.
        r->held.append(line);
        r->held += '\n';
        return 0;
    }
    if (!r->held.empty() && !r->releasing) {
        r->held.append(line);
        r->held += '\n';
        if (r->columns.nameColumn) ReleaseHeld(r);
        return 0;
    }
    if (!*ok) *ok = ParseListLine(line.data(), line.size(), r->now, e);
    return 1;
}

// The waiting member names, each as its line: entries once the listing is known to be a member
// listing, else reported.
static void TakeMemberNames(ListingReader* r) {
    std::string current;
    current.swap(r->line);
    for (size_t i = 0; i < r->memberNames.size() && !r->error; i++) {
        r->line.swap(r->memberNames[i]);
        ListEntry e;
        if (r->mvsMembers && MvsMemberNameAlone(r->line.data(), r->line.size(), &e))
            TakeEntry(r, e);
        else
            KeepProblem(r, kFtpProblemLine);
    }
    r->memberNames.clear();
    r->line.swap(current);
}

// z/OS member names alone wait until the listing shows whether it lists members. 1 when the
// line was taken so; the names waiting are reported before a line of another kind.
static int TakeMemberName(ListingReader* r) {
    const std::string& line = r->line;
    if (r->mlsd) return 0;
    if (!r->mvsMembers && MvsMemberListingLine(line.data(), line.size())) {
        r->mvsMembers = 1;
        TakeMemberNames(r);
        return r->error != kFtpOk;
    }
    if (r->mvsMembers) return 0;
    ListEntry e;
    if (MvsMemberNameAlone(line.data(), line.size(), &e) &&
        !ParseListLine(line.data(), line.size(), r->now, &e)) {
        r->memberNames.push_back(line);
        return 1;
    }
    if (!r->memberNames.empty() && !ListLineIsNoise(line.data(), line.size())) {
        TakeMemberNames(r);
        return r->error != kFtpOk;
    }
    return 0;
}

static void TakeLine(ListingReader* r) {
    std::string& line = r->line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return;
    if (!r->held.empty() && !r->releasing) {
        // behind lines held back: held too, so that the listing keeps its order
        ListEntry e;
        int ok;
        ParseLine(r, &e, &ok);
        return;
    }
    if (TakeVmsHalf(r) || TakeMemberName(r)) return;
    ListEntry e;
    int ok;
    if (!ParseLine(r, &e, &ok)) return;
    if (!ok && !r->mlsd && r->mvsMembers) ok = MvsMemberNameAlone(line.data(), line.size(), &e);
    if (!ok) {
        const char* unique;
        size_t uniqueLength;
        if (r->mlsd && ParseMlsdCurrentDir(line.data(), line.size(), &unique, &uniqueLength)) {
            r->cdirUnique.assign(unique, uniqueLength);
            return;
        }
        int noise = r->mlsd ? MlsdLineIsNoise(line.data(), line.size())
                            : ListLineIsNoise(line.data(), line.size());
        if (!noise) KeepProblem(r, kFtpProblemLine);
        return;
    }
    TakeEntry(r, e);
}

// A parsed entry of the current line: kept, left out by the search or the name limit, or
// reported for its name or its unread facts.
static void TakeEntry(ListingReader* r, const ListEntry& e) {
    if (!ListNameUsable(e.name, e.nameLength)) {
        if (!ListNameIsDots(e.name, e.nameLength)) KeepProblem(r, kFtpProblemName);
        return;
    }
    if (r->nameMax && e.nameLength > r->nameMax) {
        r->allDirectoriesKept &= !e.isDirectory;
        KeepProblem(r, kFtpProblemLong);
        return;
    }
    if (r->search) {
        r->name.assign(e.name, e.nameLength);
        if (!MatchSearchText(r->search, r->name.c_str())) {
            r->allDirectoriesKept &= !e.isDirectory;
            return;
        }
    }
    Keep(r, e.name, e.nameLength, &e, 0);
    unsigned unread = ((e.unread & kListUnreadSize) ? kFtpProblemSize : 0) |
                      ((e.unread & kListUnreadTime) ? kFtpProblemTime : 0);
    if (unread && !r->error) KeepProblem(r, unread);
}

// A line past kListLineMax: its start, as a problem.
static void TakeLongLine(ListingReader* r) {
    KeepProblem(r, kFtpProblemLong | kFtpProblemCut);
}

int ListingReaderTake(ListingReader* r, const char* data, size_t length) {
    r->bytes += length;
    if (r->bytes > kListBytesMax) r->error = kFtpNoMemory;
    while (length > 0 && !r->error) {
        const char* nl = (const char*)memchr(data, '\n', length);
        size_t piece = nl ? (size_t)(nl - data) : length;
        if (!r->skipping) {
            if (r->line.size() + piece > kListLineMax) {
                r->skipping = 1;  // too long to hold a usable name: its start is reported
                r->line.append(data, kListLineMax - r->line.size());
            } else {
                r->line.append(data, piece);
            }
        }
        if (!nl) return 1;
        if (r->skipping)
            TakeLongLine(r);
        else
            TakeLine(r);
        if (++r->lines > kListLinesMax) r->error = kFtpNoMemory;
        r->line.clear();
        r->skipping = 0;
        data = nl + 1;
        length -= piece + 1;
    }
    return !r->error;
}

void ListingReaderStart(ListingReader* r, FtpListing* out, int mlsd, const char* search,
                        size_t nameMax) {
    out->text.clear();
    out->records.clear();
    r->mlsd = mlsd;
    r->now = (int64_t)time(NULL);
    r->search = SearchTextMatchesAll(search) ? NULL : search;
    r->nameMax = nameMax;
    r->out = out;
    r->line.clear();
    r->name.clear();
    r->skipping = 0;
    r->lines = r->bytes = 0;
    r->error = kFtpOk;
    r->allDirectoriesKept = 1;
    r->cdirUnique.clear();
    r->vmsName.clear();
    r->columns.nameColumn = 0;
    r->held.clear();
    r->releasing = 0;
    r->mvsMembers = 0;
    r->memberNames.clear();
}

int ListingReaderAtLineEnd(const ListingReader* r) { return r->line.empty() && !r->skipping; }

void ListingReaderEnd(ListingReader* r) {
    if (r->error) return;
    if (r->skipping)
        TakeLongLine(r);
    else if (!r->line.empty())
        TakeLine(r);  // a last line without its line end
    if (!r->held.empty() && !r->error) ReleaseHeld(r);  // no line showed the column
    if (!r->vmsName.empty() && !r->error) {
        r->line.swap(r->vmsName);  // a VMS name whose facts never came
        KeepProblem(r, kFtpProblemLine);
    }
    if (!r->memberNames.empty() && !r->error) TakeMemberNames(r);
}

size_t FtpListingCount(const FtpListing* listing) { return listing->records.size(); }

FtpEntry FtpListingEntry(const FtpListing* listing, size_t index) {
    const FtpListingRecord& rec = listing->records[index];
    const char* text = listing->text.data();
    size_t uniqueAt = rec.textOffset + rec.nameLength + 1;
    size_t end = index + 1 < listing->records.size() ? listing->records[index + 1].textOffset
                                                     : listing->text.size();
    FtpEntry e;
    e.name = text + rec.textOffset;
    e.nameLength = rec.nameLength;
    e.isDirectory = (rec.flags & kFtpRecordDirectory) != 0;
    e.isLink = (rec.flags & kFtpRecordLink) != 0;
    e.target = "";
    e.targetLength = 0;
    if (e.isLink) {
        e.target = text + uniqueAt;
        e.targetLength = strlen(e.target);
        uniqueAt += e.targetLength + 1;
    }
    e.sizeKnown = (rec.flags & kFtpRecordSizeKnown) != 0;
    e.sizeApprox = (rec.flags & kFtpRecordSizeApprox) != 0;
    e.size = rec.size;
    e.time = rec.time;
    e.timePrecision = (rec.flags >> kFtpRecordPrecisionShift) & 3;
    e.timeUtc = (rec.flags & kFtpRecordUtc) != 0;
    e.unique = text + uniqueAt;
    e.uniqueLength = end - uniqueAt - 1;
    e.problem = rec.problem;
    return e;
}
