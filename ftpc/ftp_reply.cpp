// The FTP reply reader and the parsers of the reply texts the client acts on.
#include "ftpc/ftp_reply.h"

#include <string.h>
#include <strings.h>

#include "ftpc/ftp_limits.h"

// Turns the control connection's bytes into whole replies, then picks out of their text what the
// client acts on: paths, data ports, features, a unique fact. ReplyParserFeed gathers a line in
// `partial` and TakeLine adds it to `reply`; both keep their state in the ReplyParser, so a reply
// may arrive in any number of pieces. It needs a reset before each new reply, or the new lines
// would be taken as more of the old one. The parsers further down keep no state, and those that
// return 0 leave their output untouched.
void ReplyParserReset(ReplyParser* p) {
    p->reply.code = 0;
    p->reply.lines.clear();
    p->partial.clear();
    p->bytes = 0;
    p->multiLine = 0;
}

static int IsDigit(char c) { return c >= '0' && c <= '9'; }

// 0 stands for "no code" and can't be mistaken for one: the first line must hold 100 to 599, and
// later lines are compared with that code.
static int LineCode(const std::string& line) {
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// One complete line: 1 reply complete, 0 more lines needed, -1 not a reply.
static int TakeLine(ReplyParser* p, std::string& line) {
    // The '\r' is optional, so lines ended by a bare '\n' are read like those ended by CRLF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (p->reply.lines.empty()) {
        int code = LineCode(line);
        if (code < 100 || code > 599) return -1;
        // A line of three digits and nothing else counts as "ddd ", a complete reply without text.
        char sep = line.size() > 3 ? line[3] : ' ';
        if (sep != ' ' && sep != '-') return -1;
        p->reply.code = code;
        p->multiLine = sep == '-';
        p->reply.lines.push_back(line);
        return p->multiLine ? 0 : 1;
    }
    // Inside a multi-line reply only "ddd " with the same code ends it; anything else,
    // "ddd-" and other codes included, is text.
    int last = LineCode(line) == p->reply.code && (line.size() == 3 || line[3] == ' ');
    // The closing line is kept as well: ReplyLastText reads it, and the FEAT and MLST loops skip
    // it by stopping one line short.
    p->reply.lines.push_back(line);
    return last ? 1 : 0;
}

// Gives 1 for a complete reply, 0 when more bytes are needed, -1 for a line that can't start a
// reply or a cap passed. On 1, `*used` ends just after that reply's '\n', so the bytes behind it
// still belong to the next reply; on -1 it stays 0.
int ReplyParserFeed(ReplyParser* p, const char* data, size_t length, size_t* used) {
    *used = 0;
    for (size_t i = 0; i < length; i++) {
        char c = data[i];
        // Counted across calls and with line ends, so a multi-line reply that never closes is
        // bounded even if its lines are all blank.
        if (++p->bytes > kReplyBytesMax) return -1;
        if (c != '\n') {
            if (p->partial.size() >= kReplyLineMax) return -1;
            p->partial.push_back(c);
            continue;
        }
        int r = TakeLine(p, p->partial);
        p->partial.clear();
        if (r < 0) return -1;
        if (r == 1) {
            *used = i + 1;
            return 1;
        }
    }
    *used = length;
    return 0;
}

std::string ReplyText(const FtpReply& reply) {
    if (reply.lines.empty() || reply.lines[0].size() <= 4) return std::string();
    return reply.lines[0].substr(4);
}

std::string ReplyLastText(const FtpReply& reply) {
    if (reply.lines.empty() || reply.lines.back().size() <= 4) return std::string();
    return reply.lines.back().substr(4);
}

int ReplyRefusesExtension(int code) { return code == 500 || code == 501 || code == 502; }

