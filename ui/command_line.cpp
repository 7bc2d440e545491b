// Finds the arguments in the raw command line. WinMain's own lpCmdLine from mingw-w64's
// start-up code drops leading bytes of 0x80 and above (ソフト arrives as \フト), so the
// front end takes GetCommandLineA() and skips the program name here.
#include "ui/command_line.h"

#include <string.h>

const char* SkipProgramName(const char* commandLine)
{
    const char* p = commandLine;
    if (*p == '"') {
        // Quoted: up to the closing quote. No double-byte character holds a '"' byte.
        p++;
        while (*p && *p != '"')
            p++;
        if (*p == '"')
            p++;
    } else {
        while (*p && *p != ' ' && *p != '\t')
            p++;
    }
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

const char* ConnectionTextArgument(const char* commandLine, int limit)
{
    const char* arguments = SkipProgramName(commandLine);
    return strlen(arguments) <= (size_t)limit ? arguments : NULL;
}
