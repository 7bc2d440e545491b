// The console around a job: messages in the terminal's encoding, Ctrl+C as an abort request.
#ifndef KELVOR_CLI_CONSOLE_H
#define KELVOR_CLI_CONSOLE_H

// Prepares the locale and the console; call once at start.
void ConsoleInit(void);

// Writes `text` (the program's own encoding: CP932/ANSI on Windows, UTF-8 natively) to standard
// error in the terminal's encoding, with a line end.
void ConsoleWriteError(const char* text);

// The same without the line end (the progress line).
void ConsoleWriteText(const char* text);

// 1 when standard error is a terminal.
int ConsoleIsTerminal(void);

// From now on Ctrl+C sets g_abortRequested (and marks the run as interrupted) instead of
// ending the process.
void ConsoleCatchInterrupt(void);
int ConsoleInterrupted(void);

#endif
