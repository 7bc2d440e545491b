// What settings/history.h says the front end supplies, doing nothing: the settings check links
// with it.
#include "settings/history.h"

HWND g_mainDialog;

void HistoryAlert(const char* text)
{
    (void)text;
}
