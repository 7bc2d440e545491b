// Shell patterns matched against whole names: how --exclude tells which entries a listing
// leaves out.
#ifndef KELVOR_LISTING_NAME_PATTERN_H
#define KELVOR_LISTING_NAME_PATTERN_H

// 1 when `pattern` matches all of `name`, case counting. '*' matches any run of characters
// (none too, a leading '.' included), '?' one character, "[...]" one character of the set
// ("[abc]", "[a-z]"; "[!...]" or "[^...]" one not in it; a ']' right after the '[' or its
// '!' is one of the set; a '[' without its ']' is itself), '\' takes the character after it as
// it is; every other character is itself. A character is, with `cp932`, a CP932 lead byte and
// its trail byte, else a valid UTF-8 sequence, else one byte.
int MatchNamePattern(const char* pattern, const char* name, int cp932);

#endif
