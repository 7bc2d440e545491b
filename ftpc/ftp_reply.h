// Reading FTP replies (RFC 959 4.2, multi-line ones included), which codes can answer which
// command, and the reply texts the client interprets: PWD's 257, EPSV's 229, PASV's 227, FEAT's
// 211 and MLST's 250. Pure functions over bytes, so tests and the fuzzer reach them without a
// socket.
#ifndef KELVOR_FTPC_FTP_REPLY_H
#define KELVOR_FTPC_FTP_REPLY_H

#include <stddef.h>

#include <string>
#include <vector>

struct FtpReply {
    int code;                        // 100..599
    std::vector<std::string> lines;  // every line without its CR LF, the code prefix kept
};

// A reply under construction: bytes arrive in any pieces.
struct ReplyParser {
    FtpReply reply;
    std::string partial;  // a line not yet ended
    size_t bytes;         // of the whole reply so far
    int multiLine;
};

void ReplyParserReset(ReplyParser* p);

// Consumes `data` up to the end of one reply. 1: the reply is complete in p->reply and *used
// bytes were consumed (the rest belongs to later replies); 0: all consumed, more needed;
// -1: not a reply, or a line or the reply went past its cap (the stream is unusable after).
int ReplyParserFeed(ReplyParser* p, const char* data, size_t length, size_t* used);

// The text of the first line after "ddd " or "ddd-".
std::string ReplyText(const FtpReply& reply);
// The text of the last line after "ddd " (the first line's for a one-line reply).
std::string ReplyLastText(const FtpReply& reply);

// 1 when a reply with `code` can answer the command `verb` (RFC 959 5.4's sequences, with FEAT,
// OPTS, EPSV, EPRT, MLST and MLSD): anything else means the reply belongs to another command and
// the connection is out of step. 1xx answers only the data commands (LIST, NLST, MLSD, RETR);
// each other command has its own success codes (CWD 250 or 200, PWD 257, EPSV 229, ...); 4xx and
// 5xx refuse any command, but 425 and 426 (data connection trouble) only those that open a data
// connection or use one. A verb not in the table accepts every code.
int ReplyFitsCommand(const char* verb, int code);
// 1 for 500, 501 and 502: the server does not know the extended command (EPSV, EPRT), so its
// RFC 959 form (PASV, PORT) is asked instead.
int ReplyRefusesExtension(int code);

// The path of a 257 reply's text, or 0 when none can be read. RFC 959 doubles a quote inside the
// path; pure-ftpd does not. Their replies for the directories a"b"c, x" y and end":
//   vsftpd     257 "/q/a""b""c" is the current directory     257 "/q/end""" is the current directory
//   pyftpdlib  257 "/q/a""b""c" is the current directory.    257 "/q/x"" y" is the current directory.
//   pure-ftpd  257 "/q/a"b"c" is your current location       257 "/q/x" y" is your current location
//              257 "/q/end"" is your current location
// The rule: the path's closing quote is followed by a space or the end of the text, and the text
// after it holds its quotes in pairs (none, or a "quoted" word). Read as RFC 959 first ("" is one
// quote, the first lone quote closes); when that closing quote does not qualify, the quotes are
// taken as they stand and the path closes at the first quote that does. So 257 "/q/x" y" is
// your current location reads /q/x" y, and 257 "/pub" is "current" reads /pub. Two quotes in a
// row from a server that does not double them (pure-ftpd's 257 "/q/a""b" is your current
// location for a""b) read as one quote: the two forms cannot be told apart. Never an empty
// path, nor one with a NUL byte.
int ParsePwdReply(const std::string& text, std::string* path);
// The path of a whole 257 reply: ParsePwdReply's on its first line or on its last; else, for a
// last line whose text starts with no quote, the unquoted form some servers send
// ("257 /home is the current directory"): its first word. 0 when none can be read (no text,
// 257 "", a quoted path that does not close, a NUL in the word).
int ParsePwdReplyPath(const FtpReply& reply, std::string* path);
// 229 ... (|||port|): the port (1..65535), or 0.
int ParseEpsvReply(const std::string& text, unsigned* port);
// 227 ... h1,h2,h3,h4,p1,p2: only the port is taken (the address is never trusted), or 0.
int ParsePasvReply(const std::string& text, unsigned* port);

struct FtpFeatures {
    int answered;  // FEAT gave 211: features not listed are absent
    int mlsd;  // MLST/MLSD offered
    int utf8;
    int epsv;
    int eprt;
    int authTls;  // AUTH TLS (RFC 4217)
    // MLST facts: offered / enabled by default ('*').
    int factOffered[4], factEnabled[4];  // type, size, modify, unique
};

// The features of a 211 reply to FEAT.
void ParseFeatReply(const FtpReply& reply, FtpFeatures* out);

// The "unique" fact of a 250 reply to MLST (RFC 3659 7.2: the facts line starts with a space),
// or 0 when it has none.
int ParseMlstUnique(const FtpReply& reply, std::string* unique);

#endif
