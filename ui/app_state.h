// Process-wide handles and buffers of the front end, shared by its dialogs, the worker thread
// and the job's host functions.
#ifndef KELVOR_UI_APP_STATE_H
#define KELVOR_UI_APP_STATE_H

#include <windows.h>

// Walker → progress dialog: wParam a signed change of the count. Progress dialog → main
// dialog: wParam the running total. lParam 0.
#define WM_LISTING_COUNT (WM_USER + 1)

extern HINSTANCE g_instance;
extern HWND g_mainWindow;       // the hidden window that anchors the shutdown
extern HWND g_countReceiver;    // the progress dialog while a job runs, else NULL
// g_mainDialog is declared in settings/history.h and defined here in the front end.

// Filled by the main dialog before a job starts; read by the worker while it runs.
extern char g_connectionText[260];
extern char g_outputPath[260];

// Longest text the fields that feed these buffers accept: they are read back with a limit of
// 259, which leaves 258 bytes and the terminator.
#define KELVOR_TEXT_LIMIT 258

#endif
