// Date and time as the system's code uses them: TDateTime counts days since
// 1899-12-30, the fraction being the time of day. Local time comes from the C
// library's time zone.
#pragma once

#include "sys/WinTypes.h"

struct TDateTime {
    double Val = 0;

    constexpr TDateTime() = default;
    constexpr TDateTime(double v) : Val(v) {}
    // Arithmetic and comparison go through double: dt + 1, dt2 - dt1, dt < now.
    constexpr operator double() const { return Val; }
    TDateTime& operator+=(double d) { Val += d; return *this; }
    TDateTime& operator-=(double d) { Val -= d; return *this; }
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;   // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Formatting settings (process-wide). Defaults: "dd/mm/yyyy", "hh:nn:ss".
extern char DateSeparator;
extern char TimeSeparator;
extern AnsiString ShortDateFormat;
extern AnsiString LongDateFormat;
extern AnsiString ShortTimeFormat;
extern AnsiString LongTimeFormat;
extern AnsiString TimeAMString;
extern AnsiString TimePMString;
extern AnsiString ShortMonthNames[12];
extern AnsiString LongMonthNames[12];
extern AnsiString ShortDayNames[7];   // Sunday first
extern AnsiString LongDayNames[7];

TDateTime Now();
TDateTime Date();
TDateTime Time();

// Year 1..9999. Encode* raise EConvertError on bad arguments.
bool TryEncodeDate(WORD year, WORD month, WORD day, TDateTime& out);
bool TryEncodeTime(WORD hour, WORD min, WORD sec, WORD msec, TDateTime& out);
TDateTime EncodeDate(WORD year, WORD month, WORD day);
TDateTime EncodeTime(WORD hour, WORD min, WORD sec, WORD msec);
void DecodeDate(TDateTime dt, WORD& year, WORD& month, WORD& day);
void DecodeTime(TDateTime dt, WORD& hour, WORD& min, WORD& sec, WORD& msec);
// A date plus a time of day, also for dates before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

int DayOfWeek(TDateTime dt);   // 1 = Sunday .. 7 = Saturday
TDateTime IncDay(TDateTime dt, int days = 1);
bool IsLeapYear(WORD year);

// d dd ddd dddd ddddd dddddd m mm mmm mmmm (minutes right after h/hh)
// yy yyyy h hh n nn s ss z zzz t tt c am/pm a/p ampm "text" 'text' / :
AnsiString FormatDateTime(const AnsiString& fmt, TDateTime dt);
AnsiString DateTimeToStr(TDateTime dt);   // short date, blank, long time (time left out at midnight)
AnsiString DateToStr(TDateTime dt);
AnsiString TimeToStr(TDateTime dt);

void GetLocalTime(SYSTEMTIME* st);
void GetSystemTime(SYSTEMTIME* st);   // UTC
TDateTime SystemTimeToDateTime(const SYSTEMTIME& st);
void DateTimeToSystemTime(TDateTime dt, SYSTEMTIME& st);
