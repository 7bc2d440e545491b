// The listing file's open: the default path sits in a directory other users may write to, so
// never follow a link planted there, never block on a FIFO, and never write into another user's
// file or into a second name of one of ours.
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
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of waiting for one
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return NULL;
    struct stat st;
    int flags;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_nlink != 1 || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return NULL;
    }
    FILE* f = fdopen(fd, "wb");
    if (!f)
        close(fd);
    return f;
}
