// How a call of the FTP client ended: the client's own results, which each caller maps to the
// error codes of its platform.
#ifndef KELVOR_FTPC_FTP_RESULT_H
#define KELVOR_FTPC_FTP_RESULT_H

enum FtpResult {
    kFtpOk = 0,
    kFtpNameNotResolved,   // the host name has no address
    kFtpCannotConnect,     // a connection (control or data) could not be made, or the greeting
                           // was not 220
    kFtpNoGreeting,        // the server took the control connection but no greeting came: it
                           // stayed silent for the reply time-out, closed, or sent no reply
    kFtpTimeout,           // a connect, a reply or listing data took longer than its time-out
                           // (or came slower than ftp_limits.h allows)
    kFtpLoginFailed,       // USER/PASS not accepted
    kFtpRefused,           // the server refused a command, or answered it in a way we cannot use
    kFtpConnectionReset,   // the server reset the control connection or broke off listing data
    kFtpConnectionLost,    // the control connection failed or is out of step with the server
                           // (a reply that cannot answer the command sent): this and every
                           // later call on the session fail so
    kFtpInvalidParameter,  // CR or LF in an argument, a command line too long, a time-out out of
                           // range
    kFtpNoMemory,          // a listing beyond the caps of ftp_limits.h, or memory ran out
    kFtpAborted,           // FtpSessionAbort ended the call: this and every later call fail so
    kFtpTlsUnavailable,    // TLS was required, or offered by FEAT, and AUTH TLS, PBSZ or PROT P
                           // was refused (the reply in lastReply), or FEAT did not offer it
    kFtpTlsFailed,         // the TLS handshake failed: the session's tlsFailure says why (the
                           // server's certificate refused, or no TLS 1.2+ agreed)
};

// A short English description ("timed out"), for messages and test output.
const char* FtpResultText(FtpResult result);

#endif
