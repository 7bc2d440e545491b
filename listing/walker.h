// The depth-first walk of a remote tree, written as a tree or as full server paths.
#ifndef KELVOR_LISTING_WALKER_H
#define KELVOR_LISTING_WALKER_H

#include <stdio.h>

#include <string>

#include "listing/options.h"
#include "listing/prefetch.h"
#include "listing/remote.h"

// How a walk went. A listing with problems is written but incomplete: each problem has its
// error line in the listing and went to HostListingProblem. A walk that was cut short (the
// connection lost, memory exhausted) wrote a last error line saying so, and `cutReason` says why.
struct WalkOutcome {
    unsigned long problems;
    int cut;
    std::string cutReason;  // why, in English
    std::string cutShown;   // why, in the listing's own words ("" where its last line says it)
    int counted;            // a count went to HostPostCount
    std::string firstLine;  // the first problem's error line, as the listing words it (also
                            // where the listing gives problems no line)
};

// Writes the whole listing of `rootText` (empty: the server's current directory; relative: from
// where the server stands) to `stream`. Every directory is entered by the absolute path the walk
// built from the root's path and the entry names, so no misread or refused way back can put the
// walk in the wrong place; afterwards the server is sent back to where it stood. Stops writing
// once g_abortRequested is set; counts go to HostPostCount. `standingIn` is the server's name for
// where the walk starts when the caller has just asked it (NULL: asked here). With a
// `connector` allowing more than one connection, directories are fetched ahead over connections
// of the walk's own (listing/prefetch.h); the listing is the same byte for byte.
WalkOutcome WriteListing(RemoteConnection* connection, FILE* stream, const char* rootText,
                         const ListingOptions* options, const char* standingIn = NULL,
                         const WalkConnector* connector = NULL);

// Aborts every connection of the running walk from any thread: 1 when one ran.
int AbortWalk(void);

#endif
