// The About box: name, version and contact of the program.
#ifndef KELVOR_UI_ABOUT_DIALOG_H
#define KELVOR_UI_ABOUT_DIALOG_H

#include <windows.h>

// Shows the About box modally over `owner`.
void ShowAboutDialog(HWND owner);

#endif
