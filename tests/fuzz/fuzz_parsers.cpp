// libFuzzer target for the FTP client's parsers: every input is read as listing lines (MLSD and
// every LIST dialect, alone and in their fixed order, Unix lines by a listing's name column, a
// z/OS member name alone, the checks for lines that hold no entry, and MLSD's own-directory
// line), as a reply stream fed in pieces (each reply also read as PWD, EPSV, PASV, FEAT and
// MLST answers and checked against
// commands), as a listing's bytes cut into records in pieces (MLSD and LIST), as search texts
// against names, and as trace and message text.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ftpc/ftp_reply.h"
#include "ftpc/list_parse.h"
#include "ftpc/listing_reader.h"
#include "ftpc/name_match.h"
#include "ftpc/trace_text.h"

static void Check(int ok) {
    if (!ok) __builtin_trap();
}

static void ListingLines(const uint8_t* data, size_t size) {
    // Each line in a buffer of its own size, so that reading past its end is caught.
    const char* text = (const char*)data;
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i < size && data[i] != '\n') continue;
        std::vector<char> line(text + start, text + i);
        const char* b = line.data();
        int64_t nows[2] = {1718452800, (int64_t)(i * 7919) - 86400 * 400};
        // Unix lines read within a listing, the name column learnt from the lines before
        static ListColumns columns;
        if (start == 0) columns.nameColumn = (unsigned)(size % 40);
        for (int d = 0; d < 18; d++) {
            ListEntry e;
            int64_t now = nows[d & 1];
            int ok = 0;
            switch (d) {
            case 0: ok = ParseMlsdLine(b, line.size(), &e); break;
            case 1: ok = ParseDosLine(b, line.size(), &e); break;
            case 2:
            case 3: ok = ParseUnixLine(b, line.size(), now, &e); break;
            case 4: ok = ParseEplfLine(b, line.size(), &e); break;
            case 5: ok = ParseVmsLine(b, line.size(), &e); break;
            case 6: ok = ParseOs2Line(b, line.size(), &e); break;
            case 7: ok = ParseMvsLine(b, line.size(), &e); break;
            case 8: ok = ParseMvsMemberLine(b, line.size(), &e); break;
            case 9:
            case 10: ok = ParseNetwareLine(b, line.size(), now, &e); break;
            case 11:
            case 12: ok = ParseListLine(b, line.size(), now, &e); break;
            case 13: {
                int guessed = 7;
                ok = ParseUnixListingLine(b, line.size(), now, &columns, &guessed, &e);
                Check(guessed == 0 || guessed == 1);
                Check(ok || !guessed);
                break;
            }
            case 14:
            case 15: ok = ParseOs400Line(b, line.size(), now, &e); break;
            case 16: ok = ParseNonStopLine(b, line.size(), &e); break;
            case 17: ok = MvsMemberNameAlone(b, line.size(), &e); break;
            }
            if (!ok) continue;
            Check(e.name >= b && e.name + e.nameLength <= b + line.size() && e.nameLength > 0);
            Check(e.isDirectory == 0 || e.isDirectory == 1);
            Check(e.sizeApprox == 0 || (e.sizeApprox == 1 && e.sizeKnown));
            Check((e.unread & ~(unsigned)(kListUnreadSize | kListUnreadTime)) == 0);
            Check(!(e.isLink && e.isDirectory));
            Check(!e.target ||
                  (e.isLink && e.target >= b && e.target + e.targetLength <= b + line.size()));
            Check(e.timePrecision >= kListTimeNone && e.timePrecision <= kListTimeSecond);
            Check((e.timePrecision == kListTimeNone) == (e.time == 0));
            Check(!e.timeUtc || e.time);
            ListNameUsable(e.name, e.nameLength);
            ListNameIsDots(e.name, e.nameLength);
        }
        ListLineIsNoise(b, line.size());
        MlsdLineIsNoise(b, line.size());
        VmsNameAlone(b, line.size());
        MvsMemberListingLine(b, line.size());
        const char* unique;
        size_t uniqueLength;
        if (ParseMlsdCurrentDir(b, line.size(), &unique, &uniqueLength))
            Check(unique >= b && unique + uniqueLength <= b + line.size() && uniqueLength > 0);
        start = i + 1;
    }
}

