// The listing job: checks the connection text, logs in, proves the directory, writes the
// listing and opens it for the user. Every failure is reported once, by its own message.
#include "ftp/job.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "ftp/connection_text.h"
#include "ftp/job_host.h"
#include "listing/options.h"
#include "listing/walker.h"

WalkOutcome g_lastWalk;
JobFailure g_lastFailure;
int g_lastLoginInTheClear;

int g_openWhenDone = 1;
int g_connections = 8;

// The listing stream while it is open, for FlushJobListing; the job closes it under the lock.
static std::mutex g_listingLock;
static FILE* g_listingStream;

void FlushJobListing(void)
{
    std::lock_guard<std::mutex> lock(g_listingLock);
    if (g_listingStream)
        fflush(g_listingStream);  // stdio's own lock orders it after the worker's write
}

// 1 when the listing could not be written completely (a full disk, a closed standard output).
static int CloseListing(FILE* stream)
{
    std::lock_guard<std::mutex> lock(g_listingLock);
    g_listingStream = NULL;
    int failed = ferror(stream) != 0;
    if (stream == stdout)
        failed |= fflush(stream) != 0;
    else
        failed |= fclose(stream) != 0;
    return failed;
}

// A close of the program while a job runs: it ends the job at whatever step it is.
static std::atomic<int> g_closeRequested(0);
// The job's own connection from its login to the walk, so that a close can end its calls.
static std::mutex g_jobConnectionLock;
static RemoteConnection* g_jobConnection;

static void SetJobConnection(RemoteConnection* connection)
{
    std::lock_guard<std::mutex> lock(g_jobConnectionLock);
    g_jobConnection = connection;
    if (connection && g_closeRequested)
        RemoteAbort(connection);
}

int RequestJobAbort(void)
{
    g_abortRequested = 1;
    return AbortWalk();
}

void RequestJobClose(void)
{
    g_closeRequested = 1;
    g_abortRequested = 1;
    {
        std::lock_guard<std::mutex> lock(g_jobConnectionLock);
        if (g_jobConnection)
            RemoteAbort(g_jobConnection);
    }
    AbortWalk();
}

static const char kDefaultName[] = "KelvorFTP_Temp.txt";

int MakeDefaultOutputPath(char* out, unsigned size)
{
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof temp - 1, temp);
    if (n == 0 || n >= sizeof temp - 1 || n + sizeof kDefaultName > size)
        return 0;
    memcpy(out, temp, n);
    memcpy(out + n, kDefaultName, sizeof kDefaultName);
    return 1;
}

// What the job holds while it runs, released in one place in reverse order.
struct Job {
    HWND owner;
    RemoteClient* client;
    RemoteConnection* connection;
    std::string message;  // the failure's message; empty: none shown
    UINT icon;
    bool clearStatus;     // the status text was set before the failure
};

// The job ends for a close: no message, nothing more done.
static int Closed(void)
{
    g_lastFailure.kind = kJobAborted;
    return 0;
}

static int Fail(Job* job, JobFailureKind kind, const std::string& text,
                const RemoteFailure* remote = NULL, UINT icon = MB_ICONWARNING)
{
    if (g_closeRequested)
        return Closed();  // what failed was ended by the close
    g_lastFailure.kind = kind;
    if (remote)
        g_lastFailure.remote = *remote;
    job->message = text;
    job->icon = icon;
    return 0;
}

static const char kFields[] = "サーバ名\\アカウント\\ディレクトリ\\パスワード ";

