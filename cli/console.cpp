// Console services of the command-line front end, for Windows consoles and POSIX terminals.
#include "cli/console.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "ftp/job.h"

static std::atomic<int> g_interrupted(0);

#ifdef _WIN32
#include <windows.h>

static BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (g_interrupted.exchange(1))
        ExitProcess(130);  // a second Ctrl+C does not wait for the walk to unwind
    g_abortRequested = 1;
    return TRUE;
}

void ConsoleInit(void) {}

int ConsoleIsTerminal(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void ConsoleWriteText(const char* text)
{
    std::string line(text);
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

void ConsoleCatchInterrupt(void)
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
#else
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

static iconv_t g_toTerminal = (iconv_t)-1;

static void OnInterrupt(int)
{
    if (g_interrupted.exchange(1))
        _exit(130);  // a second Ctrl+C does not wait for the walk to unwind
    g_abortRequested = 1;
}

void ConsoleInit(void)
{
    setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && strcmp(codeset, "UTF-8") != 0 && strcmp(codeset, "utf8") != 0)
        g_toTerminal = iconv_open((std::string(codeset) + "//TRANSLIT").c_str(), "UTF-8");
}

int ConsoleIsTerminal(void)
{
    return isatty(STDERR_FILENO);
}

void ConsoleWriteText(const char* text)
{
    std::string line(text);
    if (g_toTerminal != (iconv_t)-1) {
        std::vector<char> out(line.size() * 4 + 16);
        char* in = &line[0];
        size_t inLeft = line.size();
        char* to = out.data();
        size_t outLeft = out.size();
        iconv(g_toTerminal, NULL, NULL, NULL, NULL);
        if (iconv(g_toTerminal, &in, &inLeft, &to, &outLeft) != (size_t)-1) {
            fwrite(out.data(), 1, out.size() - outLeft, stderr);
            fflush(stderr);
            return;
        }
    }
    fputs(line.c_str(), stderr);
    fflush(stderr);
}

void ConsoleCatchInterrupt(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
}
#endif

void ConsoleWriteError(const char* text)
{
    ConsoleWriteText((std::string(text) + "\n").c_str());
}

int ConsoleInterrupted(void)
{
    return g_interrupted.load();
}
