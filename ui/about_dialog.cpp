// The About box (dialog 106): centred, topmost, closed by OK, Enter or Esc.
#include "ui/about_dialog.h"

#include "resources/ids.h"
#include "ui/app_state.h"
#include "ui/version.h"
#include "ui/window_geometry.h"

static INT_PTR CALLBACK AboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDC_VERSION, KELVOR_VERSION_TEXT);
        SetDlgItemTextA(dialog, IDC_HOMEPAGE, "http://www.kelvor.example/kelvorftp/");
        SetDlgItemTextA(dialog, IDC_AUTHOR, "KELVOR-FTP! 開発チーム <kelvorftp@kelvor.example>");
        CentreOnScreen(dialog);
        // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE, so the
        // place CentreOnScreen just gave the dialog survives.
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        MessageBeep(MB_OK);
        // FALSE tells the dialog manager not to set the default keyboard focus.
        return FALSE;
    case WM_COMMAND:
        // 2 is the hidden cancel button: Esc sends it.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // The box closes only after this procedure returns; the 0 becomes DialogBoxParamA's
            // result, which ShowAboutDialog drops.
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

void ShowAboutDialog(HWND owner)
{
    DialogBoxParamA(g_instance, MAKEINTRESOURCEA(IDD_ABOUT), owner, AboutDialog, 0);
}
