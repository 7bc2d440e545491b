// The console around a job: messages in the terminal's encoding, Ctrl+C as an abort request.
#ifndef KELVOR_CLI_CONSOLE_H
#define KELVOR_CLI_CONSOLE_H

#include <stddef.h>

#include <string>

// Prepares the locale and the console; call once at start, before anything is opened.
// Natively a standard descriptor (0, 1, 2) found closed is taken by /dev/null, opened the other
// way round (standard output for reading), so that it still fails as a closed one does and the
// next file or socket opened cannot take its number: text for standard output would go there.
void ConsoleInit(void);

// Writes one message line, `text` in the program's own encoding (CP932/ANSI on Windows, UTF-8
// natively), to standard error in the terminal's encoding; a progress line is cleared first.
void ConsoleWriteError(const char* text);

// Replaces the progress line (standard error, a terminal) with `text`; ConsoleClearProgress
// removes it, unless a message is being written at that moment (which removes it anyway).
void ConsoleShowProgress(const char* text);
void ConsoleClearProgress(void);

// 1 when standard error is a terminal.
int ConsoleIsTerminal(void);

// 1 when standard output is a terminal (natively a tty, on Windows a console).
int ConsoleOutputIsTerminal(void);

// 1 when a progress line on standard error helps: it is a terminal, and the listing does not go
// to that same terminal or into a pipe (whose reader, a pager say, may own the terminal).
int ConsoleProgressFits(int listingToStdout);

// 1 when standard input is a terminal.
int ConsoleInputIsTerminal(void);

// Reads one line from standard input, a terminal, without echo, showing `prompt` on standard
// error once the echo is off (what is typed as soon as the prompt shows is kept, never echoed);
// the line end is left out. Ctrl+C meanwhile ends the process with 130, the echo restored.
// 0 when standard input is no terminal or ends.
int ConsoleReadSecret(const char* prompt, std::string* line);

// `text` safe to show on a terminal: every control character written as \xNN, the line break
// kept when `keepLineBreaks`; natively also the C1 controls (U+0080 to U+009F) and each byte
// that is not part of a UTF-8 character.
std::string ConsolePrintable(const std::string& text, int keepLineBreaks);

// From now on Ctrl+C (SIGINT natively, the console's Ctrl+C and Ctrl+Break events on Windows)
// no longer ends the process: each one is counted and wakes ConsoleWait, and the run decides.
// A third one ends the process at once with 130, should the run be stuck.
void ConsoleCatchInterrupt(void);
int ConsoleInterrupts(void);

// Waits up to `milliseconds`, less when a Ctrl+C arrives or ConsoleWake is called (any thread).
void ConsoleWait(int milliseconds);
void ConsoleWake(void);

// Ends the process at once with `code`: no waiting for other threads, no stdio flushing.
void ConsoleEndNow(int code);

// What console_posix.cpp and console_windows.cpp give the shared part in console.cpp; not for
// callers outside the console.

// Writes `text` to standard error in the terminal's encoding, as it is (no lock, no progress
// line handling).
void ConsoleWriteRaw(const std::string& text);

// The length of the character at `at` when it is safe to show as it is, else 0 (a control, or
// natively a byte that begins no UTF-8 character).
size_t ConsolePlainLength(const std::string& text, size_t at);

// ConsoleReadSecret's terminal part: the echo off, then `prompt`, the line read with its end,
// the terminal as it was, a line break shown. 0 when standard input is no terminal or ends.
int ConsoleReadLineQuietly(const char* prompt, std::string* line);

#endif
