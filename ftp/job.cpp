// The listing job: checks the connection text, logs in, proves the directory, writes the
// listing and opens it for the user. Every failure is reported once, by its own message.
#include "ftp/job.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "ftp/connection_text.h"
#include "ftp/job_host.h"
#include "listing/options.h"
#include "listing/walker.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

std::atomic<int> g_abortRequested(0);
DWORD g_connectFlags = 1;
int g_openWhenDone = 1;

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

static void Report(HWND owner, const std::string& text, UINT icon = MB_ICONWARNING)
{
    HostReport(owner, text.c_str(), icon);
}

// The default file sits in a directory other users may write to (natively): never follow a
// link planted there and never write into another user's file.
static FILE* OpenOutput(const char* path)
{
    if (strcmp(path, "-") == 0) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        return stdout;
    }
#ifndef _WIN32
    char fallback[MAX_PATH + 32];
    if (MakeDefaultOutputPath(fallback, sizeof fallback) && strcmp(path, fallback) == 0) {
        int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return NULL;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            ftruncate(fd, 0) != 0) {
            close(fd);
            return NULL;
        }
        FILE* f = fdopen(fd, "wb");
        if (!f)
            close(fd);
        return f;
    }
#endif
    return fopen(path, "wb");
}

static void CloseBoth(HINTERNET connection, HINTERNET internet)
{
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
}

int RunListingJob(HWND owner, const char* connectionText, const char* outputPath)
{
    static const char kFields[] = "サーバ名\\アカウント\\ディレクトリ\\パスワード ";
    if (!connectionText || !connectionText[0]) {
        Report(owner, std::string(kFields) +
                          "が記入されていません。\n\\マーク区切りにて、これらの情報を入力してください。");
        return 0;
    }
    static const char* const kMissing[3] = {"アカウント名を入力してください。",
                                            "ディレクトリを入力してください。",
                                            "パスワードを入力してください。"};
    int cut[3];
    for (int i = 0; i < 3; i++) {
        cut[i] = FindSeparator(connectionText, i);
        if (cut[i] < 0) {
            Report(owner, std::string(kFields) + "の記入が正しくありません。\n" + kMissing[i]);
            return 0;
        }
    }
    std::string text(connectionText);
    std::string server = text.substr(0, cut[0]);
    std::string account = text.substr(cut[0] + 1, cut[1] - cut[0] - 1);
    std::string directory = text.substr(cut[1] + 1, cut[2] - cut[1] - 1);
    std::string password = text.substr(cut[2] + 1);

    HostSetStatus(owner, "接続中...");

    HINTERNET internet = InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    if (!internet) {
        Report(owner, "環境エラー。\nインターネットリソースを使用できません。");
        HostClearStatus();
        return 0;
    }
    std::string host;
    unsigned port = INTERNET_DEFAULT_FTP_PORT;
    HINTERNET connection = NULL;
    if (SplitServerPort(server, &host, &port))
        connection = InternetConnectA(internet, host.c_str(), (INTERNET_PORT)port, account.c_str(),
                                      password.c_str(), INTERNET_SERVICE_FTP, g_connectFlags, 1);
    if (!connection) {
        InternetCloseHandle(internet);
        Report(owner, "接続エラー。\n入力情報を確認してください。\nServer:[" + server +
                          "]\nAccount:[" + account + "]\nPassword:[" +
                          std::string(password.size(), '*') + "]");
        HostClearStatus();
        return 0;
    }
    std::string startDirectory;
    if (!GetServerDirectory(connection, &startDirectory)) {
        CloseBoth(connection, internet);
        Report(owner, "ERROR: FtpGetCurrentDirectory");
        HostClearStatus();
        return 0;
    }
    if (!FtpSetCurrentDirectoryA(connection, directory.c_str())) {
        CloseBoth(connection, internet);
        Report(owner, "指定されたディレクトリパスは有効ではありません。\n\"" + directory + "\"");
        HostClearStatus();
        return 0;
    }
    if (!FtpSetCurrentDirectoryA(connection, startDirectory.c_str())) {
        CloseBoth(connection, internet);
        Report(owner, "ERROR: FtpSetCurrentDirectory\n\"" + startDirectory + "\"");
        HostClearStatus();
        return 0;
    }

    g_abortRequested = 0;
    FILE* stream = OpenOutput(outputPath);
    if (!stream) {
        CloseBoth(connection, internet);
        Report(owner, std::string("ファイルの書き込みオープンに失敗\n\"") + outputPath + "\"",
               MB_ICONERROR);
        HostClearStatus();
        return 0;
    }
    // the walk starts where step 8 left us: no need to ask the server again
    WriteListing(connection, stream, directory.c_str(), &g_options, startDirectory.c_str());
    int writeFailed = ferror(stream) != 0;
    if (stream == stdout)
        writeFailed |= fflush(stream) != 0;
    else
        writeFailed |= fclose(stream) != 0;
    CloseBoth(connection, internet);

    if (g_abortRequested)
        return 0;
    if (writeFailed) {
        // a full disk must not pass for a complete listing
        Report(owner, std::string("ファイルの書き込みに失敗\n\"") + outputPath + "\"", MB_ICONERROR);
        return 0;
    }
    if (!g_openWhenDone || strcmp(outputPath, "-") == 0)
        return 1;
    HANDLE process = OpenInViewer(outputPath);
    if (!process) {
        Report(owner, std::string("出力結果を表示できません。 - \"") + outputPath +
                          "\"\nデフォルトテキストエディタの起動に失敗しました。",
               MB_ICONERROR);
        return 0;
    }
    CloseHandle(process);
    return 1;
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
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "open";
    info.lpFile = path;
    info.nShow = SW_SHOWDEFAULT;
    if (!ShellExecuteExA(&info))
        return NULL;
    return info.hProcess;
}
