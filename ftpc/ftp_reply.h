// Reading FTP replies (RFC 959 4.2, multi-line ones included) and the reply texts the client
// interprets: PWD's 257, EPSV's 229, PASV's 227 and FEAT's 211. Pure functions over bytes, so
// tests and the fuzzer reach them without a socket.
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

// 257 "<path>" with doubled quotes inside: the path, or 0 when it is not quoted properly.
int ParsePwdReply(const std::string& text, std::string* path);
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
    // MLST facts: offered / enabled by default ('*').
    int factOffered[4], factEnabled[4];  // type, size, modify, unique
};

// The features of a 211 reply to FEAT.
void ParseFeatReply(const FtpReply& reply, FtpFeatures* out);

#endif
