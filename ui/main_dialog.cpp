// The main dialog: exchanges its controls with the listing options, runs jobs under the
// progress dialog, keeps the history, and takes dropped files on its two text fields.
#include "ui/main_dialog.h"

#include <shellapi.h>

#include "ftp/job.h"
#include "listing/options.h"
#include "resources/ids.h"
#include "settings/history.h"
#include "settings/settings_file.h"
#include "ui/about_dialog.h"
#include "ui/app_state.h"
#include "ui/output_chooser.h"
#include "ui/progress_dialog.h"
#include "ui/version.h"
#include "ui/window_geometry.h"

// Client sizes of the two views in dialog units: the whole template, and the part that ends
// just below the version text. With the template font at 96 dpi they are 488 × 173 and
// 488 × 119 pixels; mapping them keeps both right under other fonts and resolutions.
static const int kTemplateWidth = 279;
static const int kExpandedHeight = 115;
static const int kCompactHeight = 79;

static WNDPROC s_connectionProc;
static WNDPROC s_outputProc;

static void SetCheck(HWND dialog, int id, int32_t value)
{
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, (WPARAM)value, 0);
}

static int32_t GetCheck(HWND dialog, int id)
{
    return (int32_t)SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0);
}

void OptionsToControls(void)
{
    HWND dialog = g_mainDialog;
    SetCheck(dialog, IDC_FILE_VIEW, g_options.FileView);
    SetCheck(dialog, IDC_DIR_VIEW, g_options.DirView);
    SetCheck(dialog, IDC_SORT, g_options.Sort);
    SetCheck(dialog, IDC_FILE_INFO, g_options.FileInfo);
    SetCheck(dialog, IDC_FILE_SIZE, g_options.FileSize);
    SetCheck(dialog, IDC_DIR_INFO, g_options.DirInfo);
    SetCheck(dialog, IDC_VER_INFO, g_options.VerInfo);
    int mode = g_options.FileListMode ? IDC_LIST_MODE : IDC_TREE_MODE;
    SetCheck(dialog, mode, BST_CHECKED);
    PostMessageA(dialog, WM_COMMAND, (WPARAM)mode, 0);
    SetCheck(dialog, IDC_USE_PATTERN, g_options.UsePattern);
    SetDlgItemTextA(dialog, IDC_PATTERN, g_options.PatternString);
    PostMessageA(dialog, WM_COMMAND, (WPARAM)IDC_USE_PATTERN, 0);
    SetDlgItemTextA(dialog, IDC_OUTPUT, g_outputPath);
}

void ControlsToOptions(void)
{
    HWND dialog = g_mainDialog;
    g_options.FileView = GetCheck(dialog, IDC_FILE_VIEW);
    g_options.DirView = GetCheck(dialog, IDC_DIR_VIEW);
    g_options.FileInfo = GetCheck(dialog, IDC_FILE_INFO);
    g_options.FileSize = GetCheck(dialog, IDC_FILE_SIZE);
    g_options.DirInfo = GetCheck(dialog, IDC_DIR_INFO);
    g_options.VerInfo = GetCheck(dialog, IDC_VER_INFO);
    g_options.Sort = GetCheck(dialog, IDC_SORT);
    g_options.FileListMode = GetCheck(dialog, IDC_LIST_MODE);
    g_options.UsePattern = GetCheck(dialog, IDC_USE_PATTERN);
    GetDlgItemTextA(dialog, IDC_PATTERN, g_options.PatternString, 259);
    GetDlgItemTextA(dialog, IDC_OUTPUT, g_outputPath, 259);
}

// Drops on the two text fields reach the dialog as WM_DROPFILES with the field's id in lParam.
static LRESULT CALLBACK DropTargetProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    int id = GetDlgCtrlID(control);
    if (message == WM_DROPFILES)
        return SendMessageA(GetParent(control), WM_DROPFILES, wParam, (LPARAM)id);
    WNDPROC previous = id == IDC_CONNECTION ? s_connectionProc : s_outputProc;
    return CallWindowProcA(previous, control, message, wParam, lParam);
}

