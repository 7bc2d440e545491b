// Where a run connects and as whom: the URL or connection text, then the password's sources.
#ifndef KELVOR_CLI_LOGIN_H
#define KELVOR_CLI_LOGIN_H

#include <string>

#include "ftp/job.h"

// The connection text's four fields.
struct Login {
    std::string server;  // "host", "host:port", "[v6]:port"
    std::string host;    // without brackets
    unsigned port;       // 21 unless the text names one (990 for ftps://)
    std::string account;  // empty: none given
    std::string directory;
    std::string password;
    bool hasPassword;
    std::string scheme;  // a URL's ("ftp", "ftpes", "ftps"); empty for a connection text
};

// Reads a URL (url.h) or a connection text "server\account\directory[\password]". 0 with
// `*error` set, never holding the password.
int ParseLogin(const std::string& text, Login* out, std::string* error);

// Fills in what the text left open. The password, in order: the text's, KELVORFTP_PASSWORD,
// ~/.netrc (ignored, with a warning, when others may read it), a prompt without echo when
// `mayPrompt` and standard input is a terminal; else an empty one. No account and none in
// ~/.netrc: anonymous, with the usual password.
void CompleteLogin(Login* login, int mayPrompt);

// The job's login, the fields as they are (a backslash in them is just a byte): host, port, user,
// password and directory; the caller adds the connection mode and TLS. 0 with `*error` set when
// a field holds a NUL byte.
int MakeJobLogin(const Login& login, JobLogin* out, std::string* error);

#endif
