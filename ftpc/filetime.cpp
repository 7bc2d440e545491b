// Calendar arithmetic for FILETIME values: the listing parsers' times, and their fields for
// whoever shows them.
#include "ftpc/filetime.h"

// Converts between calendar fields and 100 ns counts by way of whole days relative to 1970.
// FileTimeFromCivil checks its fields, then goes through DaysFromCivil and FileTimeFromUnix;
// CivilFromFileTime goes back through CivilFromDays. No state is shared, and 0 stands both for a
// rejected time and for midnight on 1601-01-01.
int CivilDateValid(int year, int month, int day) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1) return 0;
    int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last = kDays[month - 1] + (month == 2 ? leap : 0);
    return day <= last;
}

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t DaysFromCivil(int year, int month, int day) {
    // January and February count with the year before, so a leap day falls at the end of the
    // counted year.
    int64_t y = year - (month <= 2);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Day within the March-based year: 1 March gives 0, 1 April (153 + 2) / 5 = 31, 1 January 306.
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int* year, int* month, int* day) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing: the era's last day, 146096, becomes 145999 and
    // gives year 399, not 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int d = (int)(doy - (153 * mp + 2) / 5 + 1);
    int m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *year = (int)(y + (m <= 2));
    *month = m;
    *day = d;
}

uint64_t FileTimeFromCivil(int year, int month, int day, int hour, int minute, int second,
                           int millis) {
    if (!CivilDateValid(year, month, day)) return 0;
    // Second 60 is accepted and carries over: 23:59:60 becomes 00:00:00 of the next day.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
        millis < 0 || millis > 999)
        return 0;
    int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return FileTimeFromUnix(seconds, (uint32_t)millis * 1000000u);
}

uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanos) {
    // 1601-01-01 is 11644473600 s before 1970.
    if (seconds < -11644473600LL) return 0;
    return (uint64_t)(seconds + 11644473600LL) * 10000000ULL + nanos / 100;
}

int CivilFromFileTime(uint64_t value, CivilTime* out) {
    if (value >= 0x8000000000000000ULL) return 0;
    uint64_t ms = value / 10000;
    int64_t days = (int64_t)(ms / 86400000);
    uint64_t inDay = ms % 86400000;
    CivilFromDays(days - 134774, &out->year, &out->month, &out->day);  // 134774 days from 1601 to 1970
    // Day 0 gives 1, Monday; day 6 gives 0, Sunday.
    out->weekday = (int)((days + 1) % 7);  // 1601-01-01 was a Monday
    out->hour = (int)(inDay / 3600000);
    out->minute = (int)(inDay / 60000 % 60);
    out->second = (int)(inDay / 1000 % 60);
    out->millis = (int)(inDay % 1000);
    return 1;
}
