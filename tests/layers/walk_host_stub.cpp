// What listing/walk_host.h says the host supplies, doing nothing: the layer checks link with it.
#include "listing/walk_host.h"

void HostPostCount(int delta)
{
    (void)delta;
}

void HostAlert(const char* text)
{
    (void)text;
}

void HostListingProblem(const char* text, const char* shown)
{
    (void)text, (void)shown;
}
