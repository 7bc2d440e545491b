// What a failed WinINet call means, as a RemoteFailure: the last error and the server's reply
// read into the kinds and words of listing/remote.h.
#ifndef KELVOR_WININET_WININET_ERRORS_H
#define KELVOR_WININET_WININET_ERRORS_H

#include <windows.h>
#include <wininet.h>

#include <string>

#include "listing/remote.h"

// Where the failed call was made: InternetConnectA reads some errors otherwise (a refused TCP
// connection is no data connection there, a 530 is a refused login).
enum {
    kWininetOnConnection = 0,  // a call on a logged-in connection
    kWininetOnConnect,         // InternetConnectA
};

// Fills `failure` from `error`, the failed call's last error, reading the server's reply on
// this thread where one came with it; call it right after the failed call, on its thread.
void FailFromWininet(DWORD error, int where, RemoteFailure* failure);

// Fills `failure` with `kind`, `words` and no reply; `detail` the error code, "" for none.
void FailWith(RemoteFailureKind kind, const char* words, const char* detail, RemoteFailure* failure);

// `text` with every control character (below 0x20, and 0x7F) written as \xNN.
std::string EscapeServerControls(const std::string& text);

#endif
