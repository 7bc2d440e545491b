// The server's current directory over the FTP calls, for the walker and the job alike.
#include "platform/platform.h"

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
