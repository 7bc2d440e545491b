// Calendar dates to FILETIME values (100 ns units since 1601-01-01, the unit of listing times)
// and back.
#ifndef KELVOR_FTPC_FILETIME_H
#define KELVOR_FTPC_FILETIME_H

#include <stdint.h>

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// 1 when year/month/day names a real day (Gregorian, years 1601 to 30827).
int CivilDateValid(int year, int month, int day);

// Days since 1970-01-01 (negative before it).
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int* year, int* month, int* day);

// The FILETIME value of a calendar time, or 0 when a field is out of range.
uint64_t FileTimeFromCivil(int year, int month, int day, int hour, int minute, int second,
                           int millis);

// Seconds since 1970 (UTC) as a FILETIME value; 0 for times before 1601.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanos);

struct CivilTime {
    int year, month, day, hour, minute, second, millis;
    int weekday;  // 0 Sunday to 6 Saturday
};

// The calendar fields of a FILETIME value; 0 for values of 2^63 and above.
int CivilFromFileTime(uint64_t value, CivilTime* out);

#endif
