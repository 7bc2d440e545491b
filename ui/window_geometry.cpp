// Window placement helpers: client-size changes, clamped moves and centring.
#include "ui/window_geometry.h"

BOOL ResizeClientTo(HWND window, int width, int height)
{
    RECT outer, client;
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client))
        return FALSE;
    // The frame stays what it is: old outer size minus old client size plus new client size.
    int outerWidth = (outer.right - outer.left) - (client.right - client.left) + width;
    // With an outer height of 150 around a client height of 120, the frame takes 30, so a wanted
    // client height of 173 gives 203.
    int outerHeight = (outer.bottom - outer.top) - (client.bottom - client.top) + height;
    return SetWindowPos(window, NULL, 0, 0, outerWidth, outerHeight,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL MoveClampedToScreen(HWND window, int x, int y)
{
    RECT outer;
    if (!GetWindowRect(window, &outer))
        return FALSE;
    int width = outer.right - outer.left;
    int height = outer.bottom - outer.top;
    // These metrics cover the primary monitor only, so a window placed on another one is pulled
    // back to it.
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    // On a 1920-pixel screen, a 500-pixel-wide window asked for at x 1600 would end at 2100, so it
    // moves to 1420.
    if (x + width > screenWidth)
        x = screenWidth - width;
    if (y + height > screenHeight)
        y = screenHeight - height;
    return MoveWindow(window, x, y, width, height, TRUE);
}

BOOL CentreOnScreen(HWND window)
{
    RECT outer;
    if (!GetWindowRect(window, &outer))
        return FALSE;
    int width = outer.right - outer.left;
    int height = outer.bottom - outer.top;
    // A 1920-pixel screen and a 488-pixel window give 960 - 244 = 716.
    int x = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
    int y = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
    return MoveWindow(window, x, y, width, height, TRUE);
}

BOOL CentreOver(HWND window, HWND other)
{
    RECT outer, below;
    if (!GetWindowRect(window, &outer) || !GetWindowRect(other, &below))
        return FALSE;
    // Half the width difference is added to the other window's left edge: 488 against 200 wide at
    // left 100 gives 100 + 144 = 244. A wider `window` makes the offset negative.
    int x = below.left + ((below.right - below.left) - (outer.right - outer.left)) / 2;
    int y = below.top + ((below.bottom - below.top) - (outer.bottom - outer.top)) / 2;
    return MoveClampedToScreen(window, x, y);
}
