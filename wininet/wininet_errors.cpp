// The last error of a failed WinINet call read into a RemoteFailure, with the quirks of
// Wine's WinINet that the reading needs.
#include "wininet/wininet_errors.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

std::string EscapeServerControls(const std::string& text)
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

// A reply longer than this is not asked for whole (WinINet keeps far less).
static const DWORD kMaxReplyBytes = 64 * 1024;

// The server's last reply on this thread, its last line only, line ends removed; "" when none.
static std::string LastResponseLine(void)
{
    std::vector<char> buffer(1024);
    for (int attempt = 0; attempt < 3; attempt++) {
        DWORD code = 0;
        DWORD length = (DWORD)buffer.size();
        if (InternetGetLastResponseInfoA(&code, buffer.data(), &length)) {
            // the text need not end in NUL when it fills the buffer
            std::string text(buffer.data(), strnlen(buffer.data(), buffer.size()));
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
                text.pop_back();
            // a multi-line reply: its last line says the outcome
            size_t cut = text.find_last_of('\n');
            if (cut != std::string::npos)
                text.erase(0, cut + 1);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            return text;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= buffer.size() ||
            length > kMaxReplyBytes)
            return std::string();
        buffer.resize(length + 1);
    }
    return std::string();
}

void FailWith(RemoteFailureKind kind, const char* words, const char* detail, RemoteFailure* failure)
{
    failure->tlsReason = kRemoteTlsNoFailure;
    failure->reply.clear();
    try {
        failure->kind = kind;
        failure->words = words;
        failure->detail = detail;
    } catch (const std::bad_alloc&) {
        failure->kind = kRemoteNoMemory;
        failure->words = "out of memory";  // short enough to need no allocation
        failure->detail.clear();
    }
}

// 1 for the errors a server's reply stands behind, so that the reply read now is this failure's
// own. After the others the thread's last reply may be one from an earlier call (Wine's WinINet
// hands out the last reply it read whatever the error), so none is kept.
static int ComesWithReply(DWORD error, int where)
{
    switch (error) {
    case ERROR_INTERNET_EXTENDED_ERROR:
    case ERROR_INTERNET_INCORRECT_USER_NAME:
    case ERROR_INTERNET_INCORRECT_PASSWORD:
    case ERROR_INTERNET_LOGIN_FAILURE:
        return 1;
    case ERROR_INTERNET_CANNOT_CONNECT:
        // on a connection: a 425, or the data connection failed after this call's PASV or PORT;
        // at InternetConnectA the server was never reached
        return where == kWininetOnConnection;
    default:
        return 0;
    }
}

void FailFromWininet(DWORD error, int where, RemoteFailure* failure)
{
    char detail[16];
    snprintf(detail, sizeof detail, "%lu", (unsigned long)error);
    RemoteFailureKind kind = kRemoteRefused;
    const char* words = NULL;
    switch (error) {
    case ERROR_INTERNET_EXTENDED_ERROR:
        kind = kRemoteRefused;
        words = "refused by the server";  // when the reply is empty
        break;
    case ERROR_INTERNET_TIMEOUT:
        kind = kRemoteTimedOut;
        words = "the server did not answer in time";
        break;
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    // Wine's WinINet after the server dropped the connection: the socket's reset, or the
    // listing it never finished still "in progress" on every later call
    case 10053:  // WSAECONNABORTED
    case 10054:  // WSAECONNRESET
    case ERROR_FTP_TRANSFER_IN_PROGRESS:
        kind = kRemoteLost;
        words = "the connection was lost";
        break;
    case ERROR_INTERNET_OPERATION_CANCELLED:
    case ERROR_INVALID_HANDLE:  // the handle closed by an abort before the call looked it up
        kind = kRemoteAborted;
        words = "the connection was closed";
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        kind = kRemoteNoMemory;
        words = "out of memory";
        break;
    case ERROR_INTERNET_CANNOT_CONNECT:
        kind = kRemoteCannotConnect;
        words = where == kWininetOnConnect ? "connection refused" : "no data connection could be made";
        break;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        kind = kRemoteNotResolved;
        words = "no address is known for it";
        break;
    case ERROR_INTERNET_INCORRECT_USER_NAME:  // 12013, 12014: Windows' WinINet
    case ERROR_INTERNET_INCORRECT_PASSWORD:
    case ERROR_INTERNET_LOGIN_FAILURE:        // Wine's WinINet on a 530
        kind = kRemoteLogin;
        words = "the server refused the user name or password";  // when the reply is empty
        break;
    default:
        break;
    }
    char code[48];
    if (!words) {
        snprintf(code, sizeof code, "error %lu", (unsigned long)error);
        words = code;
    }
    FailWith(kind, words, detail, failure);
    if (!ComesWithReply(error, where))
        return;
    try {
        std::string reply = EscapeServerControls(LastResponseLine());
        if (reply.empty())
            return;
        // a login refused with a plain refusal: Windows' WinINet may say only "extended error"
        if (where == kWininetOnConnect && kind == kRemoteRefused && reply.compare(0, 3, "530") == 0)
            failure->kind = kRemoteLogin;
        failure->reply = reply;
        // the server's words say what happened better than ours, except where ours are fixed
        if (kind != kRemoteCannotConnect)
            failure->words = reply;
    } catch (const std::bad_alloc&) {
        FailWith(kRemoteNoMemory, "out of memory", detail, failure);
    }
}
