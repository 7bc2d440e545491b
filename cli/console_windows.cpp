// Console services of the command-line front end on Windows consoles: the ANSI code page's text
// as the console's wide characters, Ctrl+C and Ctrl+Break as abort requests, prompts without echo.
#include "cli/console.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

static std::atomic<int> g_interrupts(0);
static HANDLE g_wake;

static BOOL WINAPI OnConsoleEvent(DWORD event)
{
    // On a thread of its own: the run reacts to the count on its next wake.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (g_interrupts.fetch_add(1) + 1 >= 3)
        ExitProcess(130);
    SetEvent(g_wake);
    return TRUE;
}

// Windows keeps sockets apart from the C runtime's descriptors, so a closed standard handle
// cannot lead the listing into a connection: writes to it fail, as they should.
void ConsoleInit(void) {}

int ConsoleIsTerminal(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int ConsoleOutputIsTerminal(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int ConsoleProgressFits(int listingToStdout)
{
    if (!ConsoleIsTerminal())
        return 0;
    if (!listingToStdout)
        return 1;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    return GetFileType(out) != FILE_TYPE_PIPE && !GetConsoleMode(out, &mode);
}

int ConsoleInputIsTerminal(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

int ConsoleReadLineQuietly(const char* prompt, std::string* line)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(in, &mode))
        return 0;
    SetConsoleMode(in, mode & ~(DWORD)ENABLE_ECHO_INPUT);
    ConsoleWriteRaw(prompt);
    char buffer[1024];
    int got = fgets(buffer, sizeof buffer, stdin) != NULL;
    SetConsoleMode(in, mode);
    ConsoleWriteRaw("\n");
    if (got)
        *line = buffer;
    return got;
}

void ConsoleWriteRaw(const std::string& line)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (ConsoleIsTerminal()) {
        int n = MultiByteToWideChar(CP_ACP, 0, line.c_str(), (int)line.size(), NULL, 0);
        std::vector<wchar_t> wide(n > 0 ? n : 1);
        n = MultiByteToWideChar(CP_ACP, 0, line.c_str(), (int)line.size(), wide.data(), n);
        DWORD written;
        if (n > 0 && WriteConsoleW(err, wide.data(), (DWORD)n, &written, NULL))
            return;
    }
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

// Bytes of the ANSI code page from 0x80 up are parts of characters (CP932's double-byte ones).
size_t ConsolePlainLength(const std::string& text, size_t at)
{
    unsigned char c = (unsigned char)text[at];
    return c < 0x20 || c == 0x7f ? 0 : 1;
}

void ConsoleCatchInterrupt(void)
{
    g_wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int ConsoleInterrupts(void)
{
    return g_interrupts.load();
}

void ConsoleWait(int milliseconds)
{
    if (g_wake)
        WaitForSingleObject(g_wake, (DWORD)milliseconds);
    else
        Sleep((DWORD)milliseconds);
}

void ConsoleWake(void)
{
    if (g_wake)
        SetEvent(g_wake);
}

void ConsoleEndNow(int code)
{
    _exit(code);
}
