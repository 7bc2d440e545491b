// The Win32 kernel and string calls the engine makes, for POSIX: last error, memory, strings,
// formatting, FILETIME conversion and the temporary-files directory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ftpc/filetime.h"
#include "posix/win32.h"

static thread_local DWORD t_lastError;

DWORD GetLastError(void) { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    // Windows hands out a block even for 0 bytes.
    size_t n = bytes ? bytes : 1;
    void* p = (flags & GMEM_ZEROINIT) ? calloc(1, n) : malloc(n);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    free(block);
    return NULL;
}

static int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int lstrcmpiA(LPCSTR a, LPCSTR b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (;; x++, y++) {
        int d = FoldAscii(*x) - FoldAscii(*y);
        if (d || !*x) return d;
    }
}

int lstrlenA(LPCSTR s) { return s ? (int)strlen(s) : 0; }

// Windows' long is 32 bits, so code written for it passes a DWORD with "%lu". Dropping the 'l'
// of d/i/o/u/x/X makes such a format read the 32-bit value it was given here too.
static void WindowsFormatToC(const char* in, char* out, size_t size) {
    size_t o = 0;
    while (*in && o + 1 < size) {
        char c = *in++;
        out[o++] = c;
        if (c != '%') continue;
        while (*in && strchr("-+ #0123456789.*", *in) && o + 1 < size) out[o++] = *in++;
        if (in[0] == 'l' && in[1] && strchr("diouxX", in[1])) in++;
        if (*in && o + 1 < size) out[o++] = *in++;  // the conversion itself ("%%" included)
    }
    out[o] = 0;
}

int wsprintfA(LPSTR out, LPCSTR format, ...) {
    if (!out || !format) return 0;
    char cformat[1024];
    WindowsFormatToC(format, cformat, sizeof cformat);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, 1024, cformat, args);
    va_end(args);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return n > 1023 ? 1023 : n;
}

BOOL IsDBCSLeadByte(unsigned char c) {
    (void)c;
    return FALSE;
}

BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out) {
    CivilTime t;
    if (!in || !out || !CivilFromFileTime(((uint64_t)in->dwHighDateTime << 32) | in->dwLowDateTime, &t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    out->wYear = (WORD)t.year;
    out->wMonth = (WORD)t.month;
    out->wDay = (WORD)t.day;
    out->wDayOfWeek = (WORD)t.weekday;
    out->wHour = (WORD)t.hour;
    out->wMinute = (WORD)t.minute;
    out->wSecond = (WORD)t.second;
    out->wMilliseconds = (WORD)t.millis;
    return TRUE;
}

DWORD GetTempPathA(DWORD size, LPSTR out) {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    size_t len = strlen(dir);
    int slash = dir[len - 1] != '/';
    if (!out || len + slash + 1 > size) return 0;
    memcpy(out, dir, len);
    if (slash) out[len++] = '/';
    out[len] = 0;
    return (DWORD)len;
}