// A NUL would cut the path short wherever it is passed on as a C string, as GuardListing does with
// MLST's argument.
static int PathUsable(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

// 1 when the quote at `at` may close a 257 path: the end of the text or a space follows, and the
// `quotesAfter` quotes of the rest are in pairs.
static int ClosesPath(const std::string& text, size_t at, size_t quotesAfter) {
    return (at + 1 == text.size() || text[at + 1] == ' ') && quotesAfter % 2 == 0;
}

// Tries two readings, since some servers don't double the quotes inside a path. `"/a""b" is cwd`
// gives /a"b by the first. In `"/a"b" is cwd` the first lone quote is followed by 'b' and can't
// close, so the second reading goes on to the quote before the space and gives /a"b too.
int ParsePwdReply(const std::string& text, std::string* path) {
    size_t open = 0;
    while (open < text.size() && text[open] == ' ') open++;
    if (open >= text.size() || text[open] != '"') return 0;
    size_t quotes = 0;  // after the opening one
    // The count tells a closing quote from one inside the path: in `"/a" b" is cwd` the quote
    // after /a has a space behind it but one quote left over, so it doesn't close, while in `"/a"
    // is "cwd"` two are left and it does.
    for (size_t i = open + 1; i < text.size(); i++) quotes += text[i] == '"';
    // RFC 959: "" inside stands for one quote; the first lone quote closes.
    std::string doubled;
    size_t left = quotes;  // quotes after position i
    size_t i = open + 1;
    for (; i < text.size(); i++) {
        if (text[i] != '"') {
            doubled.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            doubled.push_back('"');
            i++;
            left -= 2;
        } else {
            left--;
            break;
        }
    }
    if (i < text.size() && ClosesPath(text, i, left)) {
        if (!PathUsable(doubled)) return 0;
        *path = doubled;
        return 1;
    }
    // Quotes as they stand, up to the first one that may close.
    left = quotes;
    for (i = open + 1; i < text.size(); i++) {
        if (text[i] != '"') continue;
        left--;
        if (!ClosesPath(text, i, left)) continue;
        std::string undoubled = text.substr(open + 1, i - open - 1);
        if (!PathUsable(undoubled)) return 0;
        *path = undoubled;
        return 1;
    }
    return 0;
}

// Looks at the first line, then the last, for a quoted path, and then takes an unquoted first word
// of the last line. The reply code isn't checked here.
int ParsePwdReplyPath(const FtpReply& reply, std::string* path) {
    if (ParsePwdReply(ReplyText(reply), path) || ParsePwdReply(ReplyLastText(reply), path)) return 1;
    std::string text = ReplyLastText(reply);
    size_t start = text.find_first_not_of(' ');
    // Text that opens with a quote has already failed the quoted readings; its first word would
    // carry the quote into the path.
    if (start == std::string::npos || text[start] == '"') return 0;
    size_t end = text.find(' ', start);
    std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!PathUsable(word)) return 0;
    *path = word;
    return 1;
}

// "Entering Extended Passive Mode (|||6446|)" gives 6446.
int ParseEpsvReply(const std::string& text, unsigned* port) {
    size_t open = text.find('(');
    if (open == std::string::npos || open + 5 > text.size()) return 0;
    const char* s = text.c_str() + open + 1;
    char d = s[0];
    // RFC 2428: any printable ASCII character may delimit; the net-prt and address are empty.
    if (d < 33 || d > 126 || IsDigit(d) || s[1] != d || s[2] != d) return 0;
    s += 3;
    unsigned value = 0;
    int digits = 0;
    // Six digits are enough to go past 65535 without overflow; a seventh is left standing where
    // the delimiter must be, and the reply is refused.
    while (IsDigit(*s) && digits < 6) {
        value = value * 10 + (unsigned)(*s++ - '0');
        digits++;
    }
    // s[1] is read only once *s has matched the delimiter, so the check never runs past the
    // string's NUL.
    if (!digits || *s != d || s[1] != ')' || value == 0 || value > 65535) return 0;
    *port = value;
    return 1;
}

