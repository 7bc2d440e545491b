// kelvorftp-cli: runs one listing job from a console, as the progress dialog does in the GUI.
#include <stdio.h>

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/run.h"

int main(int argc, char** argv)
{
    ConsoleInit();
    CliArguments args;
    std::string error;
    switch (ParseCliArguments(argc, argv, &args, &error)) {
    case kCliHelp:
        fputs(CliUsageText().c_str(), stdout);
        return 0;
    case kCliVersion:
        puts("kelvorftp-cli 0.0.1");
        return 0;
    case kCliUsageError:
        return CliUsageError(error);
    case kCliRun:
        break;
    }
    return RunCli(args);
}
