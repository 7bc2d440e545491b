// The one record of switches that decides what a listing contains and how its lines look, and
// how its directories may be fetched.
#ifndef KELVOR_LISTING_OPTIONS_H
#define KELVOR_LISTING_OPTIONS_H

#include <stdint.h>

struct ListingOptions {
    int32_t FileListMode;   // 0: tree; otherwise one full server path per line
    int32_t FileView;       // lines for files
    int32_t DirView;        // lines for directories, the root line included
    int32_t FileInfo;       // date on file lines
    int32_t DirInfo;        // date on directory lines
    int32_t VerInfo;        // stored and shown only
    int32_t Sort;           // sort each directory by name
    int32_t FileSize;       // size on file lines
    int32_t UsePattern;     // files restricted to PatternString; never stored
    char PatternString[260];
    int32_t NoFastPaths;    // every directory fetched by a change into it and its listing,
                            // never many at once by path (RemoteListPaths); never stored
};

// The process-wide record; starts with the built-in defaults.
extern ListingOptions g_options;

// Copies the built-in defaults into `out`.
void SetDefaultOptions(ListingOptions* out);

#endif
