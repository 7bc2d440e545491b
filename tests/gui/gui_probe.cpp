// Test helper run under Wine beside the program: finds one of its windows and prints, as one
// JSON object, the window and every child control (id, class, text, check state, enabled,
// visible, screen rectangle, combo list, for an edit field the room its text has on the screen),
// whether it is the foreground window, which visible windows lie over it, and a message box's
// icon as the screen shows it. The GUI test clicks and types with xdotool and reads the outcome
// through this.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "resources/ids.h"

static const char kProgramTitle[] = "KELVOR-FTP!";

// CP932 text → UTF-8, JSON-quoted.
static std::string Quote(const char* ansi)
{
    wchar_t wide[2048];
    char utf8[8192];
    int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 2048);
    if (n <= 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, NULL, NULL) <= 0)
        utf8[0] = '\0';
    std::string out = "\"";
    for (const char* p = utf8; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escape[8];
            sprintf(escape, "\\u%04x", c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

static std::string Rect(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    char text[96];
    sprintf(text, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return text;
}

// Messages to the program time out, so a hung program fails the probe instead of hanging it.
static LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BOOL wide = FALSE)
{
    DWORD_PTR result = 0;
    LRESULT ok = wide ? SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result)
                      : SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
    if (!ok) {
        fprintf(stderr, "gui_probe: window %p does not answer message %u\n", (void*)window, message);
        exit(3);
    }
    return (LRESULT)result;
}

static std::string Text(HWND window)
{
    char text[1024] = "";
    Ask(window, WM_GETTEXT, sizeof text, (LPARAM)text);
    return Quote(text);
}

static std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

static BOOL IsDialog(HWND window)
{
    return ClassOf(window) == "#32770" && IsWindowVisible(window);
}

static HWND MainDialogWindow(void)
{
    return FindWindowA("#32770", kProgramTitle);
}

struct Search {
    const char* which;
    HWND found;
};

// Which top-level dialog `window` is, judged by its controls and owner.
static const char* Kind(HWND window)
{
    HWND owner = GetWindow(window, GW_OWNER);
    char title[256] = "";
    GetWindowTextA(window, title, sizeof title);
    if (GetDlgItem(window, IDC_CONNECTION) && lstrcmpA(title, kProgramTitle) == 0)
        return "main";
    if (GetDlgItem(window, IDC_ABORT) && GetDlgItem(window, IDC_FASTER))
        return "progress";
    if (GetDlgItem(window, IDC_HOMEPAGE))
        return "about";
    if (lstrcmpA(title, "KELVORFTP") == 0 || (owner && owner == MainDialogWindow() && !GetDlgItem(window, IDC_STATUS) &&
                                              lstrcmpA(title, "保存ファイル名を指定してください") != 0))
        return "box";
    if (lstrcmpA(title, "保存ファイル名を指定してください") == 0)
        return "chooser";
    return "other";
}

// The window class of the test's viewer stub (viewer_stub.cpp) when it shows a window.
static const char kViewerClass[] = "KelvorViewerStub";

static BOOL CALLBACK FindKind(HWND window, LPARAM parameter)
{
    Search* search = (Search*)parameter;
    if (lstrcmpA(search->which, "viewer") == 0) {
        if (ClassOf(window) == kViewerClass && IsWindowVisible(window)) {
            search->found = window;
            return FALSE;
        }
        return TRUE;
    }
    if (IsDialog(window) && lstrcmpA(Kind(window), search->which) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The client area of `control` as the screen shows it, 32-bit pixels, rows from the top.
static int GrabClient(HWND control, std::string* pixels, int* width, int* height)
{
    RECT client;
    POINT origin = {0, 0};
    if (!IsWindowVisible(control) || !GetClientRect(control, &client) || !ClientToScreen(control, &origin))
        return 0;
    const int w = client.right, h = client.bottom;
    if (w <= 0 || h <= 0 || w > 4096 || h > 256)
        return 0;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    pixels->assign((const char*)bits, (size_t)w * h * 4);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    *width = w;
    *height = h;
    return 1;
}

// The rows of background above the topmost and below the lowest pixel of an edit field's text,
// as the screen shows its client area (the border lies outside it): [above, below], or "null"
// when the field shows no text. The background is the colour most of the area has.
static std::string TextRoom(HWND control)
{
    std::string pixels;
    int w = 0, h = 0;
    if (!GrabClient(control, &pixels, &w, &h))
        return "null";
    const DWORD* p = (const DWORD*)pixels.data();
    std::map<DWORD, int> counts;
    for (int i = 0; i < w * h; i++)
        counts[p[i] & 0xFFFFFF]++;
    DWORD background = 0;
    int most = 0;
    for (const auto& colour : counts)
        if (colour.second > most) {
            most = colour.second;
            background = colour.first;
        }
    int top = -1, bottom = -1;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            DWORD a = p[y * w + x], b = background;
            int differs = 0;
            for (int c = 0; c < 3; c++)
                differs |= abs((int)((a >> (8 * c)) & 0xFF) - (int)((b >> (8 * c)) & 0xFF)) > 24;
            if (differs) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    if (top < 0)
        return "null";
    char room[48];
    sprintf(room, "[%d,%d]", top, h - 1 - bottom);
    return room;
}

static std::string s_controls;

static BOOL CALLBACK AddControl(HWND control, LPARAM parameter)
{
    if (GetParent(control) != (HWND)parameter)
        return TRUE;  // only direct children: the combo's own edit is reported with the combo
    std::string name = ClassOf(control);
    char head[160];
    sprintf(head, "{\"id\":%d,\"class\":", GetDlgCtrlID(control));
    std::string item = head + Quote(name.c_str());
    item += ",\"text\":" + Text(control);
    item += ",\"rect\":" + Rect(control);
    item += std::string(",\"enabled\":") + (IsWindowEnabled(control) ? "true" : "false");
    item += std::string(",\"visible\":") + (IsWindowVisible(control) ? "true" : "false");
    if (lstrcmpiA(name.c_str(), "Button") == 0) {
        char check[32];
        sprintf(check, ",\"checked\":%d", (int)Ask(control, BM_GETCHECK, 0, 0));
        item += check;
    }
    if (lstrcmpiA(name.c_str(), "Edit") == 0)
        item += ",\"textRoom\":" + TextRoom(control);
    if (lstrcmpiA(name.c_str(), "ComboBox") == 0) {
        item += ",\"items\":[";
        int count = (int)Ask(control, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < count; i++) {
            // Wide: Wine hands the ANSI form of this message across processes as UTF-16.
            wchar_t wide[1024] = L"";
            char entry[2048] = "";
            if (Ask(control, CB_GETLBTEXTLEN, i, 0, TRUE) < 1024)
                Ask(control, CB_GETLBTEXT, i, (LPARAM)wide, TRUE);
            WideCharToMultiByte(CP_ACP, 0, wide, -1, entry, sizeof entry, NULL, NULL);
            item += (i ? "," : "") + Quote(entry);
        }
        item += "]";
    }
    if (!s_controls.empty())
        s_controls += ",";
    s_controls += item + "}";
    return TRUE;
}

// The visible windows above `window` in the Z order that overlap it, as a JSON list of their
// titles (EnumWindows goes from the top down).
struct Cover {
    HWND window;
    RECT rect;
    int reached;
    std::string list;
};

static BOOL CALLBACK AddCover(HWND other, LPARAM parameter)
{
    Cover* cover = (Cover*)parameter;
    if (other == cover->window) {
        cover->reached = 1;
        return FALSE;
    }
    RECT r, overlap;
    if (!IsWindowVisible(other) || !GetWindowRect(other, &r) || !IntersectRect(&overlap, &r, &cover->rect))
        return TRUE;
    if (!cover->list.empty())
        cover->list += ",";
    cover->list += Text(other);
    return TRUE;
}

static std::string CoveredBy(HWND window)
{
    Cover cover = {window, {0, 0, 0, 0}, 0, std::string()};
    GetWindowRect(window, &cover.rect);
    EnumWindows(AddCover, (LPARAM)&cover);
    return "[" + cover.list + "]";
}

// Which standard icon a message box shows where its icon control is, read from the screen:
// each candidate is drawn on the pixel at the control's corner (the box's background) and
// compared with what the screen holds there. Something lying over the icon matches none.
static const char* ShownIcon(HWND box)
{
    HWND control = GetDlgItem(box, 1088);  // the icon control of MessageBox's dialog
    RECT r;
    if (!control || !IsWindowVisible(control) || !GetWindowRect(control, &r))
        return NULL;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0 || w > 64 || h > 64)
        return NULL;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    std::string shown((const char*)bits, (size_t)w * h * 4);
    DWORD background = *(const DWORD*)bits;
    static const struct {
        LPCSTR id;
        const char* name;
    } kIcons[] = {{IDI_WARNING, "warning"}, {IDI_ERROR, "error"}, {IDI_INFORMATION, "information"},
                  {IDI_QUESTION, "question"}};
    const char* best = NULL;
    int bestMatches = 0;
    for (const auto& candidate : kIcons) {
        DWORD* pixels = (DWORD*)bits;
        for (int i = 0; i < w * h; i++)
            pixels[i] = background;
        DrawIconEx(memory, 0, 0, LoadIconA(NULL, candidate.id), w, h, 0, NULL, DI_NORMAL);
        GdiFlush();
        int matches = 0;
        const unsigned char* a = (const unsigned char*)bits;
        const unsigned char* b = (const unsigned char*)shown.data();
        for (int i = 0; i < w * h; i++) {
            int same = 1;
            for (int c = 0; c < 3; c++)
                same &= abs(a[4 * i + c] - b[4 * i + c]) <= 24;
            matches += same;
        }
        if (matches > bestMatches) {
            bestMatches = matches;
            best = candidate.name;
        }
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return bestMatches * 100 >= w * h * 97 ? best : NULL;  // all but stray edge pixels
}

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && strcmp(argv[2], "close") == 0)) {
        fprintf(stderr, "usage: gui_probe main|progress|box|about|chooser|viewer [close]\n");
        return 2;
    }
    Search search = {argv[1], NULL};
    EnumWindows(FindKind, (LPARAM)&search);
    if (!search.found) {
        printf("null\n");
        return 1;
    }
    HWND window = search.found;
    if (argc == 3) {
        // a close command, as the taskbar or another program sends it
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        printf("{}\n");
        return 0;
    }
    EnumChildWindows(window, AddControl, (LPARAM)window);
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    HWND owner = GetWindow(window, GW_OWNER);
    char size[160];
    sprintf(size, ",\"client\":[%ld,%ld,%ld,%ld],\"screen\":[%d,%d]", origin.x, origin.y, client.right,
            client.bottom, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    std::string out = "{\"kind\":" + Quote(argv[1]) + ",\"title\":" + Text(window) + ",\"rect\":" + Rect(window) + size;
    out += std::string(",\"topmost\":") + ((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) ? "true" : "false");
    out += std::string(",\"owner\":") + (owner ? Quote(Kind(owner)) : "null");
    out += std::string(",\"foreground\":") + (GetForegroundWindow() == window ? "true" : "false");
    out += ",\"coveredBy\":" + CoveredBy(window);
    if (lstrcmpA(argv[1], "box") == 0) {
        const char* icon = ShownIcon(window);
        out += std::string(",\"icon\":") + (icon ? Quote(icon) : "null");
    }
    out += ",\"controls\":[" + s_controls + "]}";
    printf("%s\n", out.c_str());
    return 0;
}
