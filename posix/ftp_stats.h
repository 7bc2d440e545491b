// Counters of our FTP client behind a connection handle, for tests and benchmarks (no Windows
// counterpart).
#ifndef KELVOR_POSIX_FTP_STATS_H
#define KELVOR_POSIX_FTP_STATS_H

#include "posix/win32.h"

#ifndef _WIN32
// Commands sent on a connection handle from InternetConnectA so far (each one a round trip),
// or 0 with the last error set for a handle that is not a live connection.
unsigned long FtpCommandCount(HINTERNET connection);
#endif

#endif
