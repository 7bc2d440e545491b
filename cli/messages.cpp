// The console's messages. The server's replies in them are escaped already (RemoteFailure).
#include "cli/messages.h"

#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

// 1 when the terminal can show Japanese: natively a locale whose character set is more than
// ASCII, on Windows code page 932, which the program's texts are written in.
static int CanShowJapanese(void)
{
#ifdef _WIN32
    return GetACP() == 932;
#else
    const char* codeset = nl_langinfo(CODESET);
    // glibc gives this name for plain ASCII, the character set of the C locale, where Japanese
    // text cannot be written.
    return codeset && strcmp(codeset, "ANSI_X3.4-1968") != 0;
#endif
}

// Takes the first of the three variables that is set and not empty, and that one alone decides.
// With LC_ALL=C and LANG=ja_JP.UTF-8 the answer is 0, because LANG is not reached. An empty
// variable counts as unset, and with none set the messages are English.
int CliJapanese(void)
{
    static const char* const kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : kNames) {
        const char* value = getenv(name);
        if (value && *value)
            return strncmp(value, "ja", 2) == 0 && CanShowJapanese();
    }
    return 0;
}

// Returns one of the two pointers as it stands, so the texts must outlive the use of the result;
// string literals do. Messages put together from several strings test CliJapanese themselves
// instead.
const char* CliText(const char* english, const char* japanese)
{
    return CliJapanese() ? japanese : english;
}

// Why the resolver found no address for `host`, in its own words where it has them.
static std::string ResolverText(const std::string& host)
{
#ifndef _WIN32
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = NULL;
    // The name is looked up again only to get the error code for gai_strerror; the addresses are
    // freed unused. If this second lookup succeeds, rc is 0 and the general text below is used, as
    // it always is on Windows.
    int rc = getaddrinfo(host.c_str(), NULL, &hints, &list);
    if (list)
        freeaddrinfo(list);
    if (rc != 0)
        return gai_strerror(rc);
#else
    (void)host;
#endif
    return CliText("no address is known for it", "アドレスが見つかりません");
}

static std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

static std::string ServerText(const JobFailure& f)
{
    // A ':' in the host means an IPv6 address, which needs brackets to keep its last group apart
    // from the port: "::1" with port 21 becomes "[::1]:21".
    std::string host = f.host.find(':') != std::string::npos ? "[" + f.host + "]" : f.host;
    return host + ":" + std::to_string(f.port);
}

// What the failed call met: the server's reply when it refused, else what happened.
static std::string Cause(const JobFailure& f)
{
    const RemoteFailure& r = f.remote;
    // The server's own words come before the general ones, except after a timeout, which is named
    // as such even if a reply is held.
    if (!r.reply.empty() && r.kind != kRemoteTimedOut)
        return r.reply;
    switch (r.kind) {
    case kRemoteTimedOut:
        return CliText("timed out", "時間切れです");
    case kRemoteLost:
        return CliText("the connection was lost", "接続が切れました");
    case kRemoteRefused:
        return CliText("refused by the server", "サーバに拒否されました");
    default:
        return r.words;
    }
}

// Sorts a failed connection into three messages: the name has no address, the server cannot be
// used, or the login was refused. The cases that return deal with the first two; what leaves the
// switch is a refused login and gets the text at the end.
static std::string ConnectFailure(const JobFailure& f)
{
    const std::string server = ServerText(f);
    const RemoteFailure& r = f.remote;
    switch (r.kind) {
    case kRemoteNotResolved:
        return (CliJapanese() ? "ホスト名 " + Quoted(f.host) + " を解決できません: "
                              : "cannot resolve host " + Quoted(f.host) + ": ") +
               ResolverText(f.host);
    case kRemoteLogin:
        break;
    case kRemoteNoGreeting:
        if (r.reply.empty())
            return CliJapanese() ? server + " に接続しましたが、サーバが応答しません (220 が来ません)"
                                 : "cannot connect to " + server + ": " + r.words;
        return CliJapanese() ? server + " に接続できません: " + r.reply
                             : "cannot connect to " + server + ": the server said: " + r.reply;
    case kRemoteCannotConnect:
        if (r.reply.empty())
            return CliJapanese() ? server + " に接続できません: 接続を拒否されました"
                                 : "cannot connect to " + server + ": connection refused";
        return CliJapanese() ? server + " に接続できません: " + r.reply
                             : "cannot connect to " + server + ": the server said: " + r.reply;
    default:
        // A reply that starts with 530, FTP's "not logged in", counts as a refused login whatever
        // kind was recorded. An empty reply differs from "530" too, so it takes the connect
        // message.
        if (r.reply.compare(0, 3, "530") != 0)
            return (CliJapanese() ? server + " に接続できません: " : "cannot connect to " + server + ": ") +
                   Cause(f);
    }
    std::string reply = r.reply.empty() ? CliText("the server refused the user name or password",
                                                  "ユーザ名かパスワードが拒否されました")
                                        : r.reply;
    // The same three names count as anonymous in ConnectAndWrite, where they raise no warning
    // about a password sent in the clear; keep the two tests alike.
    if (f.user.empty() || f.user == "anonymous" || f.user == "ftp")
        return CliText("anonymous login failed: ", "匿名ログインに失敗しました: ") + reply;
    return CliText("login failed: ", "ログインに失敗しました: ") + reply;
}

// ": " and why a file could not be written, or "".
static std::string FileReason(const JobFailure& f)
{
    // fileError is the errno the job saved after opening or closing the listing; 0 means no reason
    // is known, and the message then ends without one.
    return f.fileError ? std::string(": ") + strerror(f.fileError) : std::string();
}

std::string JobFailureText(const JobFailure& f, const std::string& jobText, const std::string& output)
{
    bool ja = CliJapanese() != 0;
    // These kinds are settled first because their cause or the server's reply belongs in the
    // message in both languages; a bad port is the exception, with the job's own text in Japanese.
    switch (f.kind) {
    case kJobCannotConnect:
        return ConnectFailure(f);
    case kJobBadPort:
        return ja ? jobText : "bad port in " + Quoted(ServerText(f)) + ": a number from 1 to 65535";
    case kJobNoDirectory:
        return (ja ? "ディレクトリ " + Quoted(f.directory) + " に入れません: "
                   : "cannot enter the directory " + Quoted(f.directory) + ": ") +
               Cause(f);
    default:
        break;
    }
    // The job words its messages in Japanese already, so the other kinds need new text only in
    // English.
    if (ja)
        return jobText;
    switch (f.kind) {
    case kJobBadText:
        return "the connection text lacks a field";
    case kJobNoInternet:
        return "the network cannot be used (InternetOpen failed)";
    case kJobNoServerDirectory:
        return "the server did not name its current directory: " + Cause(f);
    // The directory here is the start directory, not the requested one: ConnectAndWrite replaces
    // the field before it reports this kind.
    case kJobNoWayBack:
        return "cannot return to the start directory " + Quoted(f.directory) + ": " + Cause(f);
    case kJobCannotOpenOutput:
        return "cannot open " + Quoted(output) + " for writing" + FileReason(f);
    case kJobWriteFailed:
        return "writing " + Quoted(output) + " failed" + FileReason(f);
    case kJobCannotOpenViewer:
        return "cannot show " + Quoted(output) + ": the desktop's default program did not start";
    default:
        return jobText;
    }
}
