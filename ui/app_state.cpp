// Definitions of the front end's process-wide handles and buffers.
#include "ui/app_state.h"

#include "settings/history.h"

HINSTANCE g_instance;
HWND g_mainWindow;
HWND g_mainDialog;
HWND g_countReceiver;
char g_connectionText[260];
char g_outputPath[260];
