// Splitting a connection text "server\account\directory\password" at its separator bytes.
#ifndef KELVOR_FTP_CONNECTION_TEXT_H
#define KELVOR_FTP_CONNECTION_TEXT_H

#include <string>

// Offset of the `nth` (0-based) separator byte 0x5C that is a character of its own, or -1.
// In the ANSI build a 0x5C trail byte of a double-byte character never separates.
int FindSeparator(const char* text, int nth);

// The history key: the text cut before its third separator; a text with fewer is taken whole.
std::string HistoryKeyOf(const char* text);

// "host", "host:port" or "[v6]:port" (a bare IPv6 address keeps port 21). Returns 0 when the
// port is not a number from 1 to 65535.
int SplitServerPort(const std::string& server, std::string* host, unsigned* port);

#endif
