// The part of the process command line after the program's own name.
#ifndef KELVOR_UI_COMMAND_LINE_H
#define KELVOR_UI_COMMAND_LINE_H

// Skips the program name of `commandLine` (quoted or not) and the blanks after it.
const char* SkipProgramName(const char* commandLine);

// The connection text `commandLine` hands the main dialog: its arguments when they are at most
// `limit` bytes long, NULL when longer (they are refused whole: a cut text would log in with
// part of the password).
const char* ConnectionTextArgument(const char* commandLine, int limit);

#endif
