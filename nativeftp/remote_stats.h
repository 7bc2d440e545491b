// Counters of the native connections (listing/remote.h over ftpc/), for tests and benchmarks.
#ifndef KELVOR_NATIVEFTP_REMOTE_STATS_H
#define KELVOR_NATIVEFTP_REMOTE_STATS_H

#include "listing/remote.h"

// Commands sent on the connection since RemoteConnect began, the login's included (each one a
// round trip). From any thread while the connection is open.
unsigned long RemoteCommandCount(RemoteConnection* c);

#endif