static void OnDropFiles(HWND dialog, HDROP drop, int id)
{
    g_connectionText[0] = '\0';
    if (DragQueryFileA(drop, 0xFFFFFFFF, NULL, 0) >= 1) {
        // A name that would not survive being read back whole is refused, never cut: the
        // field keeps what it had.
        if (DragQueryFileA(drop, 0, NULL, 0) > KELVOR_TEXT_LIMIT) {
            DragFinish(drop);
            MessageBeep(MB_ICONWARNING);
            return;
        }
        DragQueryFileA(drop, 0, g_connectionText, sizeof g_connectionText);
    }
    DragFinish(drop);
    SetDlgItemTextA(dialog, id, g_connectionText);
}

static void ResizeToDialogUnits(HWND dialog, int width, int height)
{
    RECT size = {0, 0, width, height};
    MapDialogRect(dialog, &size);
    ResizeClientTo(dialog, size.right, size.bottom);
}

static void ToggleSize(HWND dialog)
{
    char text[255];
    GetDlgItemTextA(dialog, IDC_SIZE_TOGGLE, text, sizeof text);
    if (text[0] == '>') {
        ResizeToDialogUnits(dialog, kTemplateWidth, kExpandedHeight);
        SetDlgItemTextA(dialog, IDC_SIZE_TOGGLE, "<<");
    } else {
        ResizeToDialogUnits(dialog, kTemplateWidth, kCompactHeight);
        SetDlgItemTextA(dialog, IDC_SIZE_TOGGLE, ">>");
    }
}

// A job runs while the progress dialog is up; a close asked for meanwhile ends it first.
static int s_jobRunning;
static int s_closeWhenDone;

static void RunJob(HWND dialog)
{
    g_connectionText[0] = '\0';
    GetDlgItemTextA(dialog, IDC_CONNECTION, g_connectionText, 259);
    ControlsToOptions();
    // The last job's count stays until the next job starts; this one's status or count, or none
    // when it fails before connecting, takes its place.
    SetDlgItemTextA(dialog, IDC_STATUS, "");
    HCURSOR previous = SetCursor(LoadCursorA(NULL, (LPCSTR)IDC_WAIT));
    s_jobRunning = 1;
    int result = RunProgressDialog(dialog);
    s_jobRunning = 0;
    SetCursor(previous);
    if (result)
        AddToHistory(g_connectionText);
    // The history changes may have replaced the edit text; the user gets back what was run.
    SetDlgItemTextA(dialog, IDC_CONNECTION, g_connectionText);
    if (s_closeWhenDone)
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

static void ChooseOutput(HWND dialog)
{
    // The chooser starts from what the field shows, typed by the user or not yet run; only a
    // confirmed choice replaces it.
    char current[260];
    current[0] = '\0';
    GetDlgItemTextA(dialog, IDC_OUTPUT, current, 259);
    char chosen[260];
    if (!ChooseOutputFile(g_instance, dialog, current, chosen))
        return;
    if (lstrlenA(chosen) > KELVOR_TEXT_LIMIT) {
        MessageBeep(MB_ICONWARNING);
        return;
    }
    lstrcpyA(g_outputPath, chosen);
    SetDlgItemTextA(dialog, IDC_OUTPUT, g_outputPath);
}

static void AdjustSystemMenu(HWND dialog)
{
    HMENU menu = GetSystemMenu(dialog, FALSE);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuA(menu, MF_STRING, IDM_ABOUT, "バージョン情報");
}

static void OnInitDialog(HWND dialog)
{
    g_outputPath[0] = '\0';
    if (!MakeDefaultOutputPath(g_outputPath, 259))
        g_outputPath[0] = '\0';
    AdjustSystemMenu(dialog);
    HICON icon = (HICON)LoadImageA(g_instance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, 32, 32,
                                   LR_DEFAULTCOLOR);
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, (LPARAM)icon);

    RECT anchor;
    GetWindowRect(g_mainWindow, &anchor);
    MoveClampedToScreen(dialog, anchor.left, anchor.top);

    PostMessageA(dialog, WM_COMMAND, IDC_SIZE_TOGGLE, 0);
    SetDlgItemTextA(dialog, IDC_VERSION, KELVOR_VERSION_TEXT);

    // Every field that feeds a fixed buffer takes no more than that buffer holds.
    SendDlgItemMessageA(dialog, IDC_CONNECTION, CB_LIMITTEXT, KELVOR_TEXT_LIMIT, 0);
    SendDlgItemMessageA(dialog, IDC_OUTPUT, EM_LIMITTEXT, KELVOR_TEXT_LIMIT, 0);
    SendDlgItemMessageA(dialog, IDC_PATTERN, EM_LIMITTEXT, KELVOR_TEXT_LIMIT, 0);

    g_mainDialog = dialog;
    LoadOptions();
    OptionsToControls();
    PostMessageA(dialog, WM_COMMAND, IDC_LOAD_HISTORY, 0);

    s_connectionProc = (WNDPROC)SetWindowLongPtrA(GetDlgItem(dialog, IDC_CONNECTION), GWLP_WNDPROC,
                                                  (LONG_PTR)DropTargetProc);
    s_outputProc = (WNDPROC)SetWindowLongPtrA(GetDlgItem(dialog, IDC_OUTPUT), GWLP_WNDPROC,
                                              (LONG_PTR)DropTargetProc);
}

