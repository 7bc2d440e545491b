// Server URLs as curl, lftp and wget take them, minus what an FTP listing has no use for.
#include "cli/url.h"

#include <stdlib.h>

#include "cli/messages.h"

// Recognises a server URL, splits it into its parts and writes host and port back as text.
// ParseServerUrl relies on "://" being in its text, which LooksLikeUrl checks, so that test has to
// come first. It cuts the text at its delimiters before PercentDecode touches a part, so an
// encoded '@', ':' or '/' cannot move a boundary. Each failure returns 0 at once with the output
// partly filled, so the parts count only after a 1. UrlServerText then gives the form that
// SplitServerPort reads.
int LooksLikeUrl(const std::string& text)
{
    size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0)
        return 0;
    // The name must start with a letter and go on with letters, digits, '+', '-' or '.'. A
    // backslash ends the match, so a connection text with "://" somewhere in its password is not
    // taken for a URL.
    for (size_t i = 0; i < colon; i++) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return 0;
    }
    return 1;
}

static int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX decoded; 0 for a '%' not followed by two hex digits, or a NUL, which no C string holds.
static int PercentDecode(const std::string& in, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '%') {
            *out += in[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" fails here, while "%41" passes and gives 4 *
        // 16 + 1 = 65, 'A'.
        if (i + 2 >= in.size())
            return 0;
        int high = HexValue(in[i + 1]);
        int low = HexValue(in[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return 0;
        *out += (char)(high * 16 + low);
        // Steps over the two digits so that they are not read again; each escape is decoded once,
        // and "%2541" gives "%41", not "A".
        i += 2;
    }
    return 1;
}

int ParseServerUrl(const std::string& text, ServerUrl* out, std::string* error)
{
    size_t schemeEnd = text.find("://");
    out->scheme.clear();
    for (size_t i = 0; i < schemeEnd; i++)
        out->scheme += (char)((text[i] >= 'A' && text[i] <= 'Z') ? text[i] + 32 : text[i]);
    if (out->scheme != "ftp" && out->scheme != "ftpes" && out->scheme != "ftps") {
        *error = CliJapanese()
                     ? "不明な URL スキーム \"" + out->scheme +
                           "://\" です (使えるのは ftp://、ftpes://、ftps://)"
                     : "unknown URL scheme \"" + out->scheme +
                           "://\" (ftp://, ftpes:// and ftps:// are known)";
        return 0;
    }
    std::string rest = text.substr(schemeEnd + 3);
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    // the last '@': a password may hold one unencoded, a host never does
    size_t at = authority.rfind('@');
    out->user.clear();
    out->password.clear();
    // The struct gives this flag no initial value, so it is set here for URLs without user info as
    // well.
    out->hasPassword = false;
    if (at != std::string::npos) {
        std::string info = authority.substr(0, at);
        authority.erase(0, at + 1);
        // The first ':' ends the user name, so "u:a:b@host" has the password "a:b"; a ':' in the
        // name itself must be written %3A.
        size_t colon = info.find(':');
        if (!PercentDecode(info.substr(0, colon), &out->user)) {
            *error = CliText("the URL's user name has a bad %-escape",
                             "URL のユーザ名の %エスケープが正しくありません");
            return 0;
        }
        if (colon != std::string::npos) {
            out->hasPassword = true;
            if (!PercentDecode(info.substr(colon + 1), &out->password)) {
                *error = CliText("the URL's password has a bad %-escape",
                                 "URL のパスワードの %エスケープが正しくありません");
                return 0;
            }
        }
    }
    std::string port;
    out->ipv6 = !authority.empty() && authority[0] == '[';
    if (out->ipv6) {
        size_t close = authority.find(']');
        if (close == std::string::npos) {
            *error = CliText("the URL's IPv6 address has no closing ']'",
                             "URL の IPv6 アドレスに閉じる ']' がありません");
            return 0;
        }
        // For "[::1]:2121" the bracket closes at offset 4, so the host is the 3 characters "::1"
        // and the port "2121".
        out->host = authority.substr(1, close - 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':') {
            *error = CliText("the URL has text after its IPv6 address's ']'",
                             "URL の IPv6 アドレスの ']' の後に余分な文字があります");
            return 0;
        }
        port = after.empty() ? after : after.substr(1);
        if (!after.empty() && port.empty())
            port = "-";  // "[::1]:" names no port
    } else {
        // An IPv6 address without brackets is cut at its first ':' and refused further down:
        // "fe80::1" leaves ":1" as its port, and "::1" leaves no host.
        size_t colon = authority.find(':');
        out->host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.size() > colon + 1 ? authority.substr(colon + 1) : std::string("-");
    }
    if (out->host.empty()) {
        *error = CliText("the URL names no host", "URL にホストがありません");
        return 0;
    }
    out->port = 0;
    // An empty port means that no ':' was written and leaves 0, the scheme's default. A ':' with
    // nothing after it arrives as "-", which the digit test refuses.
    if (!port.empty()) {
        char* end = NULL;
        long value = strtol(port.c_str(), &end, 10);
        // The digit test refuses the signs and leading spaces that strtol would accept, and five
        // digits at most keep the value far from overflow. "00021" is still port 21.
        if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
            *end || value < 1 || value > 65535) {
            *error = CliJapanese()
                         ? "URL のポート \"" + port + "\" が正しくありません (1 から 65535 までの数)"
                         : "bad port \"" + port + "\" in the URL (a number from 1 to 65535)";
            return 0;
        }
        out->port = (unsigned)value;
    }
    // RFC 1738: no query or fragment in an FTP URL; ";type=d" asks for a directory listing,
    // ";type=a" and ";type=i" for a file's bytes
    if (path.find_first_of("?#") != std::string::npos) {
        *error = CliText("the URL holds '?' or '#', which FTP URLs do not have (a name holding one "
                         "writes it %3F or %23)",
                         "URL に '?' か '#' があります。FTP の URL には使えません (名前の中の"
                         "ものは %3F か %23 と書きます)");
        return 0;
    }
    size_t type = path.rfind(";type=");
    if (type != std::string::npos) {
        std::string code = path.substr(type + 6);
        if (code != "d" && code != "D") {
            *error = CliJapanese()
                         ? "URL の \";type=" + code +
                               "\" はファイルを取得する指定です。一覧できるのはディレクトリです "
                               "(;type=d か、指定なし)"
                         : "the URL's \";type=" + code +
                               "\" names a file to fetch; this lists directories (;type=d, or "
                               "none)";
            return 0;
        }
        path.erase(type);
        if (path.empty())
            path = "/";
    }
    // Decoded last, so "%3F" gets past the '?' test and "%3Btype=a" stays part of a name.
    if (!PercentDecode(path, &out->path)) {
        *error = CliText("the URL's path has a bad %-escape",
                         "URL のパスの %エスケープが正しくありません");
        return 0;
    }
    return 1;
}

std::string UrlServerText(const ServerUrl& url)
{
    std::string host = url.ipv6 ? "[" + url.host + "]" : url.host;
    // implicit TLS has a port of its own
    unsigned port = url.port ? url.port : url.scheme == "ftps" ? 990 : 0;
    // An ftp URL without a port gives the host alone, and SplitServerPort then fills in 21; an
    // ftps one gives "host:990".
    return port ? host + ":" + std::to_string(port) : host;
}