// The connection text's four fields; 0 with the job's message when one is missing.
static int SplitConnectionText(Job* job, const char* connectionText, JobLogin* login)
{
    if (!connectionText || !connectionText[0])
        return Fail(job, kJobBadText, std::string(kFields) +
                             "が記入されていません。\n\\マーク区切りにて、これらの情報を入力してください。");
    static const char* const kMissing[3] = {"アカウント名を入力してください。",
                                            "ディレクトリを入力してください。",
                                            "パスワードを入力してください。"};
    int cut[3];
    for (int i = 0; i < 3; i++) {
        cut[i] = FindSeparator(connectionText, i);
        if (cut[i] < 0)
            return Fail(job, kJobBadText,
                        std::string(kFields) + "の記入が正しくありません。\n" + kMissing[i]);
    }
    std::string text(connectionText);
    login->server = text.substr(0, cut[0]);
    login->remote.user = text.substr(cut[0] + 1, cut[1] - cut[0] - 1);
    login->directory = text.substr(cut[1] + 1, cut[2] - cut[1] - 1);
    login->remote.password = text.substr(cut[2] + 1);
    unsigned port = 21;
    if (!SplitServerPort(login->server, &login->remote.host, &port))
        port = 0;
    login->remote.port = port;
    login->remote.passive = 0;  // as the program has always connected
    login->remote.tlsMode = kRemoteTlsNever;
    return 1;
}

// The job's steps up to the written file: 1 when the listing was written completely.
static int ConnectAndWrite(Job* job, const JobLogin* login, const char* outputPath)
{
    HostSetStatus(job->owner, "接続中...");
    job->clearStatus = true;
    RemoteFailure failure;
    job->client = RemoteOpenClient(&failure);
    if (!job->client)
        return Fail(job, kJobNoInternet, "環境エラー。\nインターネットリソースを使用できません。",
                    &failure);
    const std::string& directory = login->directory;
    g_lastFailure.host = login->remote.host;
    g_lastFailure.port = login->remote.port;
    g_lastFailure.directory = directory;
    g_lastFailure.user = login->remote.user;
    if (login->remote.port)
        job->connection = RemoteConnect(job->client, &login->remote, &failure);
    SetJobConnection(job->connection);
    const std::string& user = login->remote.user;
    if (job->connection && login->remote.tlsMode == kRemoteTlsAuto && !user.empty() &&
        user != "anonymous" && user != "ftp" && !RemoteUsesTls(job->connection))
        g_lastLoginInTheClear = 1;
    if (!job->connection)
        return Fail(job, login->remote.port ? kJobCannotConnect : kJobBadPort,
                    "接続エラー。\n入力情報を確認してください。\nServer:[" + login->server +
                        "]\nAccount:[" + login->remote.user + "]\nPassword:[" +
                        std::string(login->remote.password.size(), '*') + "]",
                    login->remote.port ? &failure : NULL);
    std::string startDirectory;
    if (!RemoteCurrentDirectory(job->connection, &startDirectory, &failure))
        return Fail(job, kJobNoServerDirectory, "ERROR: FtpGetCurrentDirectory", &failure);
    if (!RemoteChangeDirectory(job->connection, directory.c_str(), &failure))
        return Fail(job, kJobNoDirectory,
                    "指定されたディレクトリパスは有効ではありません。\n\"" + directory + "\"",
                    &failure);
    if (!RemoteChangeDirectory(job->connection, startDirectory.c_str(), &failure)) {
        g_lastFailure.directory = startDirectory;
        return Fail(job, kJobNoWayBack, "ERROR: FtpSetCurrentDirectory\n\"" + startDirectory + "\"",
                    &failure);
    }

    if (g_closeRequested)
        return Closed();
    g_abortRequested = 0;  // an abort asked while connecting is dropped; a close is not
    if (g_closeRequested)
        g_abortRequested = 1;
    char defaultPath[MAX_PATH + 32];
    int isDefault = MakeDefaultOutputPath(defaultPath, sizeof defaultPath) &&
                    strcmp(outputPath, defaultPath) == 0;
    errno = 0;
    FILE* stream = OpenListingFile(outputPath, isDefault);
    g_lastFailure.fileError = errno;
    if (!stream)
        return Fail(job, kJobCannotOpenOutput,
                    std::string("ファイルの書き込みオープンに失敗\n\"") + outputPath + "\"", NULL,
                    MB_ICONERROR);
    job->clearStatus = false;
    {
        std::lock_guard<std::mutex> lock(g_listingLock);
        g_listingStream = stream;
    }
    WalkConnector more = {job->client, login->remote, g_connections};
    // the walk starts where step 8 left us: no need to ask the server again
    g_lastWalk = WriteListing(job->connection, stream, directory.c_str(), &g_options,
                              startDirectory.c_str(), &more);
    if (!g_lastWalk.counted)
        HostClearStatus();  // no count replaced "接続中..."
    errno = 0;
    int writeFailed = CloseListing(stream);
    g_lastFailure.fileError = errno;
    if (g_abortRequested) {
        g_lastFailure.kind = kJobAborted;
        return 0;
    }
    if (writeFailed)  // a full disk must not pass for a complete listing
        return Fail(job, kJobWriteFailed,
                    std::string("ファイルの書き込みに失敗\n\"") + outputPath + "\"", NULL,
                    MB_ICONERROR);
    return 1;
}

