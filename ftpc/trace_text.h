// What the client's trace (FtpOptions::trace) prints of the bytes it sends and receives, and of
// a server's replies in messages: a server's words must not be able to drive a terminal.
#ifndef KELVOR_FTPC_TRACE_TEXT_H
#define KELVOR_FTPC_TRACE_TEXT_H

#include <stddef.h>

#include <string>

// `data` with every control character (C0, DEL, and C1 in its UTF-8 form U+0080..U+009F) and
// every byte that is not part of valid UTF-8 written as \xNN; a backslash becomes \x5C, so that
// the text reads back unambiguously. Everything else, UTF-8 names included, stays as it is.
std::string TraceText(const char* data, size_t length);

// `data` with every control character (below 0x20, and 0x7F) written as \xNN and every other
// byte as it is, whatever its encoding: a server's reply fit for a message on a terminal.
std::string EscapeControlBytes(const char* data, size_t length);

#endif
