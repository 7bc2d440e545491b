// Small window placement helpers of the dialogs.
#ifndef KELVOR_UI_WINDOW_GEOMETRY_H
#define KELVOR_UI_WINDOW_GEOMETRY_H

#include <windows.h>

// Gives `window` a client area of width × height pixels; its position stays.
BOOL ResizeClientTo(HWND window, int width, int height);

// Moves `window` to x, y, clamped so that it lies on the screen; its size stays.
BOOL MoveClampedToScreen(HWND window, int x, int y);

// Moves `window` to the middle of the screen; its size stays.
BOOL CentreOnScreen(HWND window);

// Moves `window` to the middle of `other`, clamped so that it lies on the screen; its size stays.
BOOL CentreOver(HWND window, HWND other);

#endif
