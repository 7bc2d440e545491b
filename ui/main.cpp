// The program's entry point: the hidden anchor window, the modeless main dialog and the one
// message loop of the user-interface thread.
#include <windows.h>

#include "ftp/job.h"
#include "resources/ids.h"
#include "settings/history.h"
#include "ui/app_state.h"
#include "ui/command_line.h"
#include "ui/main_dialog.h"

static const char kMainWindowClass[] = "KELVORFTP_MainWindow";

// Destroying this window is the shutdown: it takes the main dialog with it and ends the loop.
static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE && g_mainDialog) {
        // one way to close: the main dialog's, which waits for a running job
        PostMessageA(g_mainDialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    if (message == WM_DESTROY) {
        DestroyWindow(g_mainDialog);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static BOOL RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.style = 0;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "Icon");  // no such resource: the class has no icon
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = kMainWindowClass;
    return RegisterClassA(&windowClass) != 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    g_openWhenDone = 1;
    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    if (!RegisterMainWindowClass(instance))
        return 0;
    HWND window = CreateWindowExA(0, kMainWindowClass, kMainWindowClass, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  NULL, NULL, instance, NULL);
    if (!window)
        return 0;
    g_mainWindow = window;
    g_instance = instance;

    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), NULL, MainDialog, 0);
    if (!dialog)
        return 0;
    ShowWindow(dialog, SW_SHOWNORMAL);
    g_mainDialog = dialog;

    // A connection text longer than the field takes is left out rather than cut, with a beep
    // as for a refused drop: a cut one would log in with part of the password.
    const char* arguments = ConnectionTextArgument(GetCommandLineA(), KELVOR_TEXT_LIMIT);
    if (!arguments)
        MessageBeep(MB_ICONWARNING);
    SetDlgItemTextA(dialog, IDC_CONNECTION, arguments ? arguments : "");

    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);

    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        if (!TranslateAcceleratorA(dialog, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return (int)message.wParam;
}
