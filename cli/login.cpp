// The connection's fields and the password's sources, as ftp(1), curl and lftp look for them.
#include "cli/login.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/url.h"
#include "ftp/connection_text.h"

// Used by CompleteLogin for an anonymous login once neither the text nor the netrc file has given
// a password.
static const char kAnonymousPassword[] = "anonymous@";

// A URL is split by ParseServerUrl, other text is cut at its first three separators. `*out` is
// reset first, so port and hasPassword start at zero; after a failure it may be partly filled, so
// use it only when 1 is returned.
int ParseLogin(const std::string& text, Login* out, std::string* error)
{
    *out = Login();
    if (LooksLikeUrl(text)) {
        ServerUrl url;
        if (!ParseServerUrl(text, &url, error))
            return 0;
        out->server = UrlServerText(url);
        out->host = url.host;
        // Port 0 means the URL named none: "ftps" then gets 990, other schemes 21. A port in the
        // URL wins over both.
        out->port = url.port ? url.port : url.scheme == "ftps" ? 990 : 21;
        out->account = url.user;
        out->directory = url.path;
        out->password = url.password;
        out->hasPassword = url.hasPassword;
        out->scheme = url.scheme;
        return 1;
    }
    // Positions of the first three separators, negative where there is none. For
    // "host:2121\bob\pub" they are 9, 13 and negative: server "host:2121", account "bob" (3 bytes
    // from 10), directory "pub", no password.
    int cut[3];
    for (int i = 0; i < 3; i++)
        cut[i] = FindSeparator(text.c_str(), i);
    if (cut[1] < 0) {
        *error = CliText("a connection text has at least two backslashes, "
                         "server\\account\\directory[\\password] (unquoted, the shell takes them "
                         "away), or use a URL",
                         "接続テキストには \\ が 2 つ以上必要です: server\\account\\directory"
                         "[\\password] (引用符で囲まないとシェルが \\ を取り除きます)。または URL "
                         "を使ってください");
        return 0;
    }
    out->server = text.substr(0, cut[0]);
    out->account = text.substr(cut[0] + 1, cut[1] - cut[0] - 1);
    if (cut[2] < 0) {
        out->directory = text.substr(cut[1] + 1);
    } else {
        // Only the third separator ends the directory, so further backslashes belong to the
        // password. A text ending right at that separator gives an empty password with hasPassword
        // set, which keeps CompleteLogin from looking elsewhere.
        out->directory = text.substr(cut[1] + 1, cut[2] - cut[1] - 1);
        out->password = text.substr(cut[2] + 1);
        out->hasPassword = true;
    }
    unsigned port = 21;
    if (out->server.empty()) {
        *error = CliText("the connection text names no server", "接続テキストにサーバがありません");
        return 0;
    }
    if (!SplitServerPort(out->server, &out->host, &port)) {
        // the text before the first separator: the server, no password in it
        *error = CliJapanese()
                     ? "\"" + out->server + "\" のポートが正しくありません (1 から 65535 までの数)"
                     : "bad port in \"" + out->server + "\" (a number from 1 to 65535)";
        return 0;
    }
    out->port = port;
    return 1;
}

// ~/.netrc's path (natively), or %HOME% / %USERPROFILE%'s _netrc on Windows as curl reads it.
static std::string NetrcPath(void)
{
#ifdef _WIN32
    const char* home = getenv("HOME");
    if (!home || !*home)
        home = getenv("USERPROFILE");
    // An unset or empty home gives an empty path, which ReadNetrc takes as no file, rather than a
    // path at the root.
    return home && *home ? std::string(home) + "\\_netrc" : std::string();
#else
    const char* home = getenv("HOME");
    return home && *home ? std::string(home) + "/.netrc" : std::string();
#endif
}

// The file's words; a double-quoted one may hold blanks, a backslash takes the next byte.
static std::vector<std::string> NetrcWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isspace((unsigned char)text[at]))
            at++;
        if (at >= text.size())
            break;
        std::string word;
        // Only a quote at the start of a word opens quoting; later in an unquoted word it is an
        // ordinary byte.
        bool quoted = text[at] == '"';
        if (quoted)
            at++;
        while (at < text.size() && (quoted ? text[at] != '"' : !isspace((unsigned char)text[at]))) {
            // The escape works in quoted and bare words alike: "a\"b" in quotes yields a"b. A
            // backslash that is the very last byte has nothing to take and stays as itself.
            if (text[at] == '\\' && at + 1 < text.size())
                at++;
            word += text[at++];
        }
        // Steps over the closing quote. When the quote was never closed, `at` goes one past the
        // end, which the loop's `<` test still stops on.
        if (quoted)
            at++;
        words.push_back(word);
    }
    return words;
}

