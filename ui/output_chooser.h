// The save-file dialog that picks the listing file.
#ifndef KELVOR_UI_OUTPUT_CHOOSER_H
#define KELVOR_UI_OUTPUT_CHOOSER_H

#include <windows.h>

// Opens the save-file dialog pre-set from `currentPath` (may be NULL). `resultPath` (260 bytes)
// receives the dialog's file name, also on cancel. Non-zero when the user confirmed.
BOOL ChooseOutputFile(HINSTANCE instance, HWND owner, const char* currentPath, char* resultPath);

// Where the dialog starts: the folder and the file name of `currentPath` (260 bytes each), cut
// at its last '\\' (or, without one, its last '/'). FALSE, both empty, when there is none.
BOOL SplitOutputPath(const char* currentPath, char* initialDir, char* fileName);

#endif
