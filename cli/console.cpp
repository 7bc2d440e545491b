// Console services of the command-line front end, for Windows consoles and POSIX terminals.
#include "cli/console.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

static std::atomic<int> g_interrupts(0);
static std::mutex g_consoleLock;  // one line at a time: the worker's messages, the progress line
static bool g_progressShown;

// Writes `text` to standard error in the terminal's encoding (below, per platform).
static void WriteRaw(const std::string& text);

#ifdef _WIN32
#include <windows.h>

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

static int ReadLineQuietly(std::string* line)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(in, &mode))
        return 0;
    SetConsoleMode(in, mode & ~(DWORD)ENABLE_ECHO_INPUT);
    char buffer[1024];
    int got = fgets(buffer, sizeof buffer, stdin) != NULL;
    SetConsoleMode(in, mode);
    if (got)
        *line = buffer;
    return got;
}

static void WriteRaw(const std::string& line)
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
static size_t PlainLength(const std::string& text, size_t at)
{
    unsigned char c = (unsigned char)text[at];
    return c < 0x20 || c == 0x7f ? 0 : 1;
}

void ConsoleCatchInterrupt(void)
{
    g_wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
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
#else
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static iconv_t g_toTerminal = (iconv_t)-1;
static int g_wakePipe[2] = {-1, -1};  // the signal handler's and ConsoleWake's byte wakes the wait

static void OnInterrupt(int)
{
    int saved = errno;
    if (g_interrupts.fetch_add(1) + 1 >= 3)
        _exit(130);
    char byte = 0;
    if (write(g_wakePipe[1], &byte, 1) < 0) {
        // full: a wake is pending already
    }
    errno = saved;
}

// A closed 0, 1 or 2 would be the number of the next file or socket opened (the FTP control
// connection, say), and what is meant for standard output or error would go there.
static void TakeClosedStandardDescriptors(void)
{
    // the other way round: reading standard input, writing standard output or error still fails
    static const int kOtherWay[3] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // the lowest free number is `fd`, those below it are open by now; O_CLOEXEC: a viewer
        // started with --open finds it closed, as we did
        int taken = open("/dev/null", kOtherWay[fd] | O_CLOEXEC);
        if (taken != fd) {
            static const char kText[] = "kelvorftp-cli: cannot open /dev/null\n";
            if (write(STDERR_FILENO, kText, sizeof kText - 1) < 0) {
                // nowhere to say it
            }
            _exit(1);
        }
    }
}

void ConsoleInit(void)
{
    TakeClosedStandardDescriptors();
    setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && strcmp(codeset, "UTF-8") != 0 && strcmp(codeset, "utf8") != 0)
        g_toTerminal = iconv_open((std::string(codeset) + "//TRANSLIT").c_str(), "UTF-8");
}

int ConsoleIsTerminal(void)
{
    return isatty(STDERR_FILENO);
}

int ConsoleProgressFits(int listingToStdout)
{
    if (!isatty(STDERR_FILENO))
        return 0;
    if (!listingToStdout)
        return 1;
    struct stat out, err;
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0)
        return 0;
    if (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode))
        return 0;
    return !(isatty(STDOUT_FILENO) && out.st_rdev == err.st_rdev);
}

int ConsoleInputIsTerminal(void)
{
    return isatty(STDIN_FILENO);
}

static struct termios g_echoOn;

static void OnPromptInterrupt(int)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_echoOn);
    if (write(STDERR_FILENO, "\n", 1) < 0) {
        // nowhere to say it
    }
    _exit(130);
}

static int ReadLineQuietly(std::string* line)
{
    if (tcgetattr(STDIN_FILENO, &g_echoOn) != 0)
        return 0;
    struct sigaction quiet, before;
    memset(&quiet, 0, sizeof quiet);
    quiet.sa_handler = OnPromptInterrupt;
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGINT, &quiet, &before);
    struct termios echoOff = g_echoOn;
    echoOff.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoOff);
    char* buffer = NULL;
    size_t size = 0;
    ssize_t n = getline(&buffer, &size, stdin);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_echoOn);
    sigaction(SIGINT, &before, NULL);
    if (n >= 0)
        line->assign(buffer, (size_t)n);
    free(buffer);
    return n >= 0;
}

