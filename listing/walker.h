// The depth-first walk of a remote tree, written as a tree or as full server paths.
#ifndef KELVOR_LISTING_WALKER_H
#define KELVOR_LISTING_WALKER_H

#include <stdio.h>

#include <string>

#include "listing/options.h"
#include "platform/platform.h"

// Past this many levels below the root the walker writes an error line instead of going on.
#define WALK_MAX_DEPTH 200

// Writes the whole listing of `rootText` (empty: the server's current directory) to `stream`.
// The server's current directory afterwards is the one before. Stops writing once
// g_abortRequested is set; counts go to HostPostCount. `standingIn` is the server's name for
// where the walk starts when the caller has just asked it (NULL: asked here).
void WriteListing(HINTERNET connection, FILE* stream, const char* rootText,
                  const ListingOptions* options, const char* standingIn = NULL);

#endif
