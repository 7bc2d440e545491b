// What the engine reads out of a failure record (listing/remote.h).
#include "listing/remote.h"

int RemoteFailureEndsConnection(const RemoteFailure* failure)
{
    return failure->kind == kRemoteLost || failure->kind == kRemoteTimedOut ||
           failure->kind == kRemoteAborted;
}
