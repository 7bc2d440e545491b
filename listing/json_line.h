// One entry or problem of a listing as a JSON Lines object.
#ifndef KELVOR_LISTING_JSON_LINE_H
#define KELVOR_LISTING_JSON_LINE_H

#include <string>

#include "listing/snapshot.h"

// `text` as a JSON string, quotes included: '"', '\' and control characters escaped, other
// bytes as they are (the listing's names are UTF-8, or escaped as \xNN already).
std::string JsonString(const std::string& text);

// {"path":…,"name":…,"type":"dir"|"file","size":…,"mtime":…,"mtime_precision":…,"depth":…}
// `path` the entry's full server path as the listing shows it; depth 1 directly under the root.
// The date is UTC, as MLSD gives it and most servers print LIST dates; its precision is read
// from the time itself (seconds given, or a time of day, or only a day).
std::string JsonEntryLine(const std::string& path, const std::string& name,
                          const SnapshotEntry* e, int depth);

// {"path":…,"name":…,"type":"error","message":…}
std::string JsonErrorLine(const std::string& path, const std::string& message);

#endif
