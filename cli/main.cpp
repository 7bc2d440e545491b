// kelvorftp-cli: runs one listing job from a console, as the progress dialog does in the GUI.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "cli/cli_host.h"
#include "cli/console.h"
#include "ftp/job.h"
#include "listing/options.h"
#include "listing/text_style.h"

static const char kUsage[] =
    "usage: kelvorftp-cli [options] CONNECTION_TEXT\n"
    "  CONNECTION_TEXT  server\\account\\directory\\password (server may be host:port or\n"
    "                   [IPv6]:port); \"-\" reads it from standard input\n"
    "  --list           full server paths instead of a tree\n"
    "  --no-files       no lines for files\n"
    "  --dirs, --no-dirs  lines for directories (default: on in tree mode, off in list mode)\n"
    "  --file-dates     last-write date on file lines\n"
    "  --dir-dates      last-write date on directory lines\n"
    "  --sizes          size on file lines\n"
    "  --no-sort        keep the server's order\n"
    "  --pattern TEXT   only files matching the ';'-separated patterns (e.g. \"*.html;*.jpg\")\n"
    "  -o, --output FILE  listing file (default: the temporary directory's KelvorFTP_Temp.txt;\n"
    "                   \"-\" writes to standard output)\n"
    "  --open           open the finished listing with the desktop's default program\n"
    "  --active, --passive  data connection mode (default: "
#ifdef _WIN32
    "active"
#else
    "passive"
#endif
    ")\n"
    "  --encoding cp932|utf-8  tree glyphs and the listing's own texts\n"
    "  --crlf, --lf     line ends\n"
    "  -q, --quiet      no progress line\n"
    "  --help, --version\n"
    "exit codes: 0 written, 1 the job failed, 2 usage error, 130 interrupted\n";

static int UsageError(const std::string& why)
{
    fprintf(stderr, "kelvorftp-cli: %s\n(see kelvorftp-cli --help)\n", why.c_str());
    return 2;
}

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

int main(int argc, char** argv)
{
    ConsoleInit();
    int dirs = -1, cp932 = -1, crlf = -1, quiet = 0;
#ifdef _WIN32
    g_connectFlags = 1;
#else
    g_connectFlags = INTERNET_FLAG_PASSIVE;
#endif
    g_openWhenDone = 0;
    std::string output, connection;
    bool haveConnection = false, haveOutput = false;

    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inlineValue = true;
        }
        auto takeValue = [&](std::string* out) {
            if (inlineValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        if (arg == "--help") {
            fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            puts("kelvorftp-cli 0.0.1");
            return 0;
        } else if (arg == "--list") {
            g_options.FileListMode = 1;
        } else if (arg == "--no-files") {
            g_options.FileView = 0;
        } else if (arg == "--dirs") {
            dirs = 1;
        } else if (arg == "--no-dirs") {
            dirs = 0;
        } else if (arg == "--file-dates") {
            g_options.FileInfo = 1;
        } else if (arg == "--dir-dates") {
            g_options.DirInfo = 1;
        } else if (arg == "--sizes") {
            g_options.FileSize = 1;
        } else if (arg == "--no-sort") {
            g_options.Sort = 0;
        } else if (arg == "--pattern") {
            std::string pattern;
            if (!takeValue(&pattern))
                return UsageError("--pattern needs a text");
            if (pattern.size() >= sizeof g_options.PatternString)
                return UsageError("the pattern text is longer than 259 bytes");
            g_options.UsePattern = 1;
            memcpy(g_options.PatternString, pattern.c_str(), pattern.size() + 1);
        } else if (arg == "-o" || arg == "--output") {
            if (!takeValue(&output) || output.empty())
                return UsageError(arg + " needs a file name");
            haveOutput = true;
        } else if (arg == "--open") {
            g_openWhenDone = 1;
        } else if (arg == "--active") {
            g_connectFlags = 1;
        } else if (arg == "--passive") {
            g_connectFlags = INTERNET_FLAG_PASSIVE;
        } else if (arg == "--encoding") {
            std::string enc;
            if (!takeValue(&enc))
                return UsageError("--encoding needs cp932 or utf-8");
            if (enc == "cp932" || enc == "CP932" || enc == "shift_jis")
                cp932 = 1;
            else if (enc == "utf-8" || enc == "UTF-8" || enc == "utf8")
                cp932 = 0;
            else
                return UsageError("unknown encoding \"" + enc + "\" (cp932 or utf-8)");
        } else if (arg == "--crlf") {
            crlf = 1;
        } else if (arg == "--lf") {
            crlf = 0;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = 1;
        } else if (arg == "-" || arg.empty() || arg[0] != '-') {
            if (haveConnection)
                return UsageError("more than one connection text");
            connection = arg;
            haveConnection = true;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (!haveConnection)
        return UsageError("no connection text");
    if (connection == "-") {
        // from standard input, so that the password stays out of the process list
        if (!std::getline(std::cin, connection))
            connection.clear();
        while (!connection.empty() && (connection.back() == '\r' || connection.back() == '\n'))
            connection.pop_back();
    }
    g_options.DirView = dirs >= 0 ? dirs : (g_options.FileListMode ? 0 : 1);
#ifdef _WIN32
    SetListingTextStyle(cp932 != 0, crlf != 0);
#else
    SetListingTextStyle(cp932 == 1, crlf == 1);
#endif
    if (!haveOutput) {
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
    bool progress = !quiet && ConsoleIsTerminal();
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
    if (!quiet && output != "-")
        fprintf(stderr, "%d entries written to %s\n", CliEntryCount(), output.c_str());
    return 0;
}