static void ReplyStream(const uint8_t* data, size_t size) {
    ReplyParser p;
    ReplyParserReset(&p);
    size_t at = 0;
    size_t piece = size ? 1 + data[0] % 13 : 1;
    while (at < size) {
        size_t n = size - at < piece ? size - at : piece;
        size_t used;
        int r = ReplyParserFeed(&p, (const char*)data + at, n, &used);
        Check(used <= n);
        if (r < 0) return;
        at += r == 1 ? used : n;
        if (r == 1) {
            const FtpReply& reply = p.reply;
            Check(reply.code >= 100 && reply.code <= 599 && !reply.lines.empty());
            std::string path;
            unsigned port;
            FtpFeatures f;
            ParsePwdReply(ReplyText(reply), &path);
            ParsePwdReply(ReplyLastText(reply), &path);
            if (!path.empty()) Check(path.find('\0') == std::string::npos);
            path.clear();
            if (ParsePwdReplyPath(reply, &path)) Check(!path.empty());
            if (ParseEpsvReply(ReplyText(reply), &port)) Check(port >= 1 && port <= 65535);
            if (ParsePasvReply(ReplyLastText(reply), &port)) Check(port >= 1 && port <= 65535);
            ParseFeatReply(reply, &f);
            std::string unique;
            if (ParseMlstUnique(reply, &unique)) Check(!unique.empty());
            static const char* const kVerbs[] = {"CWD", "PWD", "MLSD", "EPSV", "USER", "XYZ"};
            for (const char* verb : kVerbs) ReplyFitsCommand(verb, reply.code);
            if (!path.empty()) Check(path.find('\0') == std::string::npos);
            ReplyParserReset(&p);
        }
    }
}

// The bytes as a listing arriving in pieces: every record reads back within the listing's text,
// entries hold names a path can carry, and the reader knows whether a line is half read.
static void ListingRecords(const uint8_t* data, size_t size) {
    for (int mlsd = 0; mlsd < 2; mlsd++) {
        FtpListing out;
        ListingReader r;
        ListingReaderStart(&r, &out, mlsd, mlsd ? "*" : "*.txt", mlsd ? 0 : 12);
        size_t piece = size ? 1 + data[0] % 29 : 1;
        for (size_t at = 0; at < size; at += piece)
            if (!ListingReaderTake(&r, (const char*)data + at, size - at < piece ? size - at : piece))
                break;
        Check(ListingReaderAtLineEnd(&r) == (size == 0 || data[size - 1] == '\n'));
        ListingReaderEnd(&r);
        for (size_t i = 0; i < FtpListingCount(&out); i++) {
            FtpEntry e = FtpListingEntry(&out, i);
            Check(e.name >= out.text.data() && e.name + e.nameLength < out.text.data() + out.text.size());
            Check(e.name[e.nameLength] == '\0' && e.unique[e.uniqueLength] == '\0');
            if (e.problem) continue;
            Check(e.nameLength > 0 && strlen(e.name) == e.nameLength);
            Check(!memchr(e.name, '/', e.nameLength));
            Check(strcmp(e.name, ".") != 0 && strcmp(e.name, "..") != 0);
            Check(!(e.isDirectory && e.isLink));
            Check(e.isLink || e.targetLength == 0);
            Check((e.timePrecision == kFtpTimeNone) == (e.time == 0));
            Check(!e.sizeApprox || (e.sizeKnown && !mlsd));
            Check(mlsd || e.nameLength <= 12);
        }
    }
}

static void SearchTexts(const uint8_t* data, size_t size) {
    // First line: the search text; every further line: a name.
    std::string all((const char*)data, size);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(all.substr(start, nl - start).c_str());
    lines.push_back(all.substr(start).c_str());
    for (size_t i = 1; i < lines.size() && i < 64; i++) MatchSearchText(lines[0].c_str(), lines[i].c_str());
    SearchTextMatchesAll(lines[0].c_str());
}

// Escaped trace text holds no control byte and no C1 control, whatever came in; message text
// no control byte.
static void TraceTexts(const uint8_t* data, size_t size) {
    std::string out = TraceText((const char*)data, size);
    for (size_t i = 0; i < out.size(); i++) {
        unsigned char c = (unsigned char)out[i];
        Check(c >= 0x20 && c != 0x7f);
        Check(!(c == 0xC2 && i + 1 < out.size() && (unsigned char)out[i + 1] < 0xA0));
    }
    for (unsigned char c : EscapeControlBytes((const char*)data, size))
        Check(c >= 0x20 && c != 0x7f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ListingLines(data, size);
    TraceTexts(data, size);
    ReplyStream(data, size);
    ListingRecords(data, size);
    SearchTexts(data, size);
    return 0;
}
