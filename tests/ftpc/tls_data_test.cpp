// TLS data connections ended the ways servers end them (tls_fault_server.py): with close_notify,
// closed without it after the whole listing or mid-line, reset; with or without the 226.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "ftpc/ftp_listing.h"
#include "ftpc/ftp_session.h"
#include "tests/ftpc/smoke_server.h"

void PrintTo(FtpResult r, std::ostream* os);

namespace {

// The server and its certificates' folder for one test.
struct FaultServer {
    char folder[32] = "/tmp/kelvor-tls-fault-XXXXXX";
    Server server;
    TlsConfig* tls = nullptr;  // trusting its authority
    FaultServer() {
        if (!mkdtemp(folder)) return;
        server = StartTlsFaultServer(folder);
        std::string error;
        if (server.port) tls = TlsConfigNew((std::string(folder) + "/ca.pem").c_str(), 0, &error);
    }
    ~FaultServer() {
        TlsConfigFree(tls);
        StopServer(&server);
        RemoveTree(folder);
    }
};

TEST(TlsData, AConnectionClosedWithoutCloseNotifyPassesOnlyWholeAndConfirmed) {
    FaultServer f;
    ASSERT_TRUE(f.tls);
    const Server& server = f.server;
    TlsConfig* tls = f.tls;
    struct {
        const char* mode;
        FtpResult result, resultOr;  // the control connection's end: a close or a reset
        size_t entries;              // with kFtpOk
    } cases[] = {
        {"notify226", kFtpOk, kFtpOk, 3},
        // Many servers end TLS data so: the bytes end with a whole line, and the 226 on the
        // protected control connection says they are all.
        {"unsaid226", kFtpOk, kFtpOk, 3},
        // Cut mid-line, whatever the server then says: what came is not the listing.
        {"unsaidhalf226", kFtpConnectionReset, kFtpConnectionReset, 0},
        // No 226: nothing says the listing is whole.
        {"unsaiddrop", kFtpConnectionLost, kFtpConnectionReset, 0},
        {"reset226", kFtpConnectionReset, kFtpConnectionReset, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FtpOptions o;
        o.tls = kFtpTlsImplicit;
        o.tlsConfig = tls;
        FtpSession s;
        ASSERT_EQ(FtpSessionOpen(&s, "127.0.0.1", server.port, c.mode, "x", o), kFtpOk)
            << FtpLastReplyText(&s);
        FtpListing l;
        FtpResult r = FtpListDirectory(&s, NULL, 0, &l);
        EXPECT_TRUE(r == c.result || r == c.resultOr) << FtpResultText(r);
        EXPECT_EQ(FtpListingCount(&l), c.entries);
        if (c.result == kFtpOk) {
            // Still in step: a listing whose EPSV went out with its CWD ends so too.
            ASSERT_EQ(FtpChangeDirectory(&s, "/sub"), kFtpOk);
            unsigned long sent = s.commands.load();
            EXPECT_EQ(FtpListDirectory(&s, NULL, 0, &l), kFtpOk);
            EXPECT_EQ(FtpListingCount(&l), c.entries);
            EXPECT_EQ(s.commands.load(), sent + 1) << "its EPSV went out with the CWD";
        }
        FtpSessionClose(&s);
    }
}

}  // namespace
