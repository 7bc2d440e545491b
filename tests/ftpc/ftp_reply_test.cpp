// The reply reader (RFC 959 4.2) and the parsers of PWD, EPSV, PASV and FEAT replies.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "ftpc/ftp_limits.h"
#include "ftpc/ftp_reply.h"

namespace {

// Feeds `stream` in pieces of `piece` bytes; returns the parser's last result and the bytes
// consumed in all.
int FeedInPieces(ReplyParser* p, const std::string& stream, size_t piece, size_t* consumed) {
    // Resetting first lets a caller hand over a parser it has only declared, and keeps an earlier
    // stream from reaching into this one.
    ReplyParserReset(p);
    *consumed = 0;
    // Zero means the parser wants more bytes, so an empty stream, or one that ends inside a reply,
    // gives 0 with everything offered so far counted.
    int r = 0;
    while (*consumed < stream.size()) {
        // The last piece is cut to what is left: 11 bytes in pieces of 7 are offered as 7 and then
        // 4.
        size_t n = std::min(piece, stream.size() - *consumed);
        size_t used;
        // The parser may take fewer bytes than it is offered. "150 opening" and "226 done" fed
        // whole are 23 bytes, and it takes the 13 of the first reply.
        r = ReplyParserFeed(p, stream.data() + *consumed, n, &used);
        *consumed += used;
        // Any result but 0 is final: 1 for a whole reply, -1 for bytes that are no reply. Going on
        // would feed the next reply's bytes to a finished parser and spoil both the reply and the
        // count.
        if (r != 0) break;
    }
    return r;
}

// One stream and what its first reply must look like. When code is 0 the other expectations are
// not read, so those rows leave them at 0.
struct StreamCase {
    const char* id;
    const char* stream;
    int code;          // 0: not a reply
    // Counts the opening and closing lines too, and lines inside that begin with another code:
    // multi_line_with_inner_codes has seven.
    size_t lines;      // of the first reply
    // Zero stands for the whole stream, which spares counting the bytes of the multi-line rows. A
    // row with bytes after its first reply must give the real number.
    size_t firstSize;  // bytes of the first reply
};

// The inner lines of the multi-line rows each miss being the end line by one detail: a hyphen
// after the code, a fourth digit, a blank before it, another code. The rejected rows do the same
// for the first line, with 099 and 600 just outside the accepted codes.
const StreamCase kStreams[] = {
    {"single_line", "220 ready\r\n", 220, 1, 11},
    {"code_alone", "200\r\n", 200, 1, 5},
    {"bare_lf", "230 ok\n", 230, 1, 7},
    {"multi_line_with_inner_codes",
     "220-banner\r\n123 inner line\r\n220-still\r\n2200 four digits\r\n 220 indented\r\n"
     "221 other code\r\n220 ready\r\n",
     220, 7, 0},
    {"continuation_first_code_then_text", "123-First line\r\nSecond line\r\n  234 A line beginning with numbers\r\n123 The last line\r\n",
     123, 4, 0},
    {"end_line_code_alone", "211-features\r\n UTF8\r\n211\r\n", 211, 3, 0},
    {"two_replies_back_to_back", "150 opening\r\n226 done\r\n", 150, 1, 13},
    {"not_a_reply_text", "hello\r\n", 0, 0, 0},
    {"not_a_reply_two_digits", "22 x\r\n", 0, 0, 0},
    {"not_a_reply_code_600", "600 x\r\n", 0, 0, 0},
    {"not_a_reply_code_099", "099 x\r\n", 0, 0, 0},
    {"not_a_reply_glued_text", "220x\r\n", 0, 0, 0},
};

class ReplyStreams : public ::testing::TestWithParam<StreamCase> {};

// Each stream is read whole and then in pieces of 1, 3 and 7 bytes, so that the borders between
// calls fall inside codes, inside text and between CR and LF. The result must not depend on where
// they fall.
TEST_P(ReplyStreams, SameResultWhateverThePieces) {
    const StreamCase& c = GetParam();
    std::string stream = c.stream;
    size_t firstSize = c.firstSize ? c.firstSize : stream.size();
    for (size_t piece : {stream.size(), (size_t)1, (size_t)3, (size_t)7}) {
        ReplyParser p;
        size_t consumed;
        int r = FeedInPieces(&p, stream, piece, &consumed);
        // A stream that is no reply must end in -1 for each piece size. Nothing is said about the
        // reply's fields or the bytes consumed in that case, so the checks below are passed over.
        if (!c.code) {
            EXPECT_EQ(r, -1) << "piece " << piece;
            continue;
        }
        ASSERT_EQ(r, 1) << "piece " << piece;
        EXPECT_EQ(p.reply.code, c.code);
        EXPECT_EQ(p.reply.lines.size(), c.lines);
        // The parser must stop at the byte after the reply's line end. With
        // two_replies_back_to_back in pieces of 7, it takes 7 bytes and then 6 of the next 7,
        // which makes 13.
        EXPECT_EQ(consumed, firstSize) << "piece " << piece;
        for (const std::string& line : p.reply.lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Rfc959, ReplyStreams, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             // The id becomes the last part of the test's name, so googletest
                             // needs it unique in the table and made of letters, digits and
                             // underscores.
                             return std::string(info.param.id);
                         });

TEST(ReplyParser, SecondReplyReadFromTheRest) {
    std::string stream = "150 opening\r\n226 done\r\n";
    ReplyParser p;
    ReplyParserReset(&p);
    size_t used;
    ASSERT_EQ(ReplyParserFeed(&p, stream.data(), stream.size(), &used), 1);
    EXPECT_EQ(p.reply.code, 150);
    ReplyParserReset(&p);
    // The offset and length are worked out from the old value of used before the call overwrites
    // it: 13 bytes in, with 10 left. The reset above is what lets the parser begin a new reply.
    ASSERT_EQ(ReplyParserFeed(&p, stream.data() + used, stream.size() - used, &used), 1);
    EXPECT_EQ(p.reply.code, 226);
    EXPECT_EQ(ReplyText(p.reply), "done");
}

TEST(ReplyParser, EndlessLineHitsTheCap) {
    ReplyParser p;
    ReplyParserReset(&p);
    std::string chunk(4096, 'a');
    // The line has to open as a valid reply. Otherwise the parser could answer -1 because of the
    // missing code, and the length cap would go untested.
    chunk.replace(0, 4, "257 ");
    size_t used;
    int r = 0;
    size_t fed = 0;
    // The count of rounds ends the loop even if no cap ever stops it, after 4,096,000 bytes.
    for (int i = 0; i < 1000 && r == 0; i++) {
        r = ReplyParserFeed(&p, chunk.data(), chunk.size(), &used);
        fed += chunk.size();
        chunk.assign(4096, 'a');
    }
    EXPECT_EQ(r, -1);
    // Bytes are counted by whole chunks offered, so the chunk that crosses the cap may put the sum
    // up to 4096 past it.
    EXPECT_LE(fed, kReplyLineMax + 4096);
}

TEST(ReplyParser, EndlessMultiLineReplyHitsTheCap) {
    ReplyParser p;
    ReplyParserReset(&p);
    std::string first = "220-start\r\n";
    size_t used;
    // A hyphen after the code opens a multi-line reply, so this line alone must ask for more. The
    // lines that follow are short and keep clear of the line cap, which leaves the cap on the
    // whole reply to end it.
    ASSERT_EQ(ReplyParserFeed(&p, first.data(), first.size(), &used), 0);
    std::string line = "220-more of the same\r\n";
    int r = 0;
    size_t fed = first.size();
    while (r == 0 && fed < 2 * kReplyBytesMax) {
        r = ReplyParserFeed(&p, line.data(), line.size(), &used);
        fed += line.size();
    }
    EXPECT_EQ(r, -1);
    EXPECT_LE(fed, kReplyBytesMax + line.size());
}

TEST(ReplyParser, LongestAllowedLineIsRead) {
    // Four bytes of code and blank, two quotes and the CRLF make 8, so the line with its end is
    // exactly kReplyLineMax bytes long.
    std::string line = "257 \"" + std::string(kReplyLineMax - 8, 'p') + "\"\r\n";
    ReplyParser p;
    ReplyParserReset(&p);
    size_t used;
    ASSERT_EQ(ReplyParserFeed(&p, line.data(), line.size(), &used), 1);
    std::string path;
    ASSERT_TRUE(ParsePwdReply(ReplyText(p.reply), &path));
    EXPECT_EQ(path.size(), kReplyLineMax - 8);
}

// These texts come without the code. A doubled quote in a path stands for one, so four quotes in a
// row are a path of a single quote: the outer two enclose it, the inner two are the doubled one.
// Lone quotes inside a path are kept as they stand.
TEST(ReplyTexts, Pwd) {
    struct {
        const char* text;
        const char* path;  // NULL: rejected
    } cases[] = {
        {"\"/\" is the current directory.", "/"},
        {"\"/pub/sub dir\" is current", "/pub/sub dir"},
        {"\"/a \"\"b\"\" c\" is current", "/a \"b\" c"},
        {"\"/ends with quote\"\"\" x", "/ends with quote\""},
        {"\"\"\"\"", "\""},
        {"\"/x\"", "/x"},
        {"  \"/lead\" blanks", "/lead"},
        {"\"\xe8\xa1\xa8\" utf-8", "\xe8\xa1\xa8"},
        {"/no/quotes is current", NULL},
        {"\"/unterminated", NULL},
        // Not RFC 959 (no lone closing quote), so undoubled: a path that ends in a quote.
        {"\"/unterminated\"\"", "/unterminated\""},
        {"\"\" empty", NULL},
        {"", NULL},
        // The servers of tests/servers, for the directories a"b"c, a""b, x" y and end".
        {"\"/q/a\"\"b\"\"c\" is the current directory", "/q/a\"b\"c"},  // vsftpd
        {"\"/q/a\"\"\"\"b\" is the current directory", "/q/a\"\"b"},
        {"\"/q/x\"\" y\" is the current directory.", "/q/x\" y"},  // pyftpdlib
        {"\"/q/end\"\"\" is the current directory.", "/q/end\""},
        {"\"/q/a\"b\"c\" is your current location", "/q/a\"b\"c"},  // pure-ftpd
        {"\"/q/x\" y\" is your current location", "/q/x\" y"},
        {"\"/q/end\"\" is your current location", "/q/end\""},
        // pure-ftpd's a""b reads as RFC 959's a"b: the two forms are the same bytes.
        {"\"/q/a\"\"b\" is your current location", "/q/a\"b"},
        // Quotes in the text after the path: in pairs, they are the text's own.
        {"\"/pub\" is \"current\"", "/pub"},
        {"\"/q/a\"\"b\" is \"current\" now", "/q/a\"b"},
        {"\"/q/\"x\"\" is your current location", "/q/\"x\""},
        {"\"/a\"b\" is the \"current\" one", "/a\"b"},
        {"\"/x\"y", NULL},  // no quote that may close
        {"\"\"", NULL},
    };
    for (auto& c : cases) {
        std::string path = "unchanged";
        int ok = ParsePwdReply(c.text, &path);
        if (c.path) {
            EXPECT_TRUE(ok) << c.text;
            EXPECT_EQ(path, c.path) << c.text;
        } else {
            EXPECT_FALSE(ok) << c.text;
        }
    }
}

// Whole 257 replies as servers send them, quoted or not, one line or several.
TEST(ReplyTexts, PwdReplies) {
    // The reply is a std::string because one row has a zero byte in its path. As a C string it
    // would stop there and lose its line end.
    struct {
        std::string reply;
        const char* path;  // NULL: no path can be read
    } cases[] = {
        {"257 \"/pub\" is the current directory.\r\n", "/pub"},
        // Without quotes: the first word after the code.
        {"257 /home is the current directory\r\n", "/home"},
        {"257 /home\r\n", "/home"},
        {"257   /lead/blanks   is current\r\n", "/lead/blanks"},
        {"257 no quotes here\r\n", "no"},
        {"257 DKA0:[USER.SUB] is current\r\n", "DKA0:[USER.SUB]"},
        {"257 /a\"b is current\r\n", "/a\"b"},  // a quote inside the word is the path's
        // Multi-line: a quoted path on the first line or the last; the unquoted form only on the
        // last, since a first line is the server's prose.
        {"257-\"/first\" here\r\n text\r\n257 End\r\n", "/first"},
        {"257-multi-line reply follows\r\n257 \"/last\" is current\r\n", "/last"},
        {"257-multi-line reply follows\r\n257 /bare/last is current\r\n", "/bare/last"},
        // Nothing usable: the caller falls back as for any PWD it cannot read.
        {"257 \"\"\r\n", NULL},
        {"257 \"\" is the current directory\r\n", NULL},
        {"257 \"/unterminated\r\n", NULL},
        {"257\r\n", NULL},
        {"257    \r\n", NULL},
        {std::string("257 /nul\0byte\r\n", 16), NULL},
        {"257-multi-line reply follows\r\n257 \r\n", NULL},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ReplyParser p;
        size_t consumed;
        ASSERT_EQ(FeedInPieces(&p, c.reply, c.reply.size(), &consumed), 1);
        std::string path = "unchanged";
        // This parser takes the whole reply and not its text, since whether an unquoted word
        // counts as a path depends on the line it stands on.
        int ok = ParsePwdReplyPath(p.reply, &path);
        if (c.path) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(path, c.path);
        } else {
            EXPECT_FALSE(ok) << path;
            // A refusal must leave the caller's string alone, so a path known from before survives
            // an unreadable answer.
            EXPECT_EQ(path, "unchanged");
        }
    }
}

// The character after the parenthesis is the delimiter and must come four times around an
// otherwise bare port. A digit cannot serve, as it could not be told from the port, and the port
// must lie in 1 to 65535.
TEST(ReplyTexts, Epsv) {
    struct {
        const char* text;
        unsigned port;  // 0: rejected
    } cases[] = {
        {"Entering Extended Passive Mode (|||6446|)", 6446},
        {"Entering extended passive mode (|||46027|).", 46027},
        {"ok (!!!21!)", 21},
        {"(|||65535|)", 65535},
        {"(|||65536|)", 0},
        {"(|||0|)", 0},
        {"(||6446|)", 0},
        {"(|1|2|3|)", 0},
        {"(|||6446|", 0},
        {"(|||6446)", 0},
        {"(1113331)", 0},
        {"no parentheses", 0},
    };
    for (auto& c : cases) {
        unsigned port = 0;
        int ok = ParseEpsvReply(c.text, &port);
        EXPECT_EQ(ok ? port : 0u, c.port) << c.text;
    }
}

// The last two numbers are the port's high and low bytes: 200,13 is 200 * 256 + 13 = 51213. The
// address is not handed out, yet its numbers are still checked, so 1000 in the first place rejects
// the reply.
TEST(ReplyTexts, PasvTakesOnlyThePort) {
    struct {
        const char* text;
        unsigned port;
    } cases[] = {
        {"Entering Passive Mode (10,1,2,3,4,5)", 4 * 256 + 5},
        {"Entering Passive Mode (127,0,0,1,200,13).", 200 * 256 + 13},
        {"=10,1,2,3,4,5", 4 * 256 + 5},
        {"Entering Passive Mode 10,1,2,3,0,21", 21},
        {"(10,1,2,3,4)", 0},
        {"(10,1,2,3,4,256)", 0},
        {"(10,1,2,3,0,0)", 0},
        {"(1000,1,2,3,4,5)", 0},
        {"nothing", 0},
    };
    for (auto& c : cases) {
        unsigned port = 0;
        int ok = ParsePasvReply(c.text, &port);
        EXPECT_EQ(ok ? port : 0u, c.port) << c.text;
    }
}

FtpReply ReplyOf(const char* stream) {
    ReplyParser p;
    ReplyParserReset(&p);
    size_t used;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a reply. The length comes from strlen, so streams with a zero byte cannot be passed
    // here.
    EXPECT_EQ(ReplyParserFeed(&p, stream, strlen(stream), &used), 1);
    return p.reply;
}

TEST(ReplyTexts, FeatOfRealServers) {
    // One object serves all the calls below, so the checks for absent features also show that each
    // parse clears what the last one set.
    FtpFeatures f;
    ParseFeatReply(ReplyOf("211-Features supported:\r\n EPRT\r\n EPSV\r\n MDTM\r\n MFMT\r\n"
                           " MLST type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;\r\n"
                           " REST STREAM\r\n SIZE\r\n TVFS\r\n UTF8\r\n211 End FEAT.\r\n"),
                   &f);  // pyftpdlib
    // mlsd is expected although this server lists no MLSD line: its MLST line is enough.
    EXPECT_TRUE(f.answered && f.mlsd && f.utf8 && f.epsv && f.eprt);
    EXPECT_TRUE(f.factOffered[0] && f.factEnabled[0] && f.factEnabled[1] && f.factEnabled[2]);

    ParseFeatReply(ReplyOf("211-Features:\r\n UTF8\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n"
                           " REST STREAM\r\n SIZE\r\n TVFS\r\n211 End\r\n"),
                   &f);  // vsftpd 3.0.3
    EXPECT_TRUE(f.answered && f.utf8 && f.epsv && f.eprt);
    EXPECT_FALSE(f.mlsd);

    ParseFeatReply(ReplyOf("211-Extensions supported:\r\n UTF8\r\n EPRT\r\n IDLE\r\n MDTM\r\n"
                           " SIZE\r\n MFMT\r\n REST STREAM\r\n MLST type*;size*;sizd*;modify*;"
                           "UNIX.mode*;UNIX.uid*;UNIX.gid*;unique*;\r\n MLSD\r\n PRET\r\n AUTH TLS\r\n"
                           " PBSZ\r\n PROT\r\n TVFS\r\n ESTA\r\n PASV\r\n EPSV\r\n ESTP\r\n211 End.\r\n"),
                   &f);  // pure-ftpd 1.0.50
    EXPECT_TRUE(f.mlsd && f.epsv && f.utf8 && f.authTls);
    EXPECT_TRUE(f.factEnabled[0] && f.factEnabled[1] && f.factEnabled[2]);

    // AUTH TLS as servers list it: one line, one per mechanism, or several on one line
    struct {
        const char* feat;
        int authTls;
    } auth[] = {
        {"211-x\r\n AUTH TLS\r\n211 e\r\n", 1},
        {"211-x\r\n AUTH SSL\r\n AUTH TLS\r\n211 e\r\n", 1},  // vsftpd, pyftpdlib
        {"211-x\r\n AUTH TLS;TLS-C;SSL;TLS-P;\r\n211 e\r\n", 1},
        {"211-x\r\n auth ssl tls-c\r\n211 e\r\n", 1},
        {"211-x\r\n AUTH SSL\r\n211 e\r\n", 0},
        {"211-x\r\n AUTH TLSX\r\n AUTHTLS\r\n211 e\r\n", 0},
        {"211-x\r\nAUTH TLS\r\n211 e\r\n", 0},  // not indented: not a feature
    };
    for (const auto& c : auth) {
        ParseFeatReply(ReplyOf(c.feat), &f);
        EXPECT_EQ(f.authTls, c.authTls) << c.feat;
    }

    // The facts are indexed type, size, modify. A star marks one the server sends by default, so
    // here type is offered but not enabled, and size is both.
    ParseFeatReply(ReplyOf("211-x\r\n MLST type;size*;modify;\r\n211 e\r\n"), &f);
    EXPECT_TRUE(f.factOffered[0] && !f.factEnabled[0] && f.factEnabled[1] && !f.factEnabled[2]);

    ParseFeatReply(ReplyOf("211-x\r\nUTF8 not indented, not a feature\r\n UTF8X\r\n211 e\r\n"), &f);
    EXPECT_FALSE(f.utf8);

    ParseFeatReply(ReplyOf("500 Unknown command\r\n"), &f);
    EXPECT_FALSE(f.answered || f.mlsd || f.utf8);
}

}  // namespace