// The file's text without its macros: "macdef name" and the lines after it up to the first
// empty one, which ends the macro; what follows is read as entries again.
static std::string WithoutMacros(const std::string& text)
{
    std::string out;
    bool inMacro = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (inMacro) {
            // In a file with CRLF line ends an empty line still holds its "\r", and must end the
            // macro too, or the entries after it would be lost.
            if (line.empty() || line == "\r")
                inMacro = false;
            continue;
        }
        std::vector<std::string> words = NetrcWords(line);
        size_t macro = 0;
        while (macro < words.size() && words[macro] != "macdef")
            macro++;
        if (macro < words.size()) {
            // the words before it still count; the rest of the line is the macro's name
            for (size_t i = 0; i < macro; i++) {
                // NetrcWords has already removed quotes and escapes from these words, and
                // ReadNetrc will run it on this output again. They are therefore quoted and
                // escaped anew, so that a password with a blank, a quote or a backslash comes
                // through the second pass unchanged.
                out += '"';
                for (char c : words[i]) {
                    if (c == '"' || c == '\\')
                        out += '\\';
                    out += c;
                }
                out += "\" ";
            }
            out += "\n";
            inMacro = true;
            continue;
        }
        out += line + "\n";
    }
    return out;
}

// One "machine" or "default" entry. The machine name stays empty for a default one, and
// hasPassword tells an empty password from an absent one.
struct NetrcEntry {
    bool isDefault;
    std::string machine, login, password;
    bool hasPassword;
};

// The entries of ~/.netrc; none when it is missing, or when others may read it (said once).
static std::vector<NetrcEntry> ReadNetrc(void)
{
    std::vector<NetrcEntry> entries;
    std::string path = NetrcPath();
    if (path.empty())
        return entries;
#ifndef _WIN32
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return entries;
    if (!S_ISREG(st.st_mode)) {
        // a FIFO would hold the run until someone writes to it, a device for ever
        std::string line = std::string("kelvorftp-cli: ") +
                           CliText("warning: not using ", "警告: 通常のファイルではないため使いません: ") +
                           path + CliText(": not a regular file", "");
        ConsoleWriteError(ConsolePrintable(line, 0).c_str());
        return entries;
    }
    // Reading or writing by group or others is enough to refuse the file: 0600 passes, 0640 and
    // 0644 do not. As stat follows symbolic links, the mode tested is the target's.
    if (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) {
        std::string line = std::string("kelvorftp-cli: ") +
                           CliText("warning: not using ", "警告: 他のユーザが読めるため使いません: ") +
                           path + CliText(": other users may read it (chmod 600 it)", "");
        ConsoleWriteError(ConsolePrintable(line, 0).c_str());
        return entries;
    }
#endif
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file)
        return entries;
    std::stringstream all;
    all << file.rdbuf();
    std::vector<std::string> words = NetrcWords(WithoutMacros(all.str()));
    // Each keyword takes the next word as its value by moving `i` on, so a password that happens
    // to be "machine" does not start a new entry. Unknown words are skipped.
    for (size_t i = 0; i < words.size(); i++) {
        const std::string& w = words[i];
        if (w == "machine" || w == "default") {
            NetrcEntry e = NetrcEntry();
            e.isDefault = w == "default";
            if (!e.isDefault && i + 1 < words.size())
                e.machine = words[++i];
            entries.push_back(e);
        } else if ((w == "login" || w == "password" || w == "account") && i + 1 < words.size()) {
            const std::string& value = words[++i];
            // A value before the first "machine" or "default" belongs to no entry and is dropped.
            // An "account" value is consumed but not kept.
            if (entries.empty())
                continue;
            if (w == "login")
                entries.back().login = value;
            else if (w == "password") {
                entries.back().password = value;
                entries.back().hasPassword = true;
            }
        }
    }
    return entries;
}

