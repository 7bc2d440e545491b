// kelvorftp-cli's run: one listing job on a worker thread, watched from the console.
#ifndef KELVOR_CLI_RUN_H
#define KELVOR_CLI_RUN_H

#include "cli/arguments.h"

// Applies `args` to the engine, reads the connection text from standard input when it is "-",
// runs the job with a progress line on a terminal (unless quiet) and Ctrl+C as an abort request.
// Returns the exit code: 0 a complete listing written, 3 a listing written but incomplete (each
// problem had its line on standard error), 1 the job failed, 2 a usage error in the text read
// from standard input, 130 interrupted (an interrupted run may also end the process inside).
int RunCli(const CliArguments& args);

#endif
