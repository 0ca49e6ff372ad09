/*
 * Converts between day-number date-times, calendar fields and text. Encoding checks the fields and
 * builds a day number plus a fraction; decoding goes through one splitting step that rounds to
 * whole milliseconds, so date, time and weekday agree on the same instant. Formatting decodes the
 * value, then walks the format token by token and calls itself for tokens that stand for one of
 * the process-wide formats. Those settings are read during the call, so a change shows in the next
 * text. A value outside the supported years decodes to zeros and raises no error.
 */
#include "sys/DateTime.h"

#include "sys/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

char DateSeparator = '/';
char TimeSeparator = ':';
// The '/' here is not literal: the formatter prints DateSeparator in its place, as it prints
// TimeSeparator for the ':' in the time formats.
AnsiString ShortDateFormat = "dd/mm/yyyy";
AnsiString LongDateFormat = "dddd, mmmm d, yyyy";
AnsiString ShortTimeFormat = "hh:nn";
AnsiString LongTimeFormat = "hh:nn:ss";
AnsiString TimeAMString = "AM";
AnsiString TimePMString = "PM";
AnsiString ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
AnsiString LongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
AnsiString ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
AnsiString LongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kEpochDelta = 25569;        // 1970-01-01 - 1899-12-30
constexpr double kMinDate = -693593;               // 0001-01-01
constexpr double kMaxDate = 2958466;               // 10000-01-01

// Civil calendar <-> days since 1970-01-01 (proleptic Gregorian).
std::int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    // January and February count as months of the year before, so years start in March and the
    // leap day comes last, where it shifts no other month. For 1970-01-01 y becomes 1969.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Integer division rounds towards zero, so a negative
    // year is lowered by 399 first to get the floor.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For the latter era is 4, yoe 369, doy
    // 306 and doe 135080, and 584388 + 135080 - 719468 gives 0.
    return era * 146097 + std::int64_t(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int(std::int64_t(yoe) + era * 400);
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March: doy 306 gives 10, which is January, and the year is then raised
    // by one.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// A date-time as whole days (TDateTime's day number) and milliseconds into
// that day. False outside years 1..9999.
bool split(TDateTime dt, std::int64_t& days, std::int64_t& ms)
{
    double v = dt.Val;
    // The lower bound allows one more day because a time on the first date lies below kMinDate:
    // noon on 0001-01-01 is -693593.5. The finite test keeps NaN away from the integer
    // conversions.
    if (!std::isfinite(v) || v < kMinDate - 1 || v >= kMaxDate) return false;
    if (v >= 0) {
        // Rounding the whole value before dividing lets a time within half a millisecond of
        // midnight carry into the next day. 1.75 gives 151200000 ms, which is day 1 and 64800000
        // ms, or 18:00.
        std::int64_t total = std::llround(v * double(kMsPerDay));
        days = total / kMsPerDay;
        ms = total % kMsPerDay;
    } else {
        // before 1899-12-30 the fraction is still the time into the day
        days = std::int64_t(std::trunc(v));
        // -1.25 is day -1 at 06:00, not 18:00 on the day before: trunc gives -1, and the distance
        // from it is 0.25.
        ms = std::llround((double(days) - v) * double(kMsPerDay));
        // A fraction that rounds up to a full day is midnight of the following day; this keeps ms
        // below kMsPerDay.
        if (ms >= kMsPerDay) {
            ++days;
            ms = 0;
        }
    }
    return true;
}

// One clock reading feeds both results, so the returned value and *st describe the same instant.
// st may be null.
TDateTime localOrUtc(bool local, SYSTEMTIME* st)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::time_t t = ts.tv_sec;
    std::tm tm{};
    if (local) localtime_r(&t, &tm);
    else gmtime_r(&t, &tm);
    WORD ms = WORD(ts.tv_nsec / 1000000);
    TDateTime d, tod;
    TryEncodeDate(WORD(tm.tm_year + 1900), WORD(tm.tm_mon + 1), WORD(tm.tm_mday), d);
    // A leap second arrives as 60, which TryEncodeTime would refuse, leaving tod at midnight; it
    // is taken as 59 here and in st.
    TryEncodeTime(WORD(tm.tm_hour), WORD(tm.tm_min), WORD(std::min(tm.tm_sec, 59)), ms, tod);
    if (st) {
        st->wYear = WORD(tm.tm_year + 1900);
        st->wMonth = WORD(tm.tm_mon + 1);
        st->wDayOfWeek = WORD(tm.tm_wday);
        st->wDay = WORD(tm.tm_mday);
        st->wHour = WORD(tm.tm_hour);
        st->wMinute = WORD(tm.tm_min);
        st->wSecond = WORD(std::min(tm.tm_sec, 59));
        st->wMilliseconds = ms;
    }
    return d.Val + tod.Val;
}

}   // namespace

