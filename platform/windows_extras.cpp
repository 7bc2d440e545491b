// The Windows bodies of platform/windows_extras.h.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <string.h>

FILE* OpenListingFile(const char* path, int isSharedDefault)
{
    (void)isSharedDefault;  // the temporary directory is the user's own
    if (strcmp(path, "-") == 0) {
        _setmode(_fileno(stdout), _O_BINARY);
        return stdout;
    }
    return fopen(path, "wb");
}
