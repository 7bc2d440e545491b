// The connection history: the list of combo box 1000 of the main dialog, newest first, kept
// in [PathList] of the settings file. Its entries never hold a password.
#ifndef KELVOR_SETTINGS_HISTORY_H
#define KELVOR_SETTINGS_HISTORY_H

#include <windows.h>

// The main dialog; its control 1000 holds the history. Defined and recorded by the front end.
extern HWND g_mainDialog;

// A box about a history fault ("INI登録内容不正！？", "COMBO_AddString", ...): owned by the main
// dialog, no caption text, an OK button. Supplied by the front end at link time.
void HistoryAlert(const char* text);

// Appends the stored entries, each cut to its history key; an empty entry is reported and
// skipped.
void LoadHistory(void);

// Puts the key of `connectionText` at the top: an entry equal to it apart from letter case is
// removed first, and the list is cut to 8 before the insertion.
void AddToHistory(const char* connectionText);

// Writes the list to the settings file in list order.
void SaveHistory(void);

#endif
