// Stand-in for the text viewer in the test prefix: appends the command line it was started
// with to the file named by KELVOR_VIEWER_LOG, so the GUI test can see that the listing was
// opened, and with which path. Then it exits, or, while KELVOR_VIEWER_WINDOW is set, stays open
// as Notepad does: a large window over the middle of the screen, brought to the front, that
// shows the command line until it is closed.
#include <windows.h>

#include <stdio.h>

static const char kClassName[] = "KelvorViewerStub";
static char s_commandLine[1024];

static LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        DrawTextA(dc, s_commandLine, -1, &client, DT_LEFT | DT_TOP | DT_WORDBREAK);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static int ShowViewerWindow(HINSTANCE instance)
{
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = ViewerProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassA(&windowClass))
        return 1;
    int width = GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
    int height = GetSystemMetrics(SM_CYSCREEN) * 3 / 4;
    HWND window = CreateWindowExA(0, kClassName, "viewer stub", WS_OVERLAPPEDWINDOW,
                                  (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                                  NULL, NULL, instance, NULL);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    UpdateWindow(window);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    char log[MAX_PATH];
    if (!GetEnvironmentVariableA("KELVOR_VIEWER_LOG", log, sizeof log))
        return 1;
    lstrcpynA(s_commandLine, GetCommandLineA(), sizeof s_commandLine);
    FILE* file = fopen(log, "ab");
    if (!file)
        return 1;
    fprintf(file, "%s\n", s_commandLine);
    fclose(file);
    char stay[8];
    if (GetEnvironmentVariableA("KELVOR_VIEWER_WINDOW", stay, sizeof stay))
        return ShowViewerWindow(instance);
    return 0;
}
