// One entry or problem of a listing as a JSON Lines object.
#ifndef KELVOR_LISTING_JSON_LINE_H
#define KELVOR_LISTING_JSON_LINE_H

#include <string>

#include "listing/snapshot.h"

// `text` as a JSON string, quotes included: '"', '\' and control characters escaped, other
// bytes as they are (the listing's names are UTF-8, or escaped as \xNN already).
std::string JsonString(const std::string& text);

// {"path":…,"name":…[,"name_bytes":…],"type":"dir"|"file"|"link"[,"target":…],"size":…,
//  ["size_approx":true,]"mtime":…,"mtime_precision":…,"depth":…}
// `path` the entry's full server path and `name` its name as the listing shows them;
// `serverName` the server's bytes (given as hex in "name_bytes" when they differ), `target` a
// link's. The time as far as the server gave it, with "Z" where it is UTC (MLSD), the server's
// offset where the user named it (g_listingForm), else no zone; sizes the server did not give
// are null, and one it gave only rounded ("33.5k") is followed by "size_approx":true. Depth 1 directly under the root.
std::string JsonEntryLine(const std::string& path, const std::string& name,
                          const std::string& serverName, const std::string& target,
                          const SnapshotEntry* e, int depth);

// {"path":…,"name":…,"type":"error","message":…}
std::string JsonErrorLine(const std::string& path, const std::string& message);

#endif
