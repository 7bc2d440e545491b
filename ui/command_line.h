// The part of the process command line after the program's own name.
#ifndef KELVOR_UI_COMMAND_LINE_H
#define KELVOR_UI_COMMAND_LINE_H

// Skips the program name of `commandLine` (quoted or not) and the blanks after it.
const char* SkipProgramName(const char* commandLine);

#endif