// "(10,0,0,5,195,80)" gives 195 * 256 + 80 = 50000. The first four numbers are only checked for
// form; the address is not handed out.
int ParsePasvReply(const std::string& text, unsigned* port) {
    // Servers differ on the parentheses (RFC 1123 4.1.2.6): find six numbers in a row.
    for (size_t start = 0; start < text.size(); start++) {
        // Starts only at the first digit of a number, so that the tail of "1234" isn't tried as
        // 234.
        if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1]))) continue;
        unsigned v[6];
        size_t i = start;
        int n = 0;
        for (; n < 6; n++) {
            unsigned value = 0;
            int digits = 0;
            while (i < text.size() && IsDigit(text[i]) && digits < 4) {
                value = value * 10 + (unsigned)(text[i++] - '0');
                digits++;
            }
            if (!digits || value > 255) break;
            v[n] = value;
            if (n < 5) {
                if (i >= text.size() || text[i] != ',') break;
                i++;
            }
        }
        if (n < 6) continue;
        // The last number has no comma to end it, so a digit left over after the four read is
        // caught here.
        if (i < text.size() && IsDigit(text[i])) continue;
        unsigned p = v[4] * 256 + v[5];
        if (p == 0) return 0;
        *port = p;
        return 1;
    }
    return 0;
}

struct VerbCodes {
    const char* verb;
    // Shorter lists are filled up with zeros by the initializer, which ends them.
    int codes[5];  // the success codes (1xx..3xx) that answer it; 0 ends the list
};

static const VerbCodes kVerbCodes[] = {
    {"USER", {230, 331, 332}},
    {"PASS", {230, 202, 332}},
    {"ACCT", {230, 202}},
    {"CWD", {250, 200}},
    {"CDUP", {250, 200}},
    {"PWD", {257}},
    {"TYPE", {200}},
    {"PORT", {200}},
    {"EPRT", {200}},
    {"PASV", {227}},
    {"EPSV", {229}},
    {"FEAT", {211}},
    {"AUTH", {234}},
    {"PBSZ", {200}},
    {"PROT", {200}},
    {"OPTS", {200, 202}},
    {"MLST", {250}},
    {"SYST", {215}},
    {"NOOP", {200}},
    {"QUIT", {221}},
    {"LIST", {125, 150, 226, 250}},
    {"NLST", {125, 150, 226, 250}},
    {"MLSD", {125, 150, 226, 250}},
    {"RETR", {110, 125, 150, 226, 250}},
};

static int VerbIn(const char* verb, const char* const* verbs, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (strcasecmp(verb, verbs[i]) == 0) return 1;
    return 0;
}

// A verb outside the table accepts any code from 100 to 599. A listed one accepts its own success
// codes and any error but 425 and 426, which need a data connection: PWD takes 257 and 550, but
// not 226 or 425.
int ReplyFitsCommand(const char* verb, int code) {
    static const char* const kTransfers[] = {"LIST", "NLST", "MLSD", "RETR"};
    static const char* const kDataSetup[] = {"PASV", "EPSV", "PORT", "EPRT"};
    const VerbCodes* entry = NULL;
    for (const VerbCodes& v : kVerbCodes)
        if (strcasecmp(verb, v.verb) == 0) entry = &v;
    if (code < 100 || code > 599) return 0;
    if (!entry) return 1;
    if (code >= 400) {
        // "425 Can't open data connection", "426 Connection closed; transfer aborted"
        if (code == 425) return VerbIn(verb, kTransfers, 4) || VerbIn(verb, kDataSetup, 4);
        if (code == 426) return VerbIn(verb, kTransfers, 4);
        return 1;
    }
    for (int c : entry->codes)
        if (c && c == code) return 1;
    return 0;
}

// The word must end there, so "MLSTX" doesn't count as "MLST".
static int StartsWithWord(const char* s, const char* word) {
    size_t n = strlen(word);
    if (strncasecmp(s, word, n) != 0) return 0;
    return s[n] == 0 || s[n] == ' ';
}

