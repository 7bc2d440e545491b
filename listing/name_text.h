// How a name from the server is written in the listing. Each name is decoded by itself: with
// the default setting (auto), valid UTF-8 as UTF-8, anything else as CP932; a setting names the
// server's encoding instead. The name is then written in the listing's encoding (g_textStyle:
// UTF-8 or CP932). Whatever cannot be written so is written as \xNN, one escape per byte of
// the server's name, hex digits in capitals: control characters (C0, DEL, C1), the backslash
// itself (so that every escape reads back one way), bytes that are no character of the
// server's encoding, and characters the listing's encoding cannot hold. Replacing each \xNN by
// its byte and writing the rest in the server's encoding gives back the server's bytes.
//
// Only the listing's text changes: the walker joins the server's own bytes into the paths it
// sends, so every directory is entered as the server named it.
#ifndef KELVOR_LISTING_NAME_TEXT_H
#define KELVOR_LISTING_NAME_TEXT_H

#include <stddef.h>

#include <string>

enum ServerNameEncoding {
    kServerNamesAuto,  // valid UTF-8 as UTF-8, else CP932
    kServerNamesUtf8,
    kServerNamesCp932,
    kServerNamesEucJp,
    kServerNamesLatin1,
};

// The process-wide setting; kServerNamesAuto until set. Set it before a job starts.
void SetServerNameEncoding(ServerNameEncoding encoding);
ServerNameEncoding GetServerNameEncoding(void);

// "auto", "utf-8", "cp932", "euc-jp", "latin1" (a few spellings of each); 0 for anything else.
int ParseServerNameEncoding(const char* text, ServerNameEncoding* out);

// The length of the valid UTF-8 character at `p` (1 for ASCII), or 0 when the bytes there are
// none: no overlong forms, no surrogates, nothing past U+10FFFF. The one UTF-8 check of the
// engine and its front ends.
size_t Utf8Length(const unsigned char* p, size_t left);

// The server's bytes `raw` as the listing writes them.
std::string ShownName(const char* raw, size_t length);
std::string ShownName(const std::string& raw);

#endif
