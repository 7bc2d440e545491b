// kelvorftp-cli's run: the worker thread, the progress line, Ctrl+C and the exit codes.
#include "cli/run.h"

#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "cli/cli_host.h"
#include "cli/console.h"
#include "ftp/job.h"
#include "listing/text_style.h"

struct Run {
    std::mutex lock;
    std::condition_variable ended;
    bool done;
    int result;
};

static void ShowProgress(void)
{
    std::string line = CliCounting() ? std::to_string(CliEntryCount()) + " entries" : CliStatusText();
    ConsoleShowProgress(line.c_str());
}

// Reads the connection text from standard input (its first line, without the line end).
// 0 with `*error` set when it cannot be passed on whole.
static int ReadConnectionText(std::string* connection, std::string* error)
{
    if (!std::getline(std::cin, *connection))
        connection->clear();
    while (!connection->empty() && (connection->back() == '\r' || connection->back() == '\n'))
        connection->pop_back();
    if (connection->find('\0') != std::string::npos) {
        // the job takes a C string: the text (the password, say) would end at the NUL
        *error = "the connection text on standard input contains a NUL byte";
        return 0;
    }
    return 1;
}

int RunCli(const CliArguments& args)
{
    g_options = args.options;
    g_connectFlags = args.connectFlags;
    g_openWhenDone = args.openWhenDone;
    SetListingTextStyle(args.cp932, args.crlf);
    std::string connection = args.connection;
    if (connection == "-") {
        // from standard input, so that the password stays out of the process list
        std::string error;
        if (!ReadConnectionText(&connection, &error))
            return CliUsageError(error);
    }
    std::string output = args.output;
    if (output.empty()) {
        char path[MAX_PATH];
        if (!MakeDefaultOutputPath(path, sizeof path)) {
            ConsoleWriteError("kelvorftp-cli: the temporary directory's path is too long");
            return 1;
        }
        output = path;
    }

    ConsoleCatchInterrupt();
    Run run;
    run.done = false;
    run.result = 0;
    std::thread worker([&run, &connection, &output] {
        int result = RunListingJob(NULL, connection.c_str(), output.c_str());
        std::lock_guard<std::mutex> lock(run.lock);
        run.result = result;
        run.done = true;
        run.ended.notify_all();
    });
    bool progress = !args.quiet && ConsoleIsTerminal();
    {
        std::unique_lock<std::mutex> lock(run.lock);
        while (!run.ended.wait_for(lock, std::chrono::milliseconds(100), [&run] { return run.done; })) {
            // The job drops abort requests made while it connects; keep asking.
            if (ConsoleInterrupted())
                g_abortRequested = 1;
            if (progress) {
                lock.unlock();
                ShowProgress();
                lock.lock();
            }
        }
    }
    worker.join();
    if (progress)
        ConsoleClearProgress();
    if (ConsoleInterrupted())
        return 130;
    if (!run.result)
        return 1;
    unsigned long problems = g_lastWalk.problems;
    if (!args.quiet && output != "-") {
        std::string line = std::to_string(CliEntryCount()) + " entries written to " + output;
        if (problems)
            line += ", incomplete: " + std::to_string(problems) +
                    (problems == 1 ? " problem" : " problems");
        ConsoleWriteError(ConsolePrintable(line, 0).c_str());
    }
    return problems ? 3 : 0;
}
