// Server URLs: ftp://[user[:password]@]host[:port][/path], split into their parts.
#ifndef KELVOR_CLI_URL_H
#define KELVOR_CLI_URL_H

#include <string>

struct ServerUrl {
    std::string scheme;    // lower case: "ftp", "ftpes" (explicit TLS) or "ftps" (implicit TLS)
    std::string user;      // percent-decoded; empty when the URL names none
    std::string password;  // percent-decoded
    bool hasPassword;      // "user:...@", even "user:@"
    std::string host;      // without brackets for an IPv6 address
    bool ipv6;
    unsigned port;         // 0: the scheme's default (21; 990 for ftps)
    std::string path;      // percent-decoded server path from its root: "/" when none
};

// 1 when `text` is written as a URL ("name://..."), whatever the name.
int LooksLikeUrl(const std::string& text);

// Splits `text`; 0 with `*error` set (never holding the password) when it is no URL we can use.
int ParseServerUrl(const std::string& text, ServerUrl* out, std::string* error);

// The host and port as the connection text writes them: "host", "host:port", "[v6]:port".
std::string UrlServerText(const ServerUrl& url);

#endif