namespace {

// Error codes are told apart as well: 425 and 426 speak of a data connection, so they fit MLSD but
// not CWD, while 421 fits CWD too. An unknown verb such as XYZ accepts 150, yet 999 fits nothing.
TEST(ReplyFits, EachCommandItsOwnCodes) {
    // 1: the reply can answer the command; 0: it belongs to another, the connection is out of
    // step. A verb of its own row, codes the servers of tests/servers send, and strays.
    struct {
        const char* verb;
        int code;
        int fits;
    } cases[] = {
        {"CWD", 250, 1},  {"CWD", 200, 1},  {"CWD", 550, 1},  {"CWD", 421, 1},
        {"CWD", 226, 0},  {"CWD", 150, 0},  {"CWD", 125, 0},  {"CWD", 257, 0},
        {"CWD", 331, 0},  {"CWD", 426, 0},  {"CWD", 425, 0},  {"CWD", 229, 0},
        {"cwd", 250, 1},  {"PWD", 257, 1},  {"PWD", 250, 0},  {"PWD", 226, 0},
        {"PWD", 550, 1},  {"USER", 331, 1}, {"USER", 230, 1}, {"USER", 530, 1},
        {"USER", 220, 0}, {"PASS", 230, 1}, {"PASS", 202, 1}, {"PASS", 331, 0},
        {"FEAT", 211, 1}, {"FEAT", 500, 1}, {"FEAT", 214, 0}, {"OPTS", 200, 1},
        {"AUTH", 234, 1}, {"AUTH", 504, 1}, {"AUTH", 200, 0}, {"PBSZ", 200, 1},
        {"PBSZ", 234, 0}, {"PROT", 200, 1}, {"PROT", 536, 1}, {"PROT", 226, 0},
        {"OPTS", 501, 1}, {"TYPE", 200, 1}, {"TYPE", 226, 0}, {"EPSV", 229, 1},
        {"EPSV", 227, 0}, {"EPSV", 425, 1}, {"EPSV", 426, 0}, {"PASV", 227, 1},
        {"PASV", 229, 0}, {"EPRT", 200, 1}, {"PORT", 200, 1}, {"PORT", 425, 1},
        {"MLST", 250, 1}, {"MLST", 550, 1}, {"MLST", 226, 0}, {"MLSD", 150, 1},
        {"MLSD", 125, 1}, {"MLSD", 226, 1}, {"MLSD", 250, 1}, {"MLSD", 425, 1},
        {"MLSD", 426, 1}, {"MLSD", 451, 1}, {"MLSD", 450, 1}, {"MLSD", 257, 0},
        {"MLSD", 200, 0}, {"MLSD", 110, 0}, {"LIST", 150, 1}, {"LIST", 226, 1},
        {"LIST", 227, 0}, {"LIST", 331, 0}, {"QUIT", 221, 1}, {"QUIT", 226, 0},
        {"NOOP", 200, 1}, {"NOOP", 150, 0}, {"XYZ", 150, 1},  {"XYZ", 999, 0},
    };
    for (auto& c : cases) EXPECT_EQ(ReplyFitsCommand(c.verb, c.code), c.fits) << c.verb << " " << c.code;
}

// The fact's name is matched in either case but its value is kept as sent, since only an exact
// match identifies a directory. The facts end at the first blank after the indent, so "unique=" in
// a path does not count.
TEST(ReplyTexts, MlstUnique) {
    struct {
        const char* stream;
        const char* unique;  // NULL: none
    } cases[] = {
        // pyftpdlib, pure-ftpd
        {"250-Listing \"/\":\r\n modify=20200203040506;perm=el;size=4096;type=dir;unique=fe00g616002; /\r\n"
         "250 End MLST.\r\n", "fe00g616002"},
        {"250-Begin\r\n type=cdir;sizd=4096;modify=20200203040506;UNIX.mode=0755;UNIX.uid=0;"
         "UNIX.gid=0;unique=fe00g618128; .\r\n250 End.\r\n", "fe00g618128"},
        {"250-x\r\n UNIQUE=AbC;type=dir; /a b; c\r\n250 End\r\n", "AbC"},
        {"250-x\r\n type=dir;size=1; /unique=fake;\r\n250 End\r\n", NULL},  // in the path
        {"250-x\r\n type=dir;unique=; /\r\n250 End\r\n", NULL},
        {"250-x\r\nunique=nospace; /\r\n250 End\r\n", NULL},  // not a facts line
        {"550 /x: No such file or directory.\r\n", NULL},
        {"250 type=dir;unique=one-line; /\r\n", NULL},
    };
    for (auto& c : cases) {
        std::string unique = "unchanged";
        int ok = ParseMlstUnique(ReplyOf(c.stream), &unique);
        EXPECT_EQ(ok, c.unique != NULL) << c.stream;
        if (c.unique) {
            EXPECT_EQ(unique, c.unique) << c.stream;
        }
    }
}

}  // namespace
