// Runs the platform's save-file dialog for the listing file, starting in the folder of the
// current output path with its file name filled in.
#include "ui/output_chooser.h"

#include <commdlg.h>
#include <mbstring.h>
#include <string.h>

struct FileType {
    const char* description;
    const char* pattern;
};

static const FileType kFileTypes[] = {
    {"*.txt", "*.txt"},
    {"*.*", "*.*"},
};

// description NUL pattern NUL ... NUL, as OPENFILENAMEA wants it.
static void BuildFilter(char* out, size_t size)
{
    size_t used = 0;
    for (const FileType& type : kFileTypes) {
        size_t description = strlen(type.description) + 1;
        size_t pattern = strlen(type.pattern) + 1;
        if (used + description + pattern + 1 > size)
            break;
        memcpy(out + used, type.description, description);
        used += description;
        memcpy(out + used, type.pattern, pattern);
        used += pattern;
    }
    out[used] = '\0';
}

BOOL SplitOutputPath(const char* currentPath, char* initialDir, char* fileName)
{
    initialDir[0] = '\0';
    fileName[0] = '\0';
    if (!currentPath)
        return FALSE;
    lstrcpynA(initialDir, currentPath, 260);
    // Double-byte aware: a 0x5C trail byte (ソ, 表) is not a folder separator.
    char* cut = (char*)_mbsrchr((unsigned char*)initialDir, '\\');
    if (!cut)
        cut = strrchr(initialDir, '/');
    if (!cut) {
        initialDir[0] = '\0';
        return FALSE;
    }
    *cut = '\0';
    lstrcpynA(fileName, cut + 1, 260);
    return TRUE;
}

BOOL ChooseOutputFile(HINSTANCE instance, HWND owner, const char* currentPath, char* resultPath)
{
    OPENFILENAMEA dialog;
    char fileName[260];
    char fileTitle[260];
    char initialDir[260];
    char filter[256];
    memset(&dialog, 0, sizeof dialog);
    memset(fileName, 0, sizeof fileName);
    memset(fileTitle, 0, sizeof fileTitle);
    BuildFilter(filter, sizeof filter);
    BOOL hasFolder = SplitOutputPath(currentPath, initialDir, fileName);

    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.hInstance = instance;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = fileName;
    dialog.nMaxFile = sizeof fileName;
    dialog.lpstrFileTitle = fileTitle;
    dialog.nMaxFileTitle = sizeof fileTitle;
    dialog.lpstrInitialDir = hasFolder ? initialDir : NULL;
    dialog.lpstrTitle = "保存ファイル名を指定してください";
    // a save dialog: the listing file is usually a new one (it is overwritten when it exists,
    // as the default file is on every run)
    dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    dialog.lpstrDefExt = "txt";

    BOOL confirmed = GetSaveFileNameA(&dialog);
    lstrcpyA(resultPath, fileName);
    return confirmed;
}
