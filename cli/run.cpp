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
#include "cli/login.h"
#include "cli/messages.h"
#include "ftp/job.h"
#include "listing/text_style.h"

struct Run {
    std::mutex lock;
    bool done;
    int result;
};

static void ShowProgress(const std::string& connecting)
{
    std::string line = CliCounting() ? std::to_string(CliEntryCount()) + CliText(" entries", " 件")
                                     : connecting;
    ConsoleShowProgress(line.c_str());
}

static void Say(const std::string& text)
{
    ConsoleWriteError(("kelvorftp-cli: " + ConsolePrintable(text, 1)).c_str());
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

// Reads the connection text from standard input (its first line, without the line end; a
// terminal does not echo it, the password in it). 0 with `*error` set when it cannot be passed
// on whole.
static int ReadConnectionText(std::string* connection, std::string* error)
{
    if (ConsoleInputIsTerminal()) {
        if (!ConsoleReadSecret(CliText("URL or connection text: ", "URL か接続テキスト: "),
                               connection))
            connection->clear();
    } else if (!std::getline(std::cin, *connection)) {
        connection->clear();
    }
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
static std::string TlsFailureMessage(const RemoteFailure& failure)
{
    if (failure.kind != kRemoteTls)
        return std::string();
    const std::string& detail = failure.detail;
    int reason = failure.tlsReason;
    int japanese = CliJapanese() != 0;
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
    if (reason <= 0 || reason >= (int)(sizeof kWhy / sizeof kWhy[0]))
        reason = kRemoteTlsCertificate;
    std::string text = kWhy[reason][japanese];
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

// The listing's form and the job's settings from the command line.
static void ApplyOptions(const CliArguments& args)
{
    g_options = args.options;
    g_connections = args.connections;
    g_openWhenDone = args.openWhenDone;
    SetListingTextStyle(args.cp932, args.json ? 0 : args.crlf, args.glyphs);
    g_listingForm.json = args.json;
    g_listingForm.nulEnds = args.print0;
    g_listingForm.rootOnce = 1;
    g_listingForm.entriesOnly = 1;
    g_listingForm.serverZoneKnown = args.serverZoneKnown;
    g_listingForm.serverZoneMinutes = args.serverZoneMinutes;
    g_listingForm.maxDepth = args.maxDepth;
    g_listingForm.exclude = args.exclude;
    g_listingForm.dirsFirst = args.dirsFirst;
    g_listingForm.humanSizes = args.humanSizes;
    // tree(1)'s count line where it prints one: a tree on the terminal
    g_listingForm.report = !args.noReport && args.output == "-" && ConsoleOutputIsTerminal() &&
                           !args.options.FileListMode && !args.json && !args.print0;
    SetServerNameEncoding(args.serverNames);
}

// The job's login from the URL or connection text (standard input for "-"), TLS settled before
// a prompt asks for the password it protects. 0 with `*error` set: a usage error.
static int SettleLogin(const CliArguments& args, JobLogin* job, std::string* error)
{
    std::string connection = args.connection;
    // from standard input, so that the password stays out of the process list
    if (connection == "-" && !ReadConnectionText(&connection, error))
        return 0;
    Login login;
    if (!ParseLogin(connection, &login, error))
        return 0;
    int tlsMode = args.tlsMode;
    if (!ApplySchemeTls(login.scheme, &tlsMode, error))
        return 0;
    job->remote.passive = args.passive;
    job->remote.tlsMode = tlsMode;
    job->remote.tlsCaFile = args.tlsCa;
    job->remote.tlsInsecure = args.insecure;
    job->remote.listHidden = args.listHidden;
    if (kRemoteHasTls && !RemoteCheckTls(&job->remote, error)) {
        *error = "--tls-ca: " + *error;
        return 0;
    }
    if (args.insecure && tlsMode != kRemoteTlsNever)
        Say(CliText("--insecure: the server's certificate is not checked; whoever is between us "
                    "and the server can read the password and the listing",
                    "--insecure: サーバの証明書を確かめません。途中の誰もがパスワードと一覧を読めます"));
    CompleteLogin(&login, args.connection != "-");
    return MakeJobLogin(login, job, error);
}

// Runs the job on a worker thread while this one shows the progress line and acts on Ctrl+C.
// The job's result, or 130 when the run was interrupted.
static int RunWithProgress(const CliArguments& args, const JobLogin& job,
                           const std::string& output)
{
    ConsoleCatchInterrupt();
    Run run;
    run.done = false;
    run.result = 0;
    std::thread worker([&run, &job, &output] {
        int result = RunLoginJob(NULL, &job, output.c_str());
        {
            std::lock_guard<std::mutex> lock(run.lock);
            run.result = result;
            run.done = true;
        }
        ConsoleWake();
    });
    bool progress = !args.quiet && ConsoleProgressFits(output == "-");
    std::string connecting = CliText("connecting to ", "接続中: ") + ConsolePrintable(job.server, 0) +
                             "...";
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
            ShowProgress(connecting);
        ConsoleWait(100);
    }
    worker.join();
    if (progress)
        ConsoleClearProgress();
    if (ConsoleInterrupts())
        return 130;
    return run.result;
}

// What the run says at its end, and its exit code.
static int Report(const CliArguments& args, const std::string& output, int result)
{
    if (g_lastLoginInTheClear)
        Say(CliText("warning: the server offers no TLS: the password went in the clear "
                    "(--tls refuses such a server, --no-tls says it is expected)",
                    "警告: サーバが TLS を提供していないため、パスワードは暗号化されずに送られました "
                    "(--tls ではそのようなサーバを拒否し、--no-tls では承知の上とします)"));
    std::string report = CliTakeReport();
    std::string tls = TlsFailureMessage(g_lastFailure.remote);
    if (!tls.empty() && g_lastFailure.kind == kJobCannotConnect)
        Say(tls);  // names the certificate's fault, which the connect failure cannot
    else if (g_lastFailure.kind != kJobOk && g_lastFailure.kind != kJobAborted)
        Say(JobFailureText(g_lastFailure, report, output));
    else if (g_lastWalk.cut)
        Say(CliJapanese() ? report : "the listing ends early: " + g_lastWalk.cutReason);
    if (!result)
        return 1;
    unsigned long problems = g_lastWalk.problems;
    if (!args.quiet && output != "-") {
        std::string entries = std::to_string(CliEntryCount());
        std::string line = CliJapanese() ? entries + " 件を " + output + " に書き込みました"
                                         : entries + " entries written to " + output;
        if (problems && CliJapanese())
            line += "。不完全です: 問題 " + std::to_string(problems) + " 件";
        else if (problems)
            line += ", incomplete: " + std::to_string(problems) +
                    (problems == 1 ? " problem" : " problems");
        ConsoleWriteError(ConsolePrintable(line, 0).c_str());
    }
    return problems ? 3 : 0;
}

int RunCli(const CliArguments& args)
{
    ApplyOptions(args);
    JobLogin job;
    std::string error;
    if (!SettleLogin(args, &job, &error))
        return CliUsageError(error);
    std::string output = args.output;
    if (output.empty()) {
        char path[MAX_PATH];
        if (!MakeDefaultOutputPath(path, sizeof path)) {
            Say(CliText("the temporary directory's path is too long",
                        "一時ディレクトリのパスが長すぎます"));
            return 1;
        }
        output = path;
    }
    int result = RunWithProgress(args, job, output);
    return result == 130 ? 130 : Report(args, output, result);
}