// Compares the names as text, ignoring case; no lookup is done, so an alias or an address of the
// same host does not match.
static bool SameHost(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    }
    return true;
}

// The entry for `host` (the default one last) whose login is `account`, or any when empty.
static const NetrcEntry* FindNetrc(const std::vector<NetrcEntry>& entries, const std::string& host,
                                   const std::string& account)
{
    // The first pass looks at entries naming the host, the second at default ones, so a default
    // placed early in the file does not hide a later match. Within a pass the first fit wins.
    for (int pass = 0; pass < 2; pass++) {
        for (const NetrcEntry& e : entries) {
            if (pass == 0 ? (e.isDefault || !SameHost(e.machine, host)) : !e.isDefault)
                continue;
            // With no account given, the entry must supply a login. With one given, an entry
            // without a login fits any account. The pointer returned points into `entries` and
            // lives only as long as that vector is unchanged.
            if (account.empty() ? !e.login.empty() : (e.login.empty() || e.login == account))
                return &e;
        }
    }
    return NULL;
}

static bool IsAnonymous(const std::string& account)
{
    return account == "anonymous" || account == "ftp";
}

// Tries the sources in turn and returns at the first that gives a password. The account may be
// filled in on the way, from the netrc entry or as "anonymous", and the later steps depend on it.
void CompleteLogin(Login* login, int mayPrompt)
{
    if (login->hasPassword)
        return;
    const char* fromEnvironment = getenv("KELVORFTP_PASSWORD");
    // anonymous logins use the usual password unless the text gives one
    if (!login->account.empty() && !IsAnonymous(login->account) && fromEnvironment) {
        login->password = fromEnvironment;
        login->hasPassword = true;
        return;
    }
    // Reached with the variable set only when the account is empty or anonymous: an empty one may
    // still turn out anonymous, and the variable's password is not used for such a login.
    std::vector<NetrcEntry> entries = ReadNetrc();
    const NetrcEntry* entry = FindNetrc(entries, login->host, login->account);
    if (entry && login->account.empty())
        login->account = entry->login;
    if (entry && entry->hasPassword) {
        login->password = entry->password;
        login->hasPassword = true;
        return;
    }
    if (login->account.empty() || IsAnonymous(login->account)) {
        if (login->account.empty())
            login->account = "anonymous";
        login->password = kAnonymousPassword;
        login->hasPassword = true;
        return;
    }
    // The variable gets its second chance here: the text gave no account, and the netrc entry
    // supplied a login such as "bob" but no password.
    if (fromEnvironment) {
        login->password = fromEnvironment;
        login->hasPassword = true;
        return;
    }
    // Account and host come from the text or the netrc file, so the prompt is made printable
    // before it reaches the terminal.
    std::string prompt = std::string(CliText("password for ", "パスワード ")) + login->account +
                         "@" + login->host + ": ";
    if (mayPrompt && ConsoleReadSecret(ConsolePrintable(prompt, 0).c_str(), &login->password)) {
        login->hasPassword = true;
        return;
    }
    // No source had a password: it is left empty and hasPassword stays false, which still tells
    // this case from an empty password that was given.
    login->password.clear();
}

int MakeJobLogin(const Login& login, JobLogin* out, std::string* error)
{
    // `fields` and `kNames` run in parallel, so their order must match. The message names the
    // field but does not show its value, which may be the password. `*out` is untouched on
    // failure.
    const std::string* fields[3] = {&login.account, &login.password, &login.directory};
    static const char* const kNames[3][2] = {
        {"user name", "ユーザ名"}, {"password", "パスワード"}, {"directory", "ディレクトリ"}};
    for (int i = 0; i < 3; i++) {
        // the job takes C strings: a field would end at the NUL
        if (fields[i]->find('\0') != std::string::npos) {
            *error = CliJapanese() ? std::string(kNames[i][1]) + "に NUL バイトが含まれています"
                                   : std::string("the ") + kNames[i][0] + " holds a NUL byte";
            return 0;
        }
    }
    out->server = login.server;
    out->remote.host = login.host;
    out->remote.port = login.port;
    out->remote.user = login.account;
    out->remote.password = login.password;
    out->directory = login.directory;
    return 1;
}