bool IsLeapYear(WORD year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// out is written only when the date is valid, so the caller's earlier value survives a refusal.
bool TryEncodeDate(WORD year, WORD month, WORD day, TDateTime& out)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    int max = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > max) return false;
    out = double(daysFromCivil(year, month, day) + kEpochDelta);
    return true;
}

bool TryEncodeTime(WORD hour, WORD min, WORD sec, WORD msec, TDateTime& out)
{
    if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
    out = double(((hour * 60 + min) * 60 + sec) * 1000 + msec) / double(kMsPerDay);
    return true;
}

TDateTime EncodeDate(WORD year, WORD month, WORD day)
{
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(WORD hour, WORD min, WORD sec, WORD msec)
{
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

// Below zero the time is subtracted, because split reads the fraction as a distance from the day
// number: day -1 and 0.25 make -1.25, 06:00 on 1899-12-29.
TDateTime ComposeDateTime(TDateTime date, TDateTime time)
{
    return date.Val < 0 ? date.Val - time.Val : date.Val + time.Val;
}

// Zeros in all three fields mark a value outside the range. A caller that indexes a table by month
// must check for them, as appendFormat does.
void DecodeDate(TDateTime dt, WORD& year, WORD& month, WORD& day)
{
    std::int64_t days, ms;
    if (!split(dt, days, ms)) {
        year = month = day = 0;
        return;
    }
    int y;
    unsigned m, d;
    civilFromDays(days - kEpochDelta, y, m, d);
    year = WORD(y);
    month = WORD(m);
    day = WORD(d);
}

void DecodeTime(TDateTime dt, WORD& hour, WORD& min, WORD& sec, WORD& msec)
{
    std::int64_t days, ms;
    if (!split(dt, days, ms)) ms = 0;
    hour = WORD(ms / 3600000);
    min = WORD(ms / 60000 % 60);
    sec = WORD(ms / 1000 % 60);
    msec = WORD(ms % 1000);
}

// Returns 0 for a value outside the range. The remainder is negative before day 0, hence the added
// 7; the 6 turns day 0 into 7, Saturday, and day 1 into 1, Sunday.
int DayOfWeek(TDateTime dt)
{
    std::int64_t days, ms;
    if (!split(dt, days, ms)) return 0;
    // day 0 (1899-12-30) was a Saturday
    return int(((days % 7) + 7 + 6) % 7) + 1;
}

TDateTime IncDay(TDateTime dt, int days) { return dt.Val + days; }

TDateTime Now() { return localOrUtc(true, nullptr); }

TDateTime Date() { return std::floor(Now().Val); }

TDateTime Time()
{
    double v = Now().Val;
    return v - std::floor(v);
}

void GetLocalTime(SYSTEMTIME* st)
{
    if (st) localOrUtc(true, st);
}

void GetSystemTime(SYSTEMTIME* st)
{
    if (st) localOrUtc(false, st);
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& st)
{
    return ComposeDateTime(EncodeDate(st.wYear, st.wMonth, st.wDay),
                           EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds));
}

void DateTimeToSystemTime(TDateTime dt, SYSTEMTIME& st)
{
    DecodeDate(dt, st.wYear, st.wMonth, st.wDay);
    DecodeTime(dt, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    int dow = DayOfWeek(dt);
    st.wDayOfWeek = WORD(dow > 0 ? dow - 1 : 0);
}

// ---- FormatDateTime ------------------------------------------------------------

namespace {

// Only the text from s is put in upper case, so what has to be given in capitals.
bool startsWithNoCase(const AnsiString& s, std::size_t at, const char* what)
{
    for (std::size_t k = 0; what[k]; ++k) {
        if (at + k >= s.size()) return false;
        char a = s[at + k], b = what[k];
        if (a >= 'a' && a <= 'z') a = char(a - 32);
        if (a != b) return false;
    }
    return true;
}

AnsiString number(int v, int digits)
{
    AnsiString s = std::to_string(v);
    if (int(s.size()) < digits) s.insert(0, digits - s.size(), '0');
    return s;
}

void appendFormat(AnsiString& out, const AnsiString& fmt, TDateTime dt, int level)
{
    if (level >= 3) return;   // a format naming itself (e.g. 'c' inside ShortDateFormat)
    WORD year, month, day, hour, min, sec, msec;
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, min, sec, msec);
    int dow = DayOfWeek(dt);
    // Holds the last letter token across separators and quoted text; it decides whether an 'm'
    // means months or minutes.
    char lastToken = ' ';
    const std::size_t n = fmt.size();
    std::size_t i = 0;
    while (i < n) {
        const char starter = fmt[i++];
        char token = starter;
        if (token >= 'a' && token <= 'z') token = char(token - 32);
        if (token >= 'A' && token <= 'Z') {
            // In hh:mm the 'm' follows an 'h' and means minutes. lastToken then becomes 'N', so a
            // further 'm' is a month again.
            if (token == 'M' && lastToken == 'H') token = 'N';
            lastToken = token;
        }
        auto getCount = [&]() {
            int count = 1;
            while (i < n && fmt[i] == starter) {
                ++i;
                ++count;
            }
            return count;
        };
        switch (token) {
        case 'Y': {
            int count = getCount();
            out += count <= 2 ? number(year % 100, 2) : number(year, 4);
            break;
        }
        case 'M': {
            int count = getCount();
            if (count <= 2) out += number(month, count);
            else if (month >= 1 && month <= 12) out += count == 3 ? ShortMonthNames[month - 1] : LongMonthNames[month - 1];
            break;
        }
        case 'D': {
            int count = getCount();
            if (count <= 2) out += number(day, count);
            else if (count <= 4) {
                if (dow >= 1) out += count == 3 ? ShortDayNames[dow - 1] : LongDayNames[dow - 1];
            } else {
                appendFormat(out, count == 5 ? ShortDateFormat : LongDateFormat, dt, level + 1);
            }
            break;
        }
        case 'H': {
            int count = getCount();
            bool quoted = false;
            bool twelve = false;
            // The hour is written before its am/pm marker is reached, so the format is searched
            // ahead for one, past quoted text and up to the next hour token. h:nn ampm at 15:05
            // gives 3:05 PM.
            for (std::size_t p = i; p < n; ++p) {
                char c = fmt[p];
                if (c == '\'' || c == '"') {
                    quoted = !quoted;
                } else if (!quoted && (c == 'a' || c == 'A')) {
                    twelve = startsWithNoCase(fmt, p, "AM/PM") || startsWithNoCase(fmt, p, "A/P") ||
                             startsWithNoCase(fmt, p, "AMPM");
                    break;
                } else if (!quoted && (c == 'h' || c == 'H')) {
                    break;
                }
            }
            int h = hour;
            if (twelve) {
                if (h == 0) h = 12;
                else if (h > 12) h -= 12;
            }
            out += number(h, count > 2 ? 2 : count);
            break;
        }
        case 'N': {
            int count = getCount();
            out += number(min, count > 2 ? 2 : count);
            break;
        }
        case 'S': {
            int count = getCount();
            out += number(sec, count > 2 ? 2 : count);
            break;
        }
        case 'Z': {
            int count = getCount();
            out += number(msec, count > 3 ? 3 : count);
            break;
        }
        case 'T': {
            int count = getCount();
            appendFormat(out, count == 1 ? ShortTimeFormat : LongTimeFormat, dt, level + 1);
            break;
        }
        case 'C': {
            getCount();
            appendFormat(out, ShortDateFormat, dt, level + 1);
            // Milliseconds don't count here: half a second past midnight prints as a date alone.
            if (hour != 0 || min != 0 || sec != 0) {
                out += ' ';
                appendFormat(out, LongTimeFormat, dt, level + 1);
            }
            break;
        }
        case 'A': {
            // i already points past the 'a'. AAAA is tried before AAA, which would match it as
            // well; an 'a' that starts none of these is copied as text.
            std::size_t p = i - 1;
            if (startsWithNoCase(fmt, p, "AM/PM")) {
                out += hour >= 12 ? fmt.substr(p + 3, 2) : fmt.substr(p, 2);
                i = p + 5;
            } else if (startsWithNoCase(fmt, p, "A/P")) {
                out += hour >= 12 ? fmt[p + 2] : fmt[p];
                i = p + 3;
            } else if (startsWithNoCase(fmt, p, "AMPM")) {
                out += hour < 12 ? TimeAMString : TimePMString;
                i = p + 4;
            } else if (startsWithNoCase(fmt, p, "AAAA")) {
                if (dow >= 1) out += LongDayNames[dow - 1];
                i = p + 4;
            } else if (startsWithNoCase(fmt, p, "AAA")) {
                if (dow >= 1) out += ShortDayNames[dow - 1];
                i = p + 3;
            } else {
                out += starter;
            }
            break;
        }
        case '\'':
        case '"': {
            // Only the same kind of quote closes the text, so an apostrophe may stand between
            // double quotes. Without a closing quote the rest of the format is literal.
            std::size_t close = fmt.find(starter, i);
            if (close == AnsiString::npos) close = n;
            out.append(fmt, i, close - i);
            i = close < n ? close + 1 : n;
            break;
        }
        case '/':
            if (DateSeparator) out += DateSeparator;
            break;
        case ':':
            if (TimeSeparator) out += TimeSeparator;
            break;
        default:
            out += starter;
        }
    }
}

}   // namespace

AnsiString FormatDateTime(const AnsiString& fmt, TDateTime dt)
{
    AnsiString out;
    appendFormat(out, fmt.empty() ? AnsiString("c") : fmt, dt, 0);
    return out;
}

AnsiString DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }
AnsiString DateToStr(TDateTime dt) { return FormatDateTime(ShortDateFormat, dt); }
AnsiString TimeToStr(TDateTime dt) { return FormatDateTime(LongTimeFormat, dt); }
