// The listing file's open: the default path sits in a directory other users may write to, so
// never follow a link planted there and never write into another user's file.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/win32.h"

FILE* OpenListingFile(const char* path, int isSharedDefault)
{
    if (strcmp(path, "-") == 0)
        return stdout;
    if (!isSharedDefault)
        return fopen(path, "wb");
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return NULL;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return NULL;
    }
    FILE* f = fdopen(fd, "wb");
    if (!f)
        close(fd);
    return f;
}
