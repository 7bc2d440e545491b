// Console services of the command-line front end on POSIX terminals: the locale's encoding,
// SIGINT as an abort request, prompts without echo.
#include "cli/console.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "listing/name_text.h"

static std::atomic<int> g_interrupts(0);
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

int ConsoleOutputIsTerminal(void)
{
    return isatty(STDOUT_FILENO);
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

static struct termios g_echoOn;  // the terminal as it was before the prompt

// Ctrl+C at the prompt: the terminal as it was, the prompt's line ended, the process with 130.
static void OnPromptInterrupt(int)
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_echoOn);
    if (write(STDERR_FILENO, "\n", 1) < 0) {
        // nowhere to say it
    }
    _exit(130);
}

// Another signal that ends the process (SIGTERM, SIGHUP, SIGQUIT) at the prompt: the terminal
// as it was, then the signal's own end (installed with SA_RESETHAND and SA_NODEFER).
static void OnPromptEnd(int sig)
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_echoOn);
    raise(sig);
}

int ConsoleReadLineQuietly(const char* prompt, std::string* line)
{
    if (tcgetattr(STDIN_FILENO, &g_echoOn) != 0)
        return 0;
    // every way out restores the terminal: the handlers are in place before the echo goes off
    static const int kEnding[3] = {SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction quiet, ending, before, beforeEnding[3];
    memset(&quiet, 0, sizeof quiet);
    quiet.sa_handler = OnPromptInterrupt;
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGINT, &quiet, &before);
    memset(&ending, 0, sizeof ending);
    ending.sa_handler = OnPromptEnd;
    ending.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&ending.sa_mask);
    for (int i = 0; i < 3; i++) {
        sigaction(kEnding[i], NULL, &beforeEnding[i]);
        if (beforeEnding[i].sa_handler == SIG_DFL)  // an ignored or caught one stays so
            sigaction(kEnding[i], &ending, NULL);
    }
    // The echo off before the prompt shows, and never with TCSAFLUSH: that would throw away
    // what was typed once the prompt was there.
    struct termios echoOff = g_echoOn;
    echoOff.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
    tcsetattr(STDIN_FILENO, TCSANOW, &echoOff);
    ConsoleWriteRaw(prompt);
    char* buffer = NULL;
    size_t size = 0;
    ssize_t n = getline(&buffer, &size, stdin);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_echoOn);
    for (int i = 0; i < 3; i++)
        sigaction(kEnding[i], &beforeEnding[i], NULL);
    sigaction(SIGINT, &before, NULL);
    ConsoleWriteRaw("\n");
    if (n >= 0)
        line->assign(buffer, (size_t)n);
    free(buffer);
    return n >= 0;
}

void ConsoleWriteRaw(const std::string& line)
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

size_t ConsolePlainLength(const std::string& text, size_t at)
{
    unsigned char c = (unsigned char)text[at];
    if (c < 0x80)
        return c < 0x20 || c == 0x7f ? 0 : 1;
    size_t n = Utf8Length((const unsigned char*)text.data() + at, text.size() - at);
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

int ConsoleInterrupts(void)
{
    return g_interrupts.load();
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

void ConsoleEndNow(int code)
{
    _exit(code);
}
