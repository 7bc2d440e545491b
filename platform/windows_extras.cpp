// The Windows bodies of platform/windows_extras.h.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <string.h>

#include <vector>

// Opens the listing output for binary writing and converts names between four character sets. A
// conversion maps both set names to code pages, then goes through UTF-16, each step calling the
// API once to measure and once to fill. `out` is emptied at the start and filled only after the
// last check, so every failure returns 0 with it empty.
FILE* OpenListingFile(const char* path, int isSharedDefault)
{
    (void)isSharedDefault;  // the temporary directory is the user's own
    if (strcmp(path, "-") == 0) {
        // In text mode the C runtime would write each LF as CR LF.
        _setmode(_fileno(stdout), _O_BINARY);
        return stdout;
    }
    return fopen(path, "wb");
}

// The code page of a set ConvertNameText knows, or 0.
static UINT CodePageOf(const char* name)
{
    if (strcmp(name, "UTF-8") == 0)
        return CP_UTF8;
    if (strcmp(name, "CP932") == 0)
        return 932;
    if (strcmp(name, "EUC-JP") == 0)
        return 20932;
    if (strcmp(name, "ISO-8859-1") == 0)
        return 28591;
    return 0;
}

int ConvertNameText(const char* from, const char* to, const char* in, size_t length,
                    std::string* out)
{
    out->clear();
    UINT fromPage = CodePageOf(from), toPage = CodePageOf(to);
    if (!fromPage || !toPage || length > 0x7FFFFFF)
        return 0;
    // The API rejects a zero length, so empty text succeeds here with `out` left empty.
    if (length == 0)
        return 1;
    int wide = MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, in, (int)length, NULL, 0);
    if (wide <= 0)
        return 0;
    std::vector<WCHAR> text((size_t)wide);
    if (MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, in, (int)length, text.data(), wide) !=
        wide)
        return 0;
    // UTF-8 takes neither flags nor a default character; it holds every character anyway.
    DWORD flags = toPage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    LPBOOL used = toPage == CP_UTF8 ? NULL : &usedDefault;
    int bytes = WideCharToMultiByte(toPage, flags, text.data(), wide, NULL, 0, NULL, used);
    // The measuring call already tells whether some character has no form in the target set.
    if (bytes <= 0 || usedDefault)
        return 0;
    std::vector<char> result((size_t)bytes);
    if (WideCharToMultiByte(toPage, flags, text.data(), wide, result.data(), bytes, NULL, used) !=
            bytes ||
        usedDefault)
        return 0;
    out->assign(result.data(), result.size());
    return 1;
}