static BOOL OnCommand(HWND dialog, int id)
{
    switch (id) {
    case IDC_RUN:
        RunJob(dialog);
        return TRUE;
    case IDC_EXIT:
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    case IDC_TREE_MODE:
        // Tree mode always shows directory lines.
        SetCheck(dialog, IDC_DIR_VIEW, BST_CHECKED);
        EnableWindow(GetDlgItem(dialog, IDC_DIR_VIEW), FALSE);
        return TRUE;
    case IDC_LIST_MODE:
        SetCheck(dialog, IDC_DIR_VIEW, BST_UNCHECKED);
        EnableWindow(GetDlgItem(dialog, IDC_DIR_VIEW), TRUE);
        return TRUE;
    case IDC_LOAD_HISTORY:
        LoadHistory();
        return TRUE;
    case IDC_CHOOSE_OUTPUT:
        PostMessageA(dialog, WM_SYSCOMMAND, IDM_CHOOSE_OUTPUT, 0);
        return TRUE;
    case IDC_USE_PATTERN:
        EnableWindow(GetDlgItem(dialog, IDC_PATTERN),
                     GetCheck(dialog, IDC_USE_PATTERN) == BST_CHECKED);
        return TRUE;
    case IDC_SIZE_TOGGLE:
        ToggleSize(dialog);
        return TRUE;
    }
    return FALSE;
}

static BOOL OnSysCommand(HWND dialog, WPARAM command)
{
    if (command == IDM_ABOUT) {
        ShowAboutDialog(dialog);
        return TRUE;
    }
    if (command == IDM_CHOOSE_OUTPUT) {
        ChooseOutput(dialog);
        return TRUE;
    }
    if ((command & 0xFFF0) == SC_CLOSE) {
        if (s_jobRunning) {
            // the job ends at once, its lines stay on disk, and the program closes after it
            s_closeWhenDone = 1;
            CloseDuringJob();
            return TRUE;
        }
        DestroyWindow(g_mainWindow);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK MainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam));
    case WM_SYSCOMMAND:
        return OnSysCommand(dialog, wParam);
    case WM_DROPFILES:
        OnDropFiles(dialog, (HDROP)wParam, (int)lParam);
        return TRUE;
    case WM_LISTING_COUNT: {
        char text[16];
        wsprintfA(text, "%d", (int)wParam);
        SetDlgItemTextA(dialog, IDC_STATUS, text);
        return TRUE;
    }
    case WM_DESTROY:
        SaveHistory();
        ControlsToOptions();
        SaveOptions();
        return FALSE;
    }
    return FALSE;
}
