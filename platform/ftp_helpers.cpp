// Helpers over the FTP calls that the walker and the job share.
#include "platform/platform.h"

#include <stdio.h>
#include <string.h>

#include <vector>

BOOL GetServerDirectory(HINTERNET connection, std::string* text)
{
    std::vector<char> buffer(260);
    for (int attempt = 0; attempt < 4; attempt++) {
        DWORD length = (DWORD)buffer.size();
        if (FtpGetCurrentDirectoryA(connection, buffer.data(), &length)) {
            text->assign(buffer.data());
            return TRUE;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return FALSE;
        // the needed size when the library tells it (Wine's leaves the length as it was)
        buffer.resize(length > buffer.size() ? length + 1 : buffer.size() * 4);
    }
    return FALSE;
}

int IsConnectionLostError(DWORD error)
{
    switch (error) {
    case ERROR_INTERNET_TIMEOUT:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_INTERNET_OPERATION_CANCELLED:
    case ERROR_INVALID_HANDLE:
    // Wine's WinINet after the server dropped the connection: the socket's reset, or the
    // listing it never finished still "in progress" on every later call
    case 10053:  // WSAECONNABORTED
    case 10054:  // WSAECONNRESET
    case ERROR_FTP_TRANSFER_IN_PROGRESS:
        return 1;
    default:
        return 0;
    }
}

std::string EscapeControls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// The server's last reply on this thread, its line ends removed, or empty.
static std::string LastResponse(void)
{
    std::vector<char> buffer(1024);
    for (int attempt = 0; attempt < 3; attempt++) {
        DWORD code = 0;
        DWORD length = (DWORD)buffer.size();
        if (InternetGetLastResponseInfoA(&code, buffer.data(), &length)) {
            std::string text(buffer.data(), strnlen(buffer.data(), buffer.size()));
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
                text.pop_back();
            // a multi-line reply: one line of it is enough, the last says the outcome
            size_t cut = text.find_last_of('\n');
            if (cut != std::string::npos)
                text = text.substr(cut + 1);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            return text;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= buffer.size())
            return std::string();
        buffer.resize(length + 1);
    }
    return std::string();
}

std::string LastServerReply(void)
{
    return EscapeControls(LastResponse());
}

std::string DescribeFtpError(DWORD error)
{
    switch (error) {
    case ERROR_INTERNET_EXTENDED_ERROR: {
        std::string reply = LastServerReply();
        return reply.empty() ? std::string("refused by the server") : reply;
    }
    case ERROR_INTERNET_TIMEOUT:
        return "the server did not answer in time";
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case 10053:  // Wine's WinINet: WSAECONNABORTED, WSAECONNRESET, and a dead transfer
    case 10054:
    case ERROR_FTP_TRANSFER_IN_PROGRESS:
        return "the connection was lost";
    case ERROR_INTERNET_OPERATION_CANCELLED:
    case ERROR_INVALID_HANDLE:
        return "the connection was closed";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "out of memory";
    case ERROR_INTERNET_CANNOT_CONNECT:
        return "no data connection could be made";
    default: {
        char text[48];
        snprintf(text, sizeof text, "error %lu", (unsigned long)error);
        return text;
    }
    }
}