// The message of a listing written with problems: how many, the first one as the listing words
// it, and whether the listing ends early.
static std::string IncompleteText(const char* outputPath)
{
    char count[32];
    snprintf(count, sizeof count, "%lu", g_lastWalk.problems);
    std::string text = std::string("出力結果は不完全です。問題が ") + count + " 件あります。\n\"" +
                       outputPath + "\"\n" + g_lastWalk.firstLine;
    if (g_lastWalk.cut) {
        text += "\n一覧は途中で終わっています。";
        if (!g_lastWalk.cutShown.empty())
            text += "\n" + g_lastWalk.cutShown;
    }
    return text;
}

// After the job's steps: what was opened closed, the failure reported, or the listing opened.
static int Finish(Job* job, int written, const char* outputPath)
{
    SetJobConnection(NULL);
    if (job->connection)
        RemoteClose(job->connection);
    if (job->client)
        RemoteCloseClient(job->client);
    if (!written) {
        if (!job->message.empty())
            HostReport(job->owner, job->message.c_str(), job->icon);
        if (job->clearStatus)
            HostClearStatus();
        return 0;
    }
    if (g_closeRequested)
        return Closed();
    // An incomplete listing says so once, before the viewer can cover the box.
    if (g_lastWalk.problems)
        HostReport(job->owner, IncompleteText(outputPath).c_str(), MB_ICONWARNING);
    if (g_closeRequested)
        return Closed();  // closed while the box was up
    if (g_openWhenDone && strcmp(outputPath, "-") != 0) {
        HANDLE process = OpenInViewer(outputPath);
        if (!process) {
            g_lastFailure.kind = kJobCannotOpenViewer;
            HostReport(job->owner, (std::string("出力結果を表示できません。 - \"") + outputPath +
                                    "\"\nデフォルトテキストエディタの起動に失敗しました。").c_str(),
                       MB_ICONERROR);
            return 0;
        }
        CloseHandle(process);
    }
    return 1;
}

static void StartJob(void)
{
    g_closeRequested = 0;
    g_lastLoginInTheClear = 0;
    g_lastWalk = WalkOutcome();
    g_lastFailure = JobFailure();
    g_lastFailure.kind = kJobOk;
}

int RunListingJob(HWND owner, const char* connectionText, const char* outputPath)
{
    Job job = {owner, NULL, NULL, std::string(), MB_ICONWARNING, false};
    StartJob();
    JobLogin login;
    int written = SplitConnectionText(&job, connectionText, &login) &&
                  ConnectAndWrite(&job, &login, outputPath);
    return Finish(&job, written, outputPath);
}

int RunLoginJob(HWND owner, const JobLogin* login, const char* outputPath)
{
    Job job = {owner, NULL, NULL, std::string(), MB_ICONWARNING, false};
    StartJob();
    int written = ConnectAndWrite(&job, login, outputPath);
    return Finish(&job, written, outputPath);
}

HANDLE OpenInViewer(const char* path)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(path, &found);
    if (find == INVALID_HANDLE_VALUE || find == NULL)
        return NULL;
    FindClose(find);
    SHELLEXECUTEINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    // no box of the shell's own: a failure is ours to report, once
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = path;
    info.nShow = SW_SHOWDEFAULT;
    if (!ShellExecuteExA(&info))
        return NULL;
    return info.hProcess;
}
