// Console services of the command-line front end shared by both platforms: message and progress
// lines, printable texts, the secret prompt's line; the terminal itself is in console_posix.cpp
// and console_windows.cpp.
#include "cli/console.h"

#include <stdio.h>

#include <mutex>
#include <string>

static std::mutex g_consoleLock;  // one line at a time: the worker's messages, the progress line
static bool g_progressShown;

std::string ConsolePrintable(const std::string& text, int keepLineBreaks)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t n = keepLineBreaks && text[at] == '\n' ? 1 : ConsolePlainLength(text, at);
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
    int got = ConsoleReadLineQuietly(prompt, line);
    while (got && !line->empty() && (line->back() == '\n' || line->back() == '\r'))
        line->pop_back();
    return got;
}

void ConsoleWriteError(const char* text)
{
    std::lock_guard<std::mutex> lock(g_consoleLock);
    std::string line = g_progressShown ? "\r\x1b[K" : "";
    g_progressShown = false;
    ConsoleWriteRaw(line + text + "\n");
}

void ConsoleShowProgress(const char* text)
{
    // skipped while a message is being written: the run's thread must never wait for the console
    std::unique_lock<std::mutex> lock(g_consoleLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    ConsoleWriteRaw(std::string("\r") + text + "\x1b[K");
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
        ConsoleWriteRaw("\r\x1b[K");
    g_progressShown = false;
}
