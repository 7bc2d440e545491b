// The kernel calls that hand out handles on POSIX: the file-existence check (FindFirstFileA),
// starting the desktop's viewer (ShellExecuteExA) and CloseHandle for both.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "ftpc/filetime.h"
#include "posix/handles.h"

// Checks files through stat and starts xdg-open, giving out registered handles for both. Each
// handle object begins with a HandleHeader whose destroy function is set before HandleRegister,
// and both close calls go through HandleClose, which leads to that function once the last
// reference is gone. For a process, that is also when reaping the child begins; when no process
// handle is asked for, ShellExecuteExA begins it right after the start.
extern char** environ;

struct FileFindHandle {
    // Must stay first: the registry's HandleHeader pointer is cast back to the whole object.
    HandleHeader header;
};

struct ProcessHandle {
    HandleHeader header;
    pid_t pid;
};

static void DestroyFileFind(HandleHeader* h) { delete (FileFindHandle*)h; }

HANDLE FindFirstFileA(LPCSTR path, WIN32_FIND_DATAA* out) {
    struct stat st;
    if (!path || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // stat follows symbolic links, so a dangling one counts as not found, as does any other stat
    // failure.
    if (stat(path, &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    memset(out, 0, sizeof *out);
    out->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    uint64_t size = S_ISREG(st.st_mode) ? (uint64_t)st.st_size : 0;
    // A 5 GiB file, 0x140000000 bytes, gives high 1 and low 0x40000000.
    out->nFileSizeHigh = (DWORD)(size >> 32);
    out->nFileSizeLow = (DWORD)size;
    uint64_t t = FileTimeFromUnix(st.st_mtim.tv_sec, (uint32_t)st.st_mtim.tv_nsec);
    out->ftLastWriteTime.dwLowDateTime = (DWORD)t;
    out->ftLastWriteTime.dwHighDateTime = (DWORD)(t >> 32);
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    // At most 259 bytes are copied; the memset above left the last byte as the terminator.
    strncpy(out->cFileName, base, MAX_PATH - 1);

    FileFindHandle* h = new FileFindHandle();
    h->header.destroy = DestroyFileFind;
    HandleRegister(&h->header, kHandleFileFind);
    return h;
}

BOOL FindClose(HANDLE find) { return HandleClose(find, kHandleFileFind, ERROR_INVALID_HANDLE); }

// Reaps a child without making the caller wait for it: a viewer may run for hours.
static void ReapChild(pid_t pid) {
    int status;
    pid_t r;
    do r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // 0 means the child still runs; otherwise it was reaped or cannot be waited for, and no thread
    // is needed.
    if (r != 0) return;
    std::thread([pid] {
        int s;
        while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

static void DestroyProcess(HandleHeader* h) {
    ProcessHandle* p = (ProcessHandle*)h;
    ReapChild(p->pid);
    delete p;
}

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) {
    if (!info || info->cbSize != sizeof *info || !info->lpFile || !*info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared early so that later failures, and success without SEE_MASK_NOCLOSEPROCESS, leave
    // NULL here.
    info->hProcess = NULL;
    if (info->lpVerb && lstrcmpiA(info->lpVerb, "open") != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (info->lpDirectory && *info->lpDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, info->lpDirectory);
    // The child gets default signal dispositions even if the caller ignores SIGPIPE.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    char* argv[3] = {(char*)"xdg-open", (char*)info->lpFile, NULL};
    pid_t pid;
    // posix_spawnp returns the error number itself instead of reporting through errno. Zero means
    // only that the child was started; its exit status is not looked at.
    int rc = posix_spawnp(&pid, "xdg-open", &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        info->hInstApp = (HANDLE)(intptr_t)2;  // SE_ERR_FNF
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    info->hInstApp = (HANDLE)(intptr_t)42;  // above 32 means success
    if (!(info->fMask & SEE_MASK_NOCLOSEPROCESS)) {
        ReapChild(pid);
        return TRUE;
    }
    // Nothing here waits for the child until DestroyProcess runs, so the handle has to be closed
    // for it to be reaped.
    ProcessHandle* h = new ProcessHandle();
    h->header.destroy = DestroyProcess;
    h->pid = pid;
    HandleRegister(&h->header, kHandleProcess);
    info->hProcess = h;
    return TRUE;
}

BOOL CloseHandle(HANDLE h) {
    return HandleClose(h, kHandleProcess | kHandleFileFind, ERROR_INVALID_HANDLE);
}
