// Keeps the connection history in the main dialog's combo box and moves it to and from the
// settings file.
#include "settings/history.h"

#include <string>
#include <vector>

#include "ftp/connection_text.h"
#include "resources/ids.h"
#include "settings/settings_file.h"

static const int kMaxEntries = 9;

static HWND HistoryList(void)
{
    return GetDlgItem(g_mainDialog, IDC_CONNECTION);
}

// Entry `index` into `out` (260 bytes). An entry that does not fit reads as the empty text.
static void ReadEntry(HWND list, int index, char* out)
{
    out[0] = '\0';
    LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, (WPARAM)index, 0);
    if (length < 0 || length > 259)
        return;
    SendMessageA(list, CB_GETLBTEXT, (WPARAM)index, (LPARAM)out);
}

void LoadHistory(void)
{
    HWND list = HistoryList();
    std::vector<std::string> entries = ReadHistoryEntries();
    for (const std::string& entry : entries) {
        if (entry.empty()) {
            HistoryAlert("INI登録内容不正！？");
            continue;
        }
        // Older files may carry a password part: it never reaches the list.
        std::string key = HistoryKeyOf(entry.c_str());
        LRESULT result = SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)key.c_str());
        if (result == CB_ERR || result == CB_ERRSPACE)
            HistoryAlert("COMBO_AddString");
    }
}

void AddToHistory(const char* connectionText)
{
    HWND list = HistoryList();
    std::string key = HistoryKeyOf(connectionText);
    char entry[260];
    int count = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        ReadEntry(list, i, entry);
        if (lstrcmpiA(entry, key.c_str()) == 0) {
            SendMessageA(list, CB_DELETESTRING, (WPARAM)i, 0);
            break;
        }
    }
    for (;;) {
        count = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
        if (count < kMaxEntries)
            break;
        SendMessageA(list, CB_DELETESTRING, (WPARAM)(count - 1), 0);
    }
    LRESULT result = SendMessageA(list, CB_INSERTSTRING, 0, (LPARAM)key.c_str());
    if (result == CB_ERR || result == CB_ERRSPACE)
        HistoryAlert("COMBO_InsertString");
}

void SaveHistory(void)
{
    HWND list = HistoryList();
    std::vector<std::string> entries;
    char entry[260];
    int count = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        ReadEntry(list, i, entry);
        // A key is cut before the password; cutting again keeps that true whatever the list
        // was given.
        entries.push_back(HistoryKeyOf(entry));
    }
    WriteHistoryEntries(entries);
}
