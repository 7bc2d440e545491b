// Splitting connection texts, aware of Shift_JIS trail bytes in the ANSI build.
#include "ftp/connection_text.h"

#include <stdlib.h>

#include "platform/platform.h"

// Finds the separators of a connection text and splits its server field into host and port.
// FindSeparator walks whole characters, so positions are right only when the scan starts at the
// beginning of the text. SplitConnectionText in the job cuts the fields with it and passes the
// first one to SplitServerPort.
int FindSeparator(const char* text, int nth)
{
    int seen = 0;
    for (int i = 0; text[i]; i++) {
        unsigned char c = (unsigned char)text[i];
        if (IsDBCSLeadByte(c)) {
            // A lead byte at the very end has no trail byte; skipping one would step over the
            // terminating NUL.
            if (text[i + 1])
                i++;  // the trail byte, which may be 0x5C, belongs to this character
            continue;
        }
        if (c == '\\' && seen++ == nth)
            return i;
    }
    return -1;
}

// The third separator stands before the password, so cutting there keeps the password out of the
// key.
std::string HistoryKeyOf(const char* text)
{
    int third = FindSeparator(text, 2);
    return third < 0 ? std::string(text) : std::string(text, (size_t)third);
}

// On failure the port may still read 21, so callers must check the result; SplitConnectionText
// turns it into port 0.
int SplitServerPort(const std::string& server, std::string* host, unsigned* port)
{
    *host = server;
    *port = 21;
    std::string digits;
    if (!server.empty() && server[0] == '[') {
        size_t close = server.find(']');
        if (close == std::string::npos)
            return 0;
        *host = server.substr(1, close - 1);
        if (close + 1 == server.size())
            return 1;
        if (server[close + 1] != ':')
            return 0;
        digits = server.substr(close + 2);
    } else {
        size_t colon = server.find(':');
        if (colon == std::string::npos || server.find(':', colon + 1) != std::string::npos)
            return 1;  // no port, or a bare IPv6 address
        *host = server.substr(0, colon);
        digits = server.substr(colon + 1);
    }
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    unsigned long value = strtoul(digits.c_str(), NULL, 10);
    if (value < 1 || value > 65535)
        return 0;
    *port = (unsigned)value;
    return 1;
}
