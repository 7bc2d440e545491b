// Search texts with Windows' wildcards matched against names: the filter a listing applies.
#ifndef KELVOR_FTPC_NAME_MATCH_H
#define KELVOR_FTPC_NAME_MATCH_H

// 1 when the search text selects every entry: NULL, "", "*" or "*.*".
int SearchTextMatchesAll(const char* search);

// '*' matches any run of bytes, '?' one byte, ASCII letters without regard to case; a '.'
// followed only by '*' up to the end also matches the end of a name, so "*.*" and "a*.*"
// match names without a dot.
int MatchSearchText(const char* pattern, const char* name);

#endif
