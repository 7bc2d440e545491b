// The data connection of a listing: EPSV or PASV (passive), EPRT or PORT (active), the connect
// or the accept, TLS on it and its bytes read to the end, the control connection watched all the
// while for the replies to the listing command, so that a refusal sent meanwhile (425, 426,
// 451...) ends any wait at once.
#ifndef KELVOR_FTPC_FTP_DATA_H
#define KELVOR_FTPC_FTP_DATA_H

#include <stddef.h>

#include "ftpc/ftp_result.h"
#include "ftpc/ftp_session.h"
#include "ftpc/tls.h"

// One listing command and its data connection, kept outside the steps so that a failure
// anywhere can clean up (FtpDataClose).
struct FtpTransfer {
    const char* verb = "LIST";  // the command: MLSD or LIST
    int dataFd = -1;            // the data connection
    TlsStream* dataTls = nullptr;  // its TLS, when the control connection has TLS
    int listenFd = -1;          // active mode, until the server connects
    int sent = 0;               // the command went out
    int finished = 0;           // its final reply came, with code `final`
    int final = 0;
    int preliminaries = 0;
};

// Passive: the port of the EPSV sent with the last CWD, else EPSV, else PASV, and the connect to
// the control connection's peer (a PASV reply's address is never used). Active: a listening
// socket on the control connection's local address, and EPRT, else PORT. kFtpRefused for a
// refusal or a reply we cannot use, the session still in step.
FtpResult FtpDataOpen(FtpSession* s, FtpTransfer* t);

// Reads one reply to the command: kFtpOk for a preliminary one or the final (t->finished). The
// answer to a NOOP sent behind the command (kAheadProbe), when it comes first, is taken here:
// the server runs commands while a listing comes.
FtpResult FtpDataTakeReply(FtpSession* s, FtpTransfer* t);
// The final reply, if it has not come yet.
FtpResult FtpDataAwaitFinal(FtpSession* s, FtpTransfer* t);

// Active mode: waits for the server's connection, accepting it only from the server's own
// address. kFtpOk also when the final reply came first with a refusal (t->final >= 400).
FtpResult FtpDataAccept(FtpSession* s, FtpTransfer* t);

// The data connection's ClientHello, resuming the control connection's TLS session (vsftpd
// refuses a data connection that does not, by default): sent with the command in passive mode,
// so that the server reads it once it takes the connection. FtpDataSecure completes the
// handshake; one the server broke off is most likely its refusal, which its reply then tells
// (kFtpRefused).
void FtpDataBeginTls(FtpSession* s, FtpTransfer* t);
FtpResult FtpDataSecure(FtpSession* s, FtpTransfer* t);

// How the data of FtpDataRead ended.
enum {
    kDataEnded = 0,     // its end of stream (TLS: after the server's close_notify), or not read
                        // to the end (a cap, a refusal)
    kDataReset,         // broken off: reset, or a TLS failure
    kDataClosedUnsaid,  // TLS: the server closed the connection without a close_notify
};

// Reads the data connection to its end, each piece handed to take(context, bytes, length),
// which returns 0 to stop reading (a cap passed). No wait is longer than the reply time-out,
// and once one reply time-out has passed the bytes must average kDataMinBytesPerSecond since the
// connection opened (ftp_limits.h), else kFtpTimeout. kFtpOk when the data ended, `take`
// stopped, a refusal came meanwhile (t->final >= 400: no need to read on), or the data
// connection broke off; *how says which (kData*).
FtpResult FtpDataRead(FtpSession* s, FtpTransfer* t,
                      int (*take)(void* context, const char* data, size_t length), void* context,
                      int* how);

// Closes the data connection and the listening socket; closing our end tells a server still
// sending that we stopped.
void FtpDataClose(FtpTransfer* t);

#endif
