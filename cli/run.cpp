// kelvorftp-cli's run: the worker thread, the progress line, Ctrl+C and the exit codes.
#include "cli/run.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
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
    bool done;
    int result;
};

static void ShowProgress(void)
{
    std::string line = CliCounting() ? std::to_string(CliEntryCount()) + " entries" : CliStatusText();
    ConsoleShowProgress(line.c_str());
}

// Ends an interrupted run before the job has: what the listing stream holds goes to the file
// first, so the lines written so far stay. On a thread of its own, since a write that cannot
// finish (the listing into a full pipe nobody reads) must not keep the run from ending.
static void EndInterrupted(void)
{
    static std::atomic<int> flushed(0);
    std::thread([] {
        FlushJobListing();
        flushed = 1;
        ConsoleWake();
    }).detach();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!flushed && std::chrono::steady_clock::now() < deadline)
        ConsoleWait(50);
    ConsoleClearProgress();
    ConsoleEndNow(130);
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

// Why a connection failed for TLS, in English or, in a Japanese locale, Japanese; empty when
// the last failure was none of TLS's.
static std::string TlsFailureMessage(void)
{
    std::string detail;
    int reason = LastFtpTlsFailure(&detail);
    if (reason == kPlatformTlsNoFailure)
        return std::string();
    // the messages' locale as POSIX picks it
    const char* locale = NULL;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = getenv(name);
        if (locale && *locale)
            break;
    }
    int japanese = locale && strncmp(locale, "ja", 2) == 0;
    static const char* const kWhy[][2] = {
        {"", ""},
        {"TLS is required, and the server refused it or does not offer AUTH TLS",
         "TLS が必要ですが、サーバが AUTH TLS を提供していないか拒否しました"},
        {"the TLS handshake with the server failed", "サーバとの TLS ハンドシェイクに失敗しました"},
        {"the server's certificate was refused: unknown issuer",
         "サーバの証明書 (certificate) を受け入れません: 発行者が不明です (unknown issuer)"},
        {"the server's certificate was refused: name mismatch (it names neither the server's name "
         "nor its address)",
         "サーバの証明書 (certificate) を受け入れません: 名前が一致しません (name mismatch)"},
        {"the server's certificate was refused: expired",
         "サーバの証明書 (certificate) を受け入れません: 有効期限切れです (expired)"},
        {"the server's certificate was refused: not yet valid",
         "サーバの証明書 (certificate) を受け入れません: まだ有効ではありません (not yet valid)"},
        {"the server's certificate was refused", "サーバの証明書 (certificate) を受け入れません"},
    };
    if (reason < 0 || reason >= (int)(sizeof kWhy / sizeof kWhy[0]))
        reason = kPlatformTlsCertificate;
    std::string text = std::string("kelvorftp-cli: ") + kWhy[reason][japanese];
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

int RunCli(const CliArguments& args)
{
    g_options = args.options;
    g_connectFlags = args.connectFlags;
    g_connections = args.connections;
    g_openWhenDone = args.openWhenDone;
    SetListingTextStyle(args.cp932, args.crlf);
    SetServerNameEncoding(args.serverNames);
    std::string connection = args.connection;
    if (connection == "-") {
        // from standard input, so that the password stays out of the process list
        std::string error;
        if (!ReadConnectionText(&connection, &error))
            return CliUsageError(error);
    }
    {
        std::string error;
        int tlsMode = args.tlsMode;
        if (!TakeConnectionScheme(&connection, &tlsMode, &error))
            return CliUsageError(error);
        if (kPlatformHasTls &&
            !SetFtpTls(tlsMode, args.tlsCa.empty() ? NULL : args.tlsCa.c_str(), args.insecure, &error))
            return CliUsageError("--tls-ca: " + error);
        if (args.insecure && tlsMode != kPlatformTlsNever)
            ConsoleWriteError("kelvorftp-cli: --insecure: the server's certificate is not checked; "
                              "whoever is between us and the server can read the password and the "
                              "listing");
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
        {
            std::lock_guard<std::mutex> lock(run.lock);
            run.result = result;
            run.done = true;
        }
        ConsoleWake();
    });
    bool progress = !args.quiet && ConsoleIsTerminal();
    int handled = 0;  // Ctrl+C presses acted on
    std::chrono::steady_clock::time_point aborted;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(run.lock);
            if (run.done)
                break;
        }
        int presses = ConsoleInterrupts();
        if (presses > handled) {
            // The first one closes the walk's connection, so the job ends at once with the lines
            // written so far; while it still connects nothing is written yet and the run ends
            // here. A second one ends the run without waiting for the job.
            if ((handled == 0 && !RequestJobAbort()) || presses > 1)
                EndInterrupted();
            if (handled == 0)
                aborted = std::chrono::steady_clock::now();
            handled = presses;
        }
        // A job still busy half a second after the abort is stuck where closing its connection
        // does not reach (Wine's WinINet goes on waiting for a stalled listing, a message waits
        // for a standard error nobody reads): the run ends without it, its lines kept.
        if (handled && std::chrono::steady_clock::now() - aborted > std::chrono::milliseconds(500))
            EndInterrupted();
        if (progress)
            ShowProgress();
        ConsoleWait(100);
    }
    worker.join();
    if (progress)
        ConsoleClearProgress();
    if (ConsoleInterrupts())
        return 130;
    if (!run.result) {
        std::string tls = TlsFailureMessage();
        if (!tls.empty())
            ConsoleWriteError(ConsolePrintable(tls, 0).c_str());
        return 1;
    }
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