static void WriteRaw(const std::string& line)
{
    if (g_toTerminal != (iconv_t)-1) {
        std::string copy(line);
        std::vector<char> out(copy.size() * 4 + 16);
        char* in = &copy[0];
        size_t inLeft = copy.size();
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

// The length of the UTF-8 character at `at`, 0 when the bytes there are not one.
static size_t Utf8Length(const std::string& text, size_t at)
{
    unsigned char c = (unsigned char)text[at];
    size_t n;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0)
            low = 0xa0;  // no overlong forms
        if (c == 0xed)
            high = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0)
            low = 0x90;
        if (c == 0xf4)
            high = 0x8f;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (at + n > text.size())
        return 0;
    for (size_t k = 1; k < n; k++) {
        unsigned char t = (unsigned char)text[at + k];
        if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xbf))
            return 0;
    }
    return n;
}

static size_t PlainLength(const std::string& text, size_t at)
{
    unsigned char c = (unsigned char)text[at];
    if (c < 0x80)
        return c < 0x20 || c == 0x7f ? 0 : 1;
    size_t n = Utf8Length(text, at);
    if (n == 2 && c == 0xc2 && (unsigned char)text[at + 1] < 0xa0)
        return 0;  // U+0080 to U+009F: C1 controls (CSI is U+009B)
    return n;
}

void ConsoleCatchInterrupt(void)
{
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_wakePipe[0] = g_wakePipe[1] = -1;  // ConsoleWait then just sleeps
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
}

void ConsoleWait(int milliseconds)
{
    struct pollfd wake;
    wake.fd = g_wakePipe[0];
    wake.events = POLLIN;
    wake.revents = 0;
    if (poll(&wake, 1, milliseconds) > 0 && (wake.revents & POLLIN)) {
        char bytes[64];
        while (read(g_wakePipe[0], bytes, sizeof bytes) > 0) {
        }
    }
}

void ConsoleWake(void)
{
    char byte = 0;
    if (write(g_wakePipe[1], &byte, 1) < 0) {
        // full: a wake is pending already
    }
}
#endif

std::string ConsolePrintable(const std::string& text, int keepLineBreaks)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t n = keepLineBreaks && text[at] == '\n' ? 1 : PlainLength(text, at);
        if (n) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        char code[8];
        snprintf(code, sizeof code, "\\x%02X", (unsigned char)text[at]);
        out += code;
        at++;
    }
    return out;
}

int ConsoleReadSecret(const char* prompt, std::string* line)
{
    if (!ConsoleInputIsTerminal())
        return 0;
    WriteRaw(prompt);
    int got = ReadLineQuietly(line);
    WriteRaw("\n");
    while (got && !line->empty() && (line->back() == '\n' || line->back() == '\r'))
        line->pop_back();
    return got;
}

void ConsoleWriteError(const char* text)
{
    std::lock_guard<std::mutex> lock(g_consoleLock);
    std::string line = g_progressShown ? "\r\x1b[K" : "";
    g_progressShown = false;
    WriteRaw(line + text + "\n");
}

void ConsoleShowProgress(const char* text)
{
    // skipped while a message is being written: the run's thread must never wait for the console
    std::unique_lock<std::mutex> lock(g_consoleLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    WriteRaw(std::string("\r") + text + "\x1b[K");
    g_progressShown = true;
}

void ConsoleClearProgress(void)
{
    // A message being written now clears the line itself; waiting for it could mean waiting for
    // a standard error nobody reads.
    std::unique_lock<std::mutex> lock(g_consoleLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    if (g_progressShown)
        WriteRaw("\r\x1b[K");
    g_progressShown = false;
}

int ConsoleInterrupts(void)
{
    return g_interrupts.load();
}

void ConsoleEndNow(int code)
{
    _exit(code);
}
