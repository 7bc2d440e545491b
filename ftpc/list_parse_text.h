// What the listing-line parsers share (ftpc/list_parse_*.cpp only): a cursor whose error
// sticks, blank-separated tokens, numbers, month names in many languages and the year of a
// date printed without one.
#ifndef KELVOR_FTPC_LIST_PARSE_TEXT_H
#define KELVOR_FTPC_LIST_PARSE_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "ftpc/ftp_limits.h"
#include "ftpc/list_parse.h"

struct Cursor {
    const char* p;
    const char* end;
    int bad;  // once set, every later step is a no-op
};

struct Token {
    const char* start;
    const char* end;
};

inline int IsDigit(char c) { return c >= '0' && c <= '9'; }
inline int IsBlank(char c) { return c == ' ' || c == '\t'; }
inline int IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline size_t TokenLength(const Token& t) { return (size_t)(t.end - t.start); }

char CursorPeek(const Cursor* c);
// At least `minimum` blanks.
void CursorBlanks(Cursor* c, int minimum);
void CursorExpect(Cursor* c, char ch);
// minDigits..maxDigits decimal digits (a fixed-width field may be followed by more digits);
// fails on overflow of 64 bits.
uint64_t CursorNumber(Cursor* c, int minDigits, int maxDigits);

// Splits [p, end) at runs of blanks into at most `max` tokens; returns the count.
int SplitTokens(const char* p, const char* end, Token* out, int max);

// 1 when the whole token is 1..maxDigits digits (value in *value, no overflow).
int TokenNumber(const Token& t, int maxDigits, uint64_t* value);
int TokenIs(const Token& t, const char* word);  // exact bytes, ASCII case folded

// The month (1..12) a token names: English and the abbreviations that ls prints in German,
// French, Russian, Spanish, Italian, Dutch, Portuguese and Swedish locales (UTF-8, a few also
// in Latin-1), with or without a trailing dot; or "12月" / "12월" (UTF-8, Shift_JIS, GBK,
// EUC-JP, EUC-KR). 0 for anything else.
int MonthOfToken(const Token& t);
// A day of the month, "20", "20." or "20日" / "20일" in the encodings above; 0 otherwise.
int DayOfToken(const Token& t);

// East Asian date pieces: a number followed by 年/년 (kind 'y'), 月/월 ('m') or 日/일 ('d') in the
// encodings above. The piece at p: 1 with its kind, value and end, else 0.
int CjkDatePiece(const char* p, const char* end, int* kind, int* value, const char** after);

// "HH:MM" or "HH:MM:SS" (one or two digits each); 1 with the fields set.
int ClockOfToken(const Token& t, int* hour, int* minute, int* second);
// How much a clock token gives: kListTimeSecond with a second colon in it, else kListTimeMinute.
int ClockPrecision(const Token& t);
// A four-digit year.
int YearOfToken(const Token& t, int* year);

// The FILETIME of month/day hh:mm:ss in the latest year in which that moment is at most a
// day after `now` (seconds since 1970); 0 when no year within eight has that day.
uint64_t RecentTime(int month, int day, int hour, int minute, int second, int64_t now);

// A two-digit year as DOS, OS/2 and VMS listings print it: 70..99 are 19xx, the rest 20xx.
int FullYear(int year, int digits);

void SetEntryName(ListEntry* out, const char* start, const char* end);

#endif
