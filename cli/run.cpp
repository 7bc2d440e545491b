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

static void ShowProgress(bool clear)
{
    std::string line = "\r";
    if (!clear) {
        if (CliCounting())
            line += std::to_string(CliEntryCount()) + " entries";
        else
            line += CliStatusText();
    }
    line += "\x1b[K";
    if (clear)
        line += "\r";
    ConsoleWriteText(line.c_str());
}

int RunCli(const CliArguments& args)
{
    g_options = args.options;
    g_connectFlags = args.connectFlags;
    g_openWhenDone = args.openWhenDone;
    SetListingTextStyle(args.cp932, args.crlf);
    SetServerNameEncoding(args.serverNames);
    std::string connection = args.connection;
    if (connection == "-") {
        // from standard input, so that the password stays out of the process list
        if (!std::getline(std::cin, connection))
            connection.clear();
        while (!connection.empty() && (connection.back() == '\r' || connection.back() == '\n'))
            connection.pop_back();
    }
    std::string output = args.output;
    if (output.empty()) {
        char path[MAX_PATH];
        if (!MakeDefaultOutputPath(path, sizeof path)) {
            fputs("kelvorftp-cli: the temporary directory's path is too long\n", stderr);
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
                ShowProgress(false);
                lock.lock();
            }
        }
    }
    worker.join();
    if (progress)
        ShowProgress(true);
    if (ConsoleInterrupted())
        return 130;
    if (!run.result)
        return 1;
    if (!args.quiet && output != "-")
        fprintf(stderr, "%d entries written to %s\n", CliEntryCount(), output.c_str());
    return 0;
}