// Clears everything first, so a reply other than 211 leaves `answered` and every feature at 0.
void ParseFeatReply(const FtpReply& reply, FtpFeatures* out) {
    memset(out, 0, sizeof *out);
    if (reply.code != 211) return;
    out->answered = 1;
    // The order is the index into factOffered and factEnabled: Guarded in ftp_listing.cpp tests
    // "unique" as 3.
    static const char* const kFacts[4] = {"type", "size", "modify", "unique"};
    // RFC 2389: the feature lines between the first and the last start with a space.
    for (size_t i = 1; i + 1 < reply.lines.size(); i++) {
        const std::string& line = reply.lines[i];
        if (line.empty() || line[0] != ' ') continue;
        const char* f = line.c_str() + 1;
        if (StartsWithWord(f, "UTF8")) out->utf8 = 1;
        if (StartsWithWord(f, "EPSV")) out->epsv = 1;
        if (StartsWithWord(f, "EPRT")) out->eprt = 1;
        if (StartsWithWord(f, "MLSD")) out->mlsd = 1;
        if (StartsWithWord(f, "AUTH")) {
            // "AUTH TLS", "AUTH TLS;TLS-C;SSL", "AUTH SSL TLS": any mechanism named TLS
            std::string list = f + 4;
            for (char& c : list)
                if (c == ';') c = ' ';
            size_t pos = 0;
            while ((pos = list.find_first_not_of(' ', pos)) != std::string::npos) {
                size_t end = list.find(' ', pos);
                if (end == std::string::npos) end = list.size();
                std::string word = list.substr(pos, end - pos);
                if (strcasecmp(word.c_str(), "TLS") == 0 || strcasecmp(word.c_str(), "TLS-C") == 0)
                    out->authTls = 1;
                pos = end;
            }
        }
        if (StartsWithWord(f, "MLST")) {
            // RFC 3659 has servers announce MLSD through the MLST line, so that line alone turns
            // it on.
            out->mlsd = 1;
            const char* facts = f + 4;
            while (*facts == ' ') facts++;
            // "type*;size*;modify*;perm;": a '*' marks the facts sent without OPTS MLST.
            std::string list = facts;
            size_t pos = 0;
            while (pos < list.size()) {
                size_t end = list.find(';', pos);
                if (end == std::string::npos) end = list.size();
                std::string fact = list.substr(pos, end - pos);
                // From "size*;perm;unique;" size comes out offered and enabled, unique offered
                // only, and perm is passed over.
                int enabled = !fact.empty() && fact.back() == '*';
                if (enabled) fact.pop_back();
                for (int k = 0; k < 4; k++)
                    if (strcasecmp(fact.c_str(), kFacts[k]) == 0) {
                        out->factOffered[k] = 1;
                        out->factEnabled[k] = enabled;
                    }
                pos = end + 1;
            }
        }
    }
}

int ParseMlstUnique(const FtpReply& reply, std::string* unique) {
    if (reply.code != 250) return 0;
    for (size_t i = 1; i + 1 < reply.lines.size(); i++) {
        const std::string& line = reply.lines[i];
        if (line.size() < 2 || line[0] != ' ') continue;
        // The facts end at the first space after the leading one, so "unique=" within the path
        // behind it is never read as a fact.
        size_t factsEnd = line.find(' ', 1);
        if (factsEnd == std::string::npos) factsEnd = line.size();
        for (size_t at = 1; at < factsEnd;) {
            size_t semi = line.find(';', at);
            if (semi == std::string::npos || semi > factsEnd) break;
            // More than 7 characters means at least one after "unique="; an empty value is passed
            // over.
            if (semi - at > 7 && strncasecmp(line.c_str() + at, "unique=", 7) == 0) {
                *unique = line.substr(at + 7, semi - at - 7);
                return 1;
            }
            at = semi + 1;
        }
    }
    return 0;
}
