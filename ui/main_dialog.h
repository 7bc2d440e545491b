// The main dialog (dialog 101): connection text, options, output file, run and exit.
#ifndef KELVOR_UI_MAIN_DIALOG_H
#define KELVOR_UI_MAIN_DIALOG_H

#include <windows.h>

// The dialog procedure of the modeless main dialog.
INT_PTR CALLBACK MainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// g_options → check boxes, radio buttons and edit fields (posts the mode and pattern rules).
void OptionsToControls(void);

// Check boxes, radio buttons and edit fields → g_options and g_outputPath.
void ControlsToOptions(void);

#endif
